/*
 * Writes an OpenDML AVI through an AviOutput: a header area reserved at offset 0, then RIFF
 * segments whose movi lists hold 00dc video and 01wb audio chunks. Every chunk goes into the
 * IndexStore; when the next chunk would push a segment past segmentSize, the segment is closed by
 * writing its standard indexes (plus idx1 in the first) and patching its sizes, and an AVIX
 * segment follows. Video and A-law audio pass through AviTimeline, which asks for empty frames or
 * silence to fill gaps; audio is expanded to 16-bit PCM. AviFileClose writes the header and super
 * indexes last, cutting back to durable data and retrying when the disk is full, and always
 * deletes the state.
 */
#include "AviFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

#include "ALaw.h"
#include "AviHeader.h"
#include "AviIndexStore.h"
#include "CreatedFiles.h"
#include "FileOpen.h"
#include "SystemFile.h"
#include "common/ByteOrder.h"

namespace {

using avi::EntryEnd;
using avi::IndexStore;
using avi::kAudioEntry;
using Entry = avi::IndexEntry;
// The public capacity constant must equal the store's.
static_assert(kAviIndexCapacity == static_cast<int>(avi::kIndexCapacity));

constexpr uint64_t kSegmentSize = 1ull << 30;
constexpr uint64_t kSegmentMargin = 4096;      // room for a late sound index in a segment's size
// Writes that would pass this are drained first; writes at least this big bypass the buffer.
constexpr size_t kOutputBuffer = 1 << 20;

// ---- output ------------------------------------------------------------------------------------

class FileOutput : public AviOutput {
public:
    explicit FileOutput(SystemFile file) : m_file(std::move(file)) { m_buffer.reserve(kOutputBuffer); }
    ~FileOutput() override { FileOutput::Close(); }

    bool Write(const void* data, size_t size) override {
        if (m_error != 0) return false;
        if (data == nullptr && size > 0) return Fail(EINVAL);
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Example: 900 KiB buffered and a 200 KiB write drains the 900 KiB first, then buffers the
        // 200 KiB.
        if (m_buffer.size() + size > kOutputBuffer && !Drain()) return false;
        if (size >= kOutputBuffer) return Put(bytes, size);
        m_buffer.insert(m_buffer.end(), bytes, bytes + size);
        return true;
    }
    bool Seek(uint64_t position) override {
        if (!Drain()) return false;
        m_position = position;
        return true;
    }
    uint64_t Tell() const override { return m_position + m_buffer.size(); }
    // The highest position a WriteAt reported as written; buffered bytes are not counted.
    uint64_t Durable() const override { return m_durable; }
    bool Flush() override { return Drain(); }
    bool Truncate(uint64_t size) override {
        if (!m_file.IsOpen()) return false;
        // Buffered bytes are dropped, not written.
        m_buffer.clear();
        if (!m_file.Truncate(size)) return Fail(errno);
        m_durable = std::min(m_durable, size);
        return true;
    }
    bool Close() override {
        if (!m_file.IsOpen()) return m_error == 0;
        Drain();
        // An error from closing is kept only when no earlier error exists; errno 0 becomes EIO.
        if (!m_file.Close() && m_error == 0) m_error = errno != 0 ? errno : EIO;
        return m_error == 0;
    }
    int Error() const override { return m_error; }
    void ClearError() override {
        // The position stays where the last byte that reached the file ended.
        m_error = 0;
        m_buffer.clear();
    }

private:
    // Keeps the first error and throws away buffered bytes.
    bool Fail(int error) {
        if (m_error == 0) m_error = error != 0 ? error : EIO;
        m_buffer.clear();
        return false;
    }
    bool Put(const uint8_t* data, size_t size) {
        size_t written = 0;
        bool ok = m_file.WriteAt(m_position, data, size, &written);
        // Read at once, before anything else can change errno.
        int error = errno;
        // Advances by the bytes actually written, even on a partial write, so Durable stays exact.
        m_position += written;
        m_durable = std::max(m_durable, m_position);
        return ok || Fail(error);
    }
    bool Drain() {
        if (m_error != 0) return false;
        if (m_buffer.empty()) return true;
        bool ok = Put(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
        return ok;
    }

    SystemFile m_file;
    std::vector<uint8_t> m_buffer;
    uint64_t m_position = 0;  // where the buffer's first byte goes
    uint64_t m_durable = 0;
    int m_error = 0;
};

// One RIFF segment. firstEntry is the IndexStore position of its first chunk; the sizes are filled
// in by CloseSegment.
struct Segment {
    uint64_t riffPosition = 0;
    uint64_t moviPosition = 0;  // of the "movi" code: chunk offsets count from here
    uint64_t firstEntry = 0;
    uint32_t video = 0, audio = 0;
    uint64_t audioBytes = 0;
    uint32_t moviSize = 0, riffSize = 0;
    bool closed = false;
    avi::SuperIndexEntry videoIndex, audioIndex;
    bool hasAudioIndex = false;
};

}  // namespace

struct AviFileState {
    std::unique_ptr<AviOutput> out;
    IndexStore index;
    uint32_t codec = 0;
    uint32_t width = 0, height = 0;
    bool videoFormatSet = false;
    bool hasAudio = false;
    std::vector<Segment> segments;
    uint64_t segmentSize = kSegmentSize;
    bool failed = false;
    bool limitReached = false;
    int error = 0;
    // Scratch space for PCM conversion: 1024 samples at a time.
    uint8_t audioArea[2048] = {};
    uint32_t maxVideoChunk = 0, maxAudioChunk = 0;
    AviRate fixedRate{0, 0};
    bool padding = true;
    AviTimeline timeline;
    AviFrameTime last;

