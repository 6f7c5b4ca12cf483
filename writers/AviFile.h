// The AVI muxer: recorder frames in, a standard RIFF AVI file out (H.264 or H.265 video, and
// 16-bit PCM sound expanded from G.711 A-law), on one timeline taken from the recorder's capture
// times:
// - the video rate is the camera's real rate as a fraction, measured from the frame times;
// - a frame that comes a whole interval (or more) late is preceded by empty video chunks, so every
//   picture plays at its capture time;
// - sound is placed by its own capture times: gaps and a late start become silence;
// - a jump of the recorder's clock (backwards, or forwards by more than kAviClockJumpMs) is a clock
//   change, not lost video: the timeline goes on without a gap.
// Files of any size: the first RIFF list stays below 1 GiB and holds idx1; the file goes on in
// RIFF AVIX lists, each with its standard indexes (ix00, ix01), all named by the super indexes in
// the header. Every chunk is followed by a pad byte when its size is odd. The 2048-byte header is
// reserved at creation and written at the end, so no chunk ever moves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "AviTimeline.h"

constexpr int kAviIndexCapacity = 300000;  // index entries kept in memory before they go to a side file

// Where the muxer's bytes go. Tests hand in outputs that fail; the repair hands in one that keeps
// the frame bytes already in the file.
class AviOutput {
public:
    virtual ~AviOutput() = default;
    // False once anything failed; Error() then gives the errno of the first failure.
    virtual bool Write(const void* data, size_t size) = 0;
    // Frame bytes: written like any bytes (the repair's output skips them, they are in place).
    virtual bool WritePayload(const void* data, size_t size) { return Write(data, size); }
    // Bytes that stand in for what is known only at the end (the header, a RIFF list's sizes):
    // written like any bytes now, and written over before the file is finished.
    virtual bool WriteReserved(const void* data, size_t size) { return Write(data, size); }
    virtual bool Seek(uint64_t position) = 0;
    virtual uint64_t Tell() const = 0;
    // What surely reached the file: bytes past it were lost with a failed write.
    virtual uint64_t Durable() const = 0;
    virtual bool Flush() = 0;
    virtual bool Truncate(uint64_t size) = 0;
    virtual bool Close() = 0;
    virtual int Error() const = 0;
    // Forgets a failure, for another try at finishing the file after cutting it back.
    virtual void ClearError() = 0;
};

// A new file (never one that exists), buffered; null when it cannot be created.
std::unique_ptr<AviOutput> AviCreateFileOutput(const char* path);

struct AviFileState;  // the muxer's state, private to it

enum AviWriteResult : int {
    kAviWritten = 0,
    kAviRejected = -1,      // not a frame the file can take (before the first key frame, unknown code)
    kAviLimitReached = -2,  // the file holds all the segments its header can name
    kAviFailed = -3,        // the output could not be written
};

AviFileState* AviFileCreate(const char* path);
// The same, with the new file's output handed to `wrap` first (when given): the AVI converter
// puts the proof of what it wrote there, tests put faults.
using AviOutputWrapper = std::function<std::unique_ptr<AviOutput>(std::unique_ptr<AviOutput>)>;
AviFileState* AviFileCreate(const char* path, const AviOutputWrapper& wrap);
// `sideFolder`: where an index too large for memory may go (empty: the temporary folder).
AviFileState* AviFileCreateOn(std::unique_ptr<AviOutput> output, const std::string& sideFolder);
void AviFileSetCodec(AviFileState* state, uint32_t codec);
int AviFileWrite(AviFileState* state, const uint8_t* data, int size, uint32_t seconds, uint16_t ms);
// A chunk as it stands in a file ("00dc" or "01wb", size 0 allowed), off the timeline: the repair
// replays a file's chunks with it. `payload` may be null when the output skips payloads.
int AviFileAddChunk(AviFileState* state, bool video, bool key, const uint8_t* payload, uint32_t length);
int AviFileFlush(AviFileState* state);
uint64_t AviFileTell(const AviFileState* state);
// Why the file stopped taking frames ("the disk is full", ...), empty while all is well.
std::string AviFileLastError(const AviFileState* state);
// 0 finalized and released; -1 no state; -2 finalized as far as the output allowed (a full disk
// cuts the file back to its last whole chunk), the state is released all the same.
int AviFileClose(AviFileState* state);

// For tests and the repair: segments smaller than 1 GiB.
void AviFileSetSegmentSize(AviFileState* state, uint64_t bytes);
// For the repair, which has no capture times: the video rate as a fraction, the picture size, and
// a segment boundary where the file being repaired has one.
void AviFileSetRate(AviFileState* state, uint32_t rate, uint32_t scale);
void AviFileSetPictureSize(AviFileState* state, uint32_t width, uint32_t height);
int AviFileEndSegment(AviFileState* state);
// Files of earlier versions had no pad bytes; their repair must not add any between their chunks.
void AviFileSetPadding(AviFileState* state, bool pad);

// The last video frame written, on the file's timeline, for the timestamps file.
struct AviFrameTime {
    bool valid = false;
    int64_t timelineMs = 0;  // when it plays, from the file's start
    uint32_t seconds = 0;    // its capture time as given
    uint16_t ms = 0;
    bool clockChanged = false;  // the recorder's clock jumped just before it
    double frameMs = 40;        // the current estimate of one frame's duration
    uint64_t number = 0;        // frames written so far, this one included
};
AviFrameTime AviFileLastVideoTime(const AviFileState* state);
