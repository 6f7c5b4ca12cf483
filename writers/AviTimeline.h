// The AVI's timeline and the recorder frames it is made of. The muxer follows the timeline as it
// writes; the verification of a finished AVI follows it again over the recording, read a second
// time, to know which chunks the file must hold (empty video chunks for lost frames, silence for
// sound gaps) and compares the file with the recording's own frames.
#pragma once

#include <cstdint>
#include <deque>

constexpr int64_t kAviClockJumpMs = 300000;      // a forward step beyond this is the clock being set, not loss
constexpr uint32_t kAviSilenceChunkSamples = 8000;  // silence goes in chunks of at most one second

// A recorder frame as the AVI file takes it: its kind, where its payload starts, and for key
// frames the frame rate and picture size of its header.
struct AviFrameInfo {
    bool video = false;
    bool key = false;
    uint32_t headerLength = 0;  // the payload follows it
    int rate = -1;              // from a key frame's header
    uint32_t width = 0, height = 0;
};

// False for frames the file cannot take: an unknown frame code, a sound header that does not
// check, or fewer bytes than the header. Frames of 16 bytes or fewer are not frames either.
bool AviReadFrame(const uint8_t* data, int size, AviFrameInfo& frame);

struct AviRate {
    uint32_t rate, scale;  // frames per second = rate / scale
};

class AviTimeline {
public:
    // What a video frame needs before it: empty chunks for the frames lost before it.
    struct VideoStep {
        uint64_t missing = 0;
        bool clockChanged = false;  // the recorder's clock jumped just before it
        int64_t timelineMs = 0;     // when it plays, from the first picture
    };
    // What a sound frame needs: silence before it (a gap), or the samples to drop from its start
    // (sound for a time already played).
    struct SoundStep {
        uint64_t silence = 0;  // samples
        uint32_t skip = 0;     // samples (one A-law byte each)
    };

    // The header rate of the last key frame (frames a second; out of 1 to 60: 25).
    void SetHeaderRate(int rate) { m_headerRate = rate; }

    // A video frame captured at `rawMs` (seconds x 1000 + milliseconds of the recorder's clock).
    // Call VideoWritten once its chunks are in the file.
    VideoStep NextVideo(int64_t rawMs);
    void VideoWritten(const VideoStep& step, int64_t rawMs);

    // A sound frame of `samples` A-law samples captured at `rawMs`. Its silence is counted with
    // SamplesWritten as its chunks are written, then its own samples.
    SoundStep NextSound(int64_t rawMs, uint32_t samples);
    void SamplesWritten(uint64_t samples) { m_samplesWritten += samples; }

    // The current estimate of one frame's duration, in milliseconds.
    double Interval() const;
    // The video rate of a file of `frames` pictures: the camera's rate measured over the whole
    // timeline as a fraction (a nominal rate when it is within a quarter frame of one).
    AviRate VideoRate(uint64_t frames) const;

private:
    double HeaderInterval() const;
    double Typical() const;

    int m_headerRate = 0;
    // The video timeline, in milliseconds from the first key frame.
    bool m_started = false;
    int64_t m_previousRaw = 0;
    int64_t m_lastTimeline = 0;
    int64_t m_videoOffset = 0;  // timeline = capture time + offset, within one clock period
    uint64_t m_normalSteps = 0;
    int64_t m_normalSpan = 0;
    std::deque<int64_t> m_window;
    // The sound timeline, in samples (8 kHz).
    bool m_soundStarted = false;
    int64_t m_previousAudioRaw = 0;
    int64_t m_audioOffset = 0;
    uint64_t m_samplesWritten = 0;
};