    explicit AviFileState(std::unique_ptr<AviOutput> output, std::string folder)
        : out(std::move(output)), index(std::move(folder)) {}

    // ---- chunks ----
    void Fail() {
        // Only the first failure's error is recorded; failed then blocks all further chunks.
        if (!failed) error = out->Error() != 0 ? out->Error() : EIO;
        failed = true;
    }
    // Bytes the segment's index chunks will take once it holds the extra chunks: a 32-byte ix
    // header plus 8 per entry per stream, and for the first segment idx1 with 8 + 16 per entry.
    // Example, first segment, 100 video and 50 audio with audio on: 832 + 432 + 2408 = 3672.
    uint64_t IndexBytes(const Segment& seg, uint32_t moreVideo, uint32_t moreAudio) const {
        uint64_t v = seg.video + moreVideo, a = seg.audio + moreAudio;
        uint64_t bytes = 32 + 8 * v + (hasAudio || a > 0 ? 32 + 8 * a : 0);
        if (&seg == &segments.front()) bytes += 8 + 16 * (v + a);
        return bytes;
    }

    bool StartSegment(const char* form) {
        // Pushed before the write, so it stays listed even when the write fails; the RIFF size is
        // at riffPosition + 4 and the LIST size at moviPosition - 4.
        Segment seg;
        seg.riffPosition = out->Tell();
        seg.firstEntry = index.Count();
        uint8_t head[24] = {};
        std::memcpy(head, "RIFF", 4);
        std::memcpy(head + 8, form, 4);
        std::memcpy(head + 12, "LIST", 4);
        std::memcpy(head + 20, "movi", 4);
        seg.moviPosition = seg.riffPosition + 20;
        segments.push_back(seg);
        // Its sizes are written when it closes.
        if (!out->WriteReserved(head, sizeof head)) {
            Fail();
            return false;
        }
        return true;
    }

    // Header: size 24 + 8n, two dwords per entry, index of chunks, base offset moviPosition. Entry
    // offsets point at chunk data (8 past the chunk header) relative to the base; entries lacking
    // the 0x10 flag get bit 31 set in their size.
    bool WriteStandardIndex(Segment& seg, bool video) {
        const uint32_t n = video ? seg.video : seg.audio;
        const uint64_t at = out->Tell();
        uint8_t head[32] = {};
        std::memcpy(head, video ? "ix00" : "ix01", 4);
        coding::PutLE32(head + 4, 24 + 8 * n);
        coding::PutLE16(head + 8, 2);
        head[11] = 1;  // AVI_INDEX_OF_CHUNKS
        coding::PutLE32(head + 12, n);
        std::memcpy(head + 16, video ? "00dc" : "01wb", 4);
        coding::PutLE64(head + 20, seg.moviPosition);
        bool ok = out->Write(head, sizeof head);
        std::vector<uint8_t> piece;
        piece.reserve(8 * 4096);
        // Writes this segment's entries of one stream in 32 KiB pieces, so memory stays bounded
        // however many chunks there are.
        index.ForEach(seg.firstEntry, index.Count(), [&](const Entry& e) {
            if (((e.flags & kAudioEntry) == 0) != video) return;
            uint8_t item[8];
            coding::PutLE32(item, static_cast<uint32_t>(e.position + 8 - seg.moviPosition));
            coding::PutLE32(item + 4, e.length | ((e.flags & 0x10) != 0 ? 0 : 0x80000000u));
            piece.insert(piece.end(), item, item + 8);
            if (piece.size() >= 8 * 4096) {
                ok = ok && out->Write(piece.data(), piece.size());
                piece.clear();
            }
        });
        ok = ok && out->Write(piece.data(), piece.size()) && !index.ReadFailed();
        avi::SuperIndexEntry& entry = video ? seg.videoIndex : seg.audioIndex;
        // The size includes the 8-byte chunk header; the duration is frames for video and 16-bit
        // samples for audio.
        entry = {at, 8 + 24 + 8 * n, video ? n : static_cast<uint32_t>(seg.audioBytes / 2)};
        if (!video) seg.hasAudioIndex = true;
        return ok;
    }

    // Unlike the standard index, offsets here point at the chunk header, relative to the movi
    // code, and flags keep only 0x10.
    bool WriteIdx1(const Segment& seg) {
        const uint64_t n = index.Count() - seg.firstEntry;
        uint8_t head[8];
        std::memcpy(head, "idx1", 4);
        coding::PutLE32(head + 4, static_cast<uint32_t>(16 * n));
        bool ok = out->Write(head, sizeof head);
        std::vector<uint8_t> piece;
        piece.reserve(16 * 4096);
        index.ForEach(seg.firstEntry, index.Count(), [&](const Entry& e) {
            uint8_t item[16];
            std::memcpy(item, (e.flags & kAudioEntry) != 0 ? "01wb" : "00dc", 4);
            coding::PutLE32(item + 4, e.flags & 0x10);
            coding::PutLE32(item + 8, static_cast<uint32_t>(e.position - seg.moviPosition));
            coding::PutLE32(item + 12, e.length);
            piece.insert(piece.end(), item, item + 16);
            if (piece.size() >= 16 * 4096) {
                ok = ok && out->Write(piece.data(), piece.size());
                piece.clear();
            }
        });
        return ok && out->Write(piece.data(), piece.size()) && !index.ReadFailed();
    }

    // Standard indexes at the end of the segment's movi list, idx1 for the first, sizes patched.
    bool CloseSegment() {
        Segment& seg = segments.back();
        const bool first = segments.size() == 1;
        bool ok = WriteStandardIndex(seg, true);
        if (hasAudio) ok = ok && WriteStandardIndex(seg, false);
        const uint64_t moviEnd = out->Tell();
        seg.moviSize = static_cast<uint32_t>(moviEnd - seg.moviPosition);
        if (first) ok = ok && WriteIdx1(seg);
        const uint64_t end = out->Tell();
        seg.riffSize = static_cast<uint32_t>(end - (seg.riffPosition + 8));
        if (!first && ok) {
            uint8_t size[4];
            coding::PutLE32(size, seg.moviSize);
            ok = out->Seek(seg.moviPosition - 4) && out->Write(size, 4);
            coding::PutLE32(size, seg.riffSize);
            // Seeks back to the end so later writes append.
            ok = ok && out->Seek(seg.riffPosition + 4) && out->Write(size, 4) && out->Seek(end);
        }
        if (!ok) {
            Fail();
            return false;
        }
        seg.closed = true;
        return true;
    }

    // Closes the segment when this chunk would carry it past its size; false when no chunk may come.
    bool MakeRoom(bool video, uint64_t total) {
        Segment& seg = segments.back();
        const uint64_t end = out->Tell() + total + IndexBytes(seg, video ? 1 : 0, video ? 0 : 1);
        if (end - seg.riffPosition + kSegmentMargin <= segmentSize || seg.video + seg.audio == 0) return true;
        if (segments.size() >= avi::kSuperIndexSlots) {
            limitReached = true;
            return false;
        }
        return CloseSegment() && StartSegment("AVIX");
    }

    template <class Body>
    int PutChunk(bool video, bool key, uint32_t length, Body body) {
        if (failed) return kAviFailed;
        if (limitReached) return kAviLimitReached;
        // Pads only odd lengths, and only when padding is on.
        const uint32_t pads = padding ? (length & 1) : 0;
        const uint64_t total = 8 + static_cast<uint64_t>(length) + pads;
        // MakeRoom fails either through CloseSegment, which sets failed, or through the limit.
        if (!MakeRoom(video, total)) return failed ? kAviFailed : kAviLimitReached;
        // Taken after MakeRoom, since a new segment moves the position.
        const uint64_t at = out->Tell();
        uint8_t head[8];
        std::memcpy(head, video ? "00dc" : "01wb", 4);
        coding::PutLE32(head + 4, length);
        static const uint8_t pad = 0;
        // The pad byte keeps every chunk on a word boundary; the size field keeps the real length.
        if (!out->Write(head, 8) || !body() || (pads != 0 && !out->Write(&pad, 1))) {
            Fail();
            return kAviFailed;
        }
        // The entry is recorded only after the whole chunk is written.
        index.Add({at, length, (key ? 0x10u : 0u) | (video ? 0u : kAudioEntry)});
        Segment& seg = segments.back();
        if (video) {
            ++seg.video;
            maxVideoChunk = std::max(maxVideoChunk, length);
        } else {
            ++seg.audio;
            seg.audioBytes += length;
            maxAudioChunk = std::max(maxAudioChunk, length);
        }
        return kAviWritten;
    }

    // Chunks of at most kAviSilenceChunkSamples samples, 2 bytes each, written from a 2048-byte
    // zero block; the timeline counts each chunk as it lands.
    int PutSilence(uint64_t samples) {
        static const uint8_t zeros[2048] = {};
        while (samples > 0) {
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(samples, kAviSilenceChunkSamples));
            int r = PutChunk(false, false, 2 * n, [&] {
                for (uint32_t done = 0; done < 2 * n; done += sizeof zeros) {
                    if (!out->WritePayload(zeros, std::min<uint32_t>(sizeof zeros, 2 * n - done))) return false;
                }
                return true;
            });
            if (r != kAviWritten) return r;
            timeline.SamplesWritten(n);
            samples -= n;
        }
        return kAviWritten;
    }

    int WriteVideo(const uint8_t* payload, uint32_t length, bool key, int64_t raw) {
        const AviTimeline::VideoStep step = timeline.NextVideo(raw);
        // Lost frames: empty chunks, as AVI marks dropped frames, so the next picture keeps its time.
        for (uint64_t i = 0; i < step.missing; ++i) {
            int r = PutChunk(true, false, 0, [] { return true; });
            if (r != kAviWritten) return r;
        }
        int r = PutChunk(true, key, length, [&] { return out->WritePayload(payload, length); });
        if (r != kAviWritten) return r;
        // The time fields below change only after the picture was written.
        timeline.VideoWritten(step, raw);
        last.valid = true;
        last.timelineMs = step.timelineMs;
        last.clockChanged = step.clockChanged;
        last.frameMs = timeline.Interval();
        ++last.number;
        return kAviWritten;
    }

    int WriteSound(const uint8_t* payload, uint32_t bytes, int64_t raw) {
        const AviTimeline::SoundStep step = timeline.NextSound(raw, bytes);
        if (step.silence > 0) {
            int r = PutSilence(step.silence);
            if (r != kAviWritten) return r;
        }
        // skip drops leading A-law bytes, one per sample, that the timeline already covered.
        // Example: 160 bytes with skip 40 gives 120 samples, a 240-byte chunk.
        const uint32_t samples = bytes - step.skip;
        if (samples == 0) return kAviWritten;
        const uint8_t* in = payload + step.skip;
        int r = PutChunk(false, false, 2 * samples, [&] {
            // Expands through the table, 1024 samples at a time, little-endian.
            for (uint32_t done = 0; done < samples;) {
                uint32_t n = std::min<uint32_t>(samples - done, sizeof audioArea / 2);
                for (uint32_t i = 0; i < n; ++i) {
                    coding::PutLE16(audioArea + 2 * i, static_cast<uint16_t>(alaw::kTable[in[done + i]]));
                }
                if (!out->WritePayload(audioArea, 2 * n)) return false;
                done += n;
            }
            return true;
        });
        if (r == kAviWritten) timeline.SamplesWritten(samples);
        return r;
    }

    // A rate set with AviFileSetRate overrides the one the timeline measured.
    AviRate VideoRate(uint64_t frames) const { return fixedRate.rate != 0 ? fixedRate : timeline.VideoRate(frames); }

    // ---- finishing ----
    // Cuts the file back to its last whole chunk at or before `limit`, dropping a segment that is
    // left empty (the one before it is complete already).
    void CutBack(uint64_t limit) {
        for (;;) {
            Segment& seg = segments.back();
            uint64_t n = index.Count();
            while (n > seg.firstEntry && EntryEnd(index.Get(n - 1)) > limit) --n;
            if (n > seg.firstEntry || segments.size() == 1) {
                index.Truncate(n);
                seg.video = seg.audio = 0;
                seg.audioBytes = 0;
                index.ForEach(seg.firstEntry, n, [&](const Entry& e) {
                    if ((e.flags & kAudioEntry) != 0) {
                        ++seg.audio;
                        seg.audioBytes += e.length;
                    } else {
                        ++seg.video;
                    }
                });
                // With no chunk left, the file ends right after the movi code; the segment is
                // reopened so Finish closes it again.
                uint64_t end = n > seg.firstEntry ? EntryEnd(index.Get(n - 1)) : seg.moviPosition + 4;
                seg.closed = false;
                out->ClearError();
                out->Truncate(end);
                out->Seek(end);
                return;
            }
            // An empty later segment is cut away whole; the loop stops once the previous one is
            // closed, as it needs no rewriting.
            out->ClearError();
            out->Truncate(seg.riffPosition);
            out->Seek(seg.riffPosition);
            segments.pop_back();
            if (segments.back().closed) return;
        }
    }

    bool Finish() {
        if (!segments.back().closed && !CloseSegment()) return false;
        // Sixteen zero bytes after the last segment.
        static const uint8_t trailer[16] = {};
        if (!out->Write(trailer, sizeof trailer)) return false;
        uint64_t frames = 0, audioBytes = 0;
        avi::HeaderFields f;
        for (const Segment& seg : segments) {
            frames += seg.video;
            audioBytes += seg.audioBytes;
            f.video.superIndex.push_back(seg.videoIndex);
            if (seg.hasAudioIndex) f.sound.superIndex.push_back(seg.audioIndex);
        }
        const AviRate rate = VideoRate(frames);
        f.riffSize = segments.front().riffSize;
        f.moviSize = segments.front().moviSize;
        // Example: rate 25, scale 1 gives 40000.
        f.microsecondsPerFrame = static_cast<uint32_t>(std::llround(1e6 * rate.scale / rate.rate));
        f.firstRiffFrames = segments.front().video;
        f.totalFrames = static_cast<uint32_t>(frames);
        f.width = width;
        f.height = height;
        // 2 is the value of VideoCodec::H265.
        f.h265 = codec == 2;
        f.audio = hasAudio;
        f.video.scale = rate.scale;
        f.video.rate = rate.rate;
        f.video.length = static_cast<uint32_t>(frames);
        // Never below 1 MiB.
        f.video.suggestedBuffer = std::max<uint32_t>(maxVideoChunk, 0x100000);
        f.sound.length = static_cast<uint32_t>(audioBytes / 2);
        f.sound.suggestedBuffer = maxAudioChunk;
        uint8_t header[avi::kHeaderSize];
        avi::BuildHeader(f, header);
        // The header goes over the area reserved at offset 0.
        return out->Seek(0) && out->Write(header, sizeof header) && out->Flush();
    }
};

std::unique_ptr<AviOutput> AviCreateFileOutput(const char* path) {
    if (path == nullptr || *path == '\0') return nullptr;
    // Never over an existing file: a backup must not destroy another. Made new, announced (it is
    // handed to the user the backup is for), then written through a descriptor of its own.
    FILE* file = OpenNewFile(path);
    if (file == nullptr) return nullptr;
    AnnounceCreatedFile(file);
    // Returns null if any step fails; the FILE is closed in every case after the duplicate.
    SystemFile own = SystemFile::Duplicate(file);
    std::fclose(file);
    if (!own.IsOpen()) return nullptr;
    return std::make_unique<FileOutput>(std::move(own));
}

AviFileState* AviFileCreateOn(std::unique_ptr<AviOutput> output, const std::string& sideFolder) {
    if (!output) return nullptr;
    auto* s = new (std::nothrow) AviFileState(std::move(output), sideFolder);
    if (s == nullptr) return nullptr;
    // The header's space, written at the end; then the first movi list.
    uint8_t zeros[avi::kHeaderSize - 12] = {};
    // A failed write only marks the state failed; it is still returned, so the caller must read
    // the error and close it.
    if (!s->out->WriteReserved(zeros, sizeof zeros)) s->Fail();
    Segment first;
    first.riffPosition = 0;
    first.moviPosition = avi::at::kMoviCode;
    s->segments.push_back(first);
    uint8_t movi[12] = {};
    if (!s->out->WriteReserved(movi, sizeof movi)) s->Fail();
    return s;
}

AviFileState* AviFileCreate(const char* path) { return AviFileCreate(path, nullptr); }

AviFileState* AviFileCreate(const char* path, const AviOutputWrapper& wrap) {
    std::unique_ptr<AviOutput> output = AviCreateFileOutput(path);
    if (output && wrap) output = wrap(std::move(output));
    if (!output) return nullptr;
    std::string p = path;
    // The path's folder with its trailing slash, or "." when there is none: "/rec/a.avi" gives
    // "/rec/".
    std::string folder = p.find('/') == std::string::npos ? "." : p.substr(0, p.rfind('/') + 1);
    return AviFileCreateOn(std::move(output), folder);
}

void AviFileSetCodec(AviFileState* state, uint32_t codec) {
    if (state != nullptr) state->codec = codec;
}

void AviFileSetSegmentSize(AviFileState* state, uint64_t bytes) {
    // Clamped to 16 KiB through 1 GiB: 1000 becomes 16384.
    if (state != nullptr) state->segmentSize = std::min<uint64_t>(std::max<uint64_t>(bytes, 16 << 10), kSegmentSize);
}

void AviFileSetRate(AviFileState* state, uint32_t rate, uint32_t scale) {
    // A zero rate or scale is ignored, keeping the measured rate.
    if (state != nullptr && rate != 0 && scale != 0) state->fixedRate = {rate, scale};
}

void AviFileSetPadding(AviFileState* state, bool pad) {
    if (state != nullptr) state->padding = pad;
}

void AviFileSetPictureSize(AviFileState* state, uint32_t width, uint32_t height) {
    if (state == nullptr) return;
    state->width = width;
    state->height = height;
}

int AviFileEndSegment(AviFileState* s) {
    if (s == nullptr) return kAviRejected;
    if (s->failed) return kAviFailed;
    if (s->segments.size() >= avi::kSuperIndexSlots) return kAviLimitReached;
    // Forces a segment break now, regardless of size.
    return s->CloseSegment() && s->StartSegment("AVIX") ? kAviWritten : kAviFailed;
}

int AviFileWrite(AviFileState* s, const uint8_t* data, int size, uint32_t seconds, uint16_t ms) {
    // The frame header parsed by AviReadFrame comes first; frames of 16 bytes or less are
    // rejected.
    if (s == nullptr || data == nullptr || size <= 16) return kAviRejected;
    AviFrameInfo header;
    if (!AviReadFrame(data, size, header)) return kAviRejected;
    // A key video frame sets the rate and picture size; every frame before the first one is
    // rejected, though audio still turns the sound stream on.
    if (header.video && header.key) {
        s->videoFormatSet = true;
        s->timeline.SetHeaderRate(header.rate);
        s->width = header.width;
        s->height = header.height;
    }
    if (!header.video) s->hasAudio = true;
    if (!s->videoFormatSet) return kAviRejected;
    if (s->failed) return kAviFailed;
    if (s->limitReached) return kAviLimitReached;
    // Milliseconds: 12 s and 345 ms give 12345.
    const int64_t raw = static_cast<int64_t>(seconds) * 1000 + ms;
    const uint32_t length = static_cast<uint32_t>(size) - header.headerLength;
    const uint8_t* payload = data + header.headerLength;
    int r = header.video ? s->WriteVideo(payload, length, header.key, raw) : s->WriteSound(payload, length, raw);
    if (r == kAviWritten && header.video) {
        s->last.seconds = seconds;
        s->last.ms = ms;
    }
    return r;
}

int AviFileAddChunk(AviFileState* s, bool video, bool key, const uint8_t* payload, uint32_t length) {
    if (s == nullptr) return kAviRejected;
    if (!video) s->hasAudio = true;
    // Writes the payload as one chunk, without the timeline or any format check.
    return s->PutChunk(video, key, length, [&] { return s->out->WritePayload(payload, length); });
}

int AviFileFlush(AviFileState* s) {
    // 0 for success or a null state, -1 once writing has failed.
    if (s == nullptr) return 0;
    if (s->failed) return -1;
    if (!s->out->Flush()) {
        s->Fail();
        return -1;
    }
    return 0;
}

uint64_t AviFileTell(const AviFileState* s) { return s != nullptr ? s->out->Tell() : 0; }

std::string AviFileLastError(const AviFileState* s) {
    if (s == nullptr) return {};
    if (s->failed) {
        if (s->error == ENOSPC) return "the disk is full";
        if (s->error == EFBIG) return "the file is larger than the target allows";
        return std::string("writing the AVI file failed: ") + std::strerror(s->error);
    }
    if (s->limitReached) return "the file would pass 32 GiB, the most its header can index";
    return {};
}

AviFrameTime AviFileLastVideoTime(const AviFileState* s) { return s != nullptr ? s->last : AviFrameTime{}; }

int AviFileClose(AviFileState* s) {
    if (s == nullptr) return -1;
    bool wasFailed = s->failed;
    bool done = false;
    if (!s->failed) {
        done = s->Finish();
        if (!done) s->Fail();
    }
    // A full disk: back to the last whole chunk that surely reached the file and leaves room for
    // the indexes, then further each time until the indexes and the header fit.
    for (int attempt = 0; !done && attempt < 16; ++attempt) {
        const uint64_t durable = s->out->Durable();
        const uint64_t need = (s->IndexBytes(s->segments.back(), 0, 0) + 64) << attempt;
        s->CutBack(durable > need ? durable - need : 0);
        // Cleared so Finish can run again.
        s->failed = false;
        done = s->Finish();
        if (!done) s->Fail();
    }
    bool closed = s->out->Close();
    // -2 whenever writing failed before, even if the recovered file closed; -1 only for a null
    // state.
    int result = done && closed && !wasFailed ? 0 : -2;
    delete s;
    return result;
}
