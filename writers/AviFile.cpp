#include "AviFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

#include "ALaw.h"
#include "AviHeader.h"
#include "CreatedFiles.h"
#include "FileOpen.h"
#include "SystemFile.h"

namespace {

constexpr uint64_t kSegmentSize = 1ull << 30;
constexpr uint64_t kSegmentMargin = 4096;      // room for a late sound index in a segment's size
constexpr size_t kOutputBuffer = 1 << 20;
constexpr uint32_t kSilenceChunkSamples = 8000;  // silence goes in chunks of at most one second
constexpr int64_t kSoundLead = 160;            // 20 ms: a later sound frame starts with silence
constexpr int64_t kSoundOverlap = 320;         // 40 ms: an earlier one loses what is already played
constexpr uint32_t kAudioEntry = 0x100;        // index entry flag (ours): a sound chunk
constexpr size_t kStepWindow = 15;

// ---- output ------------------------------------------------------------------------------------

class FileOutput : public AviOutput {
public:
    explicit FileOutput(SystemFile file) : m_file(std::move(file)) { m_buffer.reserve(kOutputBuffer); }
    ~FileOutput() override { FileOutput::Close(); }

    bool Write(const void* data, size_t size) override {
        if (m_error != 0) return false;
        if (data == nullptr && size > 0) return Fail(EINVAL);
        const auto* bytes = static_cast<const uint8_t*>(data);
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
    uint64_t Durable() const override { return m_durable; }
    bool Flush() override { return Drain(); }
    bool Truncate(uint64_t size) override {
        if (!m_file.IsOpen()) return false;
        m_buffer.clear();
        if (!m_file.Truncate(size)) return Fail(errno);
        m_durable = std::min(m_durable, size);
        return true;
    }
    bool Close() override {
        if (!m_file.IsOpen()) return m_error == 0;
        Drain();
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
    bool Fail(int error) {
        if (m_error == 0) m_error = error != 0 ? error : EIO;
        m_buffer.clear();
        return false;
    }
    bool Put(const uint8_t* data, size_t size) {
        size_t written = 0;
        bool ok = m_file.WriteAt(m_position, data, size, &written);
        int error = errno;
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

// ---- index ---------------------------------------------------------------------------------------

struct Entry {
    uint64_t position;  // of the chunk header in the file
    uint32_t length;
    uint32_t flags;  // 0x10 key frame, kAudioEntry sound
};
static_assert(sizeof(Entry) == 16);

uint64_t EntryEnd(const Entry& e) { return e.position + 8 + e.length + (e.length & 1); }

// Every chunk's entry, in writing order: in memory up to kAviIndexCapacity, then in batches in an
// unnamed side file (never a file of anyone else's name), so memory stays flat however long.
class IndexStore {
public:
    explicit IndexStore(std::string folder) : m_folder(std::move(folder)) { m_memory.reserve(kAviIndexCapacity); }
    uint64_t Count() const { return m_spilled + m_memory.size(); }
    void Add(const Entry& e) {
        m_memory.push_back(e);
        if (m_memory.size() >= kAviIndexCapacity && !m_sideFailed) Spill();
    }
    Entry Get(uint64_t i) {
        if (i >= m_spilled) return m_memory[i - m_spilled];
        Entry e{};
        if (m_side.ReadAt(i * sizeof(Entry), &e, sizeof e) != static_cast<int64_t>(sizeof e)) m_readFailed = true;
        return e;
    }
    template <class F>
    void ForEach(uint64_t from, uint64_t to, F f) {
        std::vector<Entry> piece(4096);
        uint64_t i = from;
        while (i < to && i < m_spilled) {
            size_t want = static_cast<size_t>(std::min<uint64_t>({piece.size(), to - i, m_spilled - i}));
            const int64_t bytes = static_cast<int64_t>(want * sizeof(Entry));
            if (m_side.ReadAt(i * sizeof(Entry), piece.data(), want * sizeof(Entry)) != bytes) {
                m_readFailed = true;
                return;
            }
            for (size_t k = 0; k < want; ++k) f(piece[k]);
            i += want;
        }
        for (; i < to; ++i) f(m_memory[i - m_spilled]);
    }
    // Keeps the first n entries.
    void Truncate(uint64_t n) {
        if (n >= m_spilled) {
            m_memory.resize(static_cast<size_t>(n - m_spilled));
            return;
        }
        uint64_t keepSpilled = n / kAviIndexCapacity * kAviIndexCapacity;
        std::vector<Entry> back;
        ForEach(keepSpilled, n, [&](const Entry& e) { back.push_back(e); });
        m_memory = std::move(back);
        m_spilled = keepSpilled;
    }
    bool ReadFailed() const { return m_readFailed; }

private:
    void Spill() {
        if (!m_side.IsOpen()) m_side = SystemFile::CreateTemporary(m_folder);
        if (!m_side.IsOpen() ||
            !m_side.WriteAt(m_spilled * sizeof(Entry), m_memory.data(), m_memory.size() * sizeof(Entry))) {
            // The entries stay in memory: the file loses nothing, memory grows instead.
            m_sideFailed = true;
            return;
        }
        m_spilled += m_memory.size();
        m_memory.clear();
    }
    std::string m_folder;
    std::vector<Entry> m_memory;
    uint64_t m_spilled = 0;
    SystemFile m_side;
    bool m_sideFailed = false;
    bool m_readFailed = false;
};

// ---- recorder frames -------------------------------------------------------------------------------

uint32_t GetBE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

struct FrameHeader {
    bool video = false;
    bool key = false;
    uint32_t length = 0;
    int rate = -1;  // from a key frame's header
    uint32_t width = 0, height = 0;
};

// The recorder frame header: which kind of frame, how long its header is, and for key frames the
// frame rate and picture size. False for codes the file cannot take.
bool ReadFrameHeader(const uint8_t* data, int size, FrameHeader& h) {
    switch (GetBE32(data)) {
        case 0x1E0:
            h = {true, false, 20};
            break;
        case 0x1E1: {
            h = {true, true, 20};
            if (size < 20) return false;
            uint8_t rate = data[15];
            h.rate = (rate >> 2) + ((rate & 3) == 3 ? 1 : 0);
            h.width = avi::LE16(data + 16);
            h.height = avi::LE16(data + 18);
            break;
        }
        case 0x1E3:
            h = {false, false, 20};
            if (data[14] != 4) return false;
            break;
        case 0x1F0:
            h = {false, false, 8};
            if (data[4] != 14 || data[5] != 2) return false;
            break;
        case 0x1FC:
            h = {true, false, 8};
            break;
        case 0x1FD:
            h = {true, true, 16};
            h.rate = data[5] & 0x1F;
            h.width = data[6] * 8u;
            h.height = data[7] * 8u;
            break;
        default:
            return false;
    }
    return static_cast<uint32_t>(size) >= h.length;
}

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

// Rates a camera runs at; a measured rate within a quarter frame of one over the whole file is
// written as it.
struct Fraction {
    uint32_t rate, scale;
};
std::vector<Fraction> NominalRates() {
    std::vector<Fraction> rates;
    for (uint32_t n = 1; n <= 120; ++n) rates.push_back({n, 1});
    for (uint32_t n = 1; n < 120; n += 2) rates.push_back({n, 2});
    for (uint32_t n : {15u, 24u, 30u, 48u, 60u, 120u}) rates.push_back({n * 1000, 1001});
    return rates;
}

}  // namespace

struct AviFileState {
    std::unique_ptr<AviOutput> out;
    IndexStore index;
    uint32_t codec = 0;
    int headerRate = 0;
    uint32_t width = 0, height = 0;
    bool videoFormatSet = false;
    bool hasAudio = false;
    std::vector<Segment> segments;
    uint64_t segmentSize = kSegmentSize;
    bool failed = false;
    bool limitReached = false;
    int error = 0;
    uint8_t audioArea[2048] = {};
    uint32_t maxVideoChunk = 0, maxAudioChunk = 0;
    Fraction fixedRate{0, 0};
    bool padding = true;

    // The video timeline, in milliseconds from the first key frame.
    bool started = false;
    int64_t previousRaw = 0;
    int64_t lastTimeline = 0;
    int64_t videoOffset = 0;  // timeline = capture time + offset, within one clock period
    uint64_t normalSteps = 0;
    int64_t normalSpan = 0;
    std::deque<int64_t> window;
    AviFrameTime last;

    // The sound timeline, in samples (8 kHz).
    bool soundStarted = false;
    int64_t previousAudioRaw = 0;
    int64_t audioOffset = 0;
    uint64_t samplesWritten = 0;

    explicit AviFileState(std::unique_ptr<AviOutput> output, std::string folder)
        : out(std::move(output)), index(std::move(folder)) {}

    // ---- timeline ----
    double HeaderInterval() const { return headerRate >= 1 && headerRate <= 60 ? 1000.0 / headerRate : 40.0; }
    double Typical() const {
        if (window.size() < 3) return HeaderInterval();
        std::vector<int64_t> sorted(window.begin(), window.end());
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        return static_cast<double>(sorted[sorted.size() / 2]);
    }
    double Interval() const {
        return normalSteps >= 8 ? static_cast<double>(normalSpan) / static_cast<double>(normalSteps) : Typical();
    }

    // ---- chunks ----
    void Fail() {
        if (!failed) error = out->Error() != 0 ? out->Error() : EIO;
        failed = true;
    }
    uint64_t IndexBytes(const Segment& seg, uint32_t moreVideo, uint32_t moreAudio) const {
        uint64_t v = seg.video + moreVideo, a = seg.audio + moreAudio;
        uint64_t bytes = 32 + 8 * v + (hasAudio || a > 0 ? 32 + 8 * a : 0);
        if (&seg == &segments.front()) bytes += 8 + 16 * (v + a);
        return bytes;
    }

    bool StartSegment(const char* form) {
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
        if (!out->Write(head, sizeof head)) {
            Fail();
            return false;
        }
        return true;
    }

    bool WriteStandardIndex(Segment& seg, bool video) {
        const uint32_t n = video ? seg.video : seg.audio;
        const uint64_t at = out->Tell();
        uint8_t head[32] = {};
        std::memcpy(head, video ? "ix00" : "ix01", 4);
        avi::PutLE32(head + 4, 24 + 8 * n);
        avi::PutLE16(head + 8, 2);
        head[11] = 1;  // AVI_INDEX_OF_CHUNKS
        avi::PutLE32(head + 12, n);
        std::memcpy(head + 16, video ? "00dc" : "01wb", 4);
        avi::PutLE64(head + 20, seg.moviPosition);
        bool ok = out->Write(head, sizeof head);
        std::vector<uint8_t> piece;
        piece.reserve(8 * 4096);
        index.ForEach(seg.firstEntry, index.Count(), [&](const Entry& e) {
            if (((e.flags & kAudioEntry) == 0) != video) return;
            uint8_t item[8];
            avi::PutLE32(item, static_cast<uint32_t>(e.position + 8 - seg.moviPosition));
            avi::PutLE32(item + 4, e.length | ((e.flags & 0x10) != 0 ? 0 : 0x80000000u));
            piece.insert(piece.end(), item, item + 8);
            if (piece.size() >= 8 * 4096) {
                ok = ok && out->Write(piece.data(), piece.size());
                piece.clear();
            }
        });
        ok = ok && out->Write(piece.data(), piece.size()) && !index.ReadFailed();
        avi::SuperIndexEntry& entry = video ? seg.videoIndex : seg.audioIndex;
        entry = {at, 8 + 24 + 8 * n, video ? n : static_cast<uint32_t>(seg.audioBytes / 2)};
        if (!video) seg.hasAudioIndex = true;
        return ok;
    }

    bool WriteIdx1(const Segment& seg) {
        const uint64_t n = index.Count() - seg.firstEntry;
        uint8_t head[8];
        std::memcpy(head, "idx1", 4);
        avi::PutLE32(head + 4, static_cast<uint32_t>(16 * n));
        bool ok = out->Write(head, sizeof head);
        std::vector<uint8_t> piece;
        piece.reserve(16 * 4096);
        index.ForEach(seg.firstEntry, index.Count(), [&](const Entry& e) {
            uint8_t item[16];
            std::memcpy(item, (e.flags & kAudioEntry) != 0 ? "01wb" : "00dc", 4);
            avi::PutLE32(item + 4, e.flags & 0x10);
            avi::PutLE32(item + 8, static_cast<uint32_t>(e.position - seg.moviPosition));
            avi::PutLE32(item + 12, e.length);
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
            avi::PutLE32(size, seg.moviSize);
            ok = out->Seek(seg.moviPosition - 4) && out->Write(size, 4);
            avi::PutLE32(size, seg.riffSize);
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
        const uint32_t pads = padding ? (length & 1) : 0;
        const uint64_t total = 8 + static_cast<uint64_t>(length) + pads;
        if (!MakeRoom(video, total)) return failed ? kAviFailed : kAviLimitReached;
        const uint64_t at = out->Tell();
        uint8_t head[8];
        std::memcpy(head, video ? "00dc" : "01wb", 4);
        avi::PutLE32(head + 4, length);
        static const uint8_t pad = 0;
        // The pad byte keeps every chunk on a word boundary; the size field keeps the real length.
        if (!out->Write(head, 8) || !body() || (pads != 0 && !out->Write(&pad, 1))) {
            Fail();
            return kAviFailed;
        }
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

    int PutSilence(uint64_t samples) {
        static const uint8_t zeros[2048] = {};
        while (samples > 0) {
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(samples, kSilenceChunkSamples));
            int r = PutChunk(false, false, 2 * n, [&] {
                for (uint32_t done = 0; done < 2 * n; done += sizeof zeros) {
                    if (!out->WritePayload(zeros, std::min<uint32_t>(sizeof zeros, 2 * n - done))) return false;
                }
                return true;
            });
            if (r != kAviWritten) return r;
            samplesWritten += n;
            samples -= n;
        }
        return kAviWritten;
    }

    int WriteVideo(const uint8_t* payload, uint32_t length, bool key, int64_t raw) {
        bool clockChanged = false;
        int64_t timeline = 0;
        uint64_t missing = 0;
        if (started) {
            const int64_t step = raw - previousRaw;
            if (step < 0 || step > kAviClockJumpMs) {
                // The recorder's clock was set: the timeline goes on one frame later.
                clockChanged = true;
                videoOffset = lastTimeline + std::llround(Interval()) - raw;
            }
            timeline = raw + videoOffset;
            const int64_t stepT = timeline - lastTimeline;
            if (!clockChanged && stepT > 0) {
                if (static_cast<double>(stepT) > 1.5 * Typical()) {
                    int64_t slots = std::llround(static_cast<double>(stepT) / Interval());
                    missing = slots > 1 ? static_cast<uint64_t>(slots - 1) : 0;
                } else {
                    ++normalSteps;
                    normalSpan += stepT;
                }
                window.push_back(stepT);
                if (window.size() > kStepWindow) window.pop_front();
            }
        } else {
            videoOffset = -raw;
        }
        // Lost frames: empty chunks, as AVI marks dropped frames, so the next picture keeps its time.
        for (uint64_t i = 0; i < missing; ++i) {
            int r = PutChunk(true, false, 0, [] { return true; });
            if (r != kAviWritten) return r;
        }
        int r = PutChunk(true, key, length, [&] { return out->WritePayload(payload, length); });
        if (r != kAviWritten) return r;
        started = true;
        previousRaw = raw;
        lastTimeline = timeline;
        last.valid = true;
        last.timelineMs = timeline;
        last.clockChanged = clockChanged;
        last.frameMs = Interval();
        ++last.number;
        return kAviWritten;
    }

    int WriteSound(const uint8_t* payload, uint32_t bytes, int64_t raw) {
        if (!soundStarted) {
            audioOffset = videoOffset;
        } else {
            const int64_t step = raw - previousAudioRaw;
            if (step < 0 || step > kAviClockJumpMs) {
                audioOffset = static_cast<int64_t>(samplesWritten / 8) - raw;
            }
        }
        soundStarted = true;
        previousAudioRaw = raw;
        const int64_t target = (raw + audioOffset) * 8;
        const int64_t lead = target - static_cast<int64_t>(samplesWritten);
        uint32_t skip = 0;
        if (lead >= kSoundLead) {
            int r = PutSilence(static_cast<uint64_t>(lead));
            if (r != kAviWritten) return r;
        } else if (lead <= -kSoundOverlap) {
            // Sound for a time already played: only what lies beyond it is kept.
            skip = static_cast<uint32_t>(std::min<int64_t>(-lead, bytes));
        }
        const uint32_t samples = bytes - skip;
        if (samples == 0) return kAviWritten;
        const uint8_t* in = payload + skip;
        int r = PutChunk(false, false, 2 * samples, [&] {
            for (uint32_t done = 0; done < samples;) {
                uint32_t n = std::min<uint32_t>(samples - done, sizeof audioArea / 2);
                for (uint32_t i = 0; i < n; ++i) {
                    avi::PutLE16(audioArea + 2 * i, static_cast<uint16_t>(alaw::kTable[in[done + i]]));
                }
                if (!out->WritePayload(audioArea, 2 * n)) return false;
                done += n;
            }
            return true;
        });
        if (r == kAviWritten) samplesWritten += samples;
        return r;
    }

    // ---- finishing ----
    Fraction VideoRate(uint64_t frames) const {
        if (fixedRate.rate != 0) return fixedRate;
        if (frames < 2 || lastTimeline <= 0) {
            return headerRate >= 1 && headerRate <= 60 ? Fraction{static_cast<uint32_t>(headerRate), 1} : Fraction{25, 1};
        }
        const double span = static_cast<double>(lastTimeline) / 1000.0;  // first to last frame, seconds
        const double measured = static_cast<double>(frames - 1) / span;
        Fraction best{0, 0};
        double bestError = 0.25 / measured;  // a quarter frame at the end at most
        for (const Fraction& f : NominalRates()) {
            double error = std::fabs(static_cast<double>(frames - 1) * f.scale / f.rate - span);
            if (error < bestError) {
                bestError = error;
                best = f;
            }
        }
        if (best.rate != 0) return best;
        uint64_t rate = static_cast<uint64_t>(std::llround(measured * 100000.0));
        uint64_t scale = 100000;
        uint64_t g = std::gcd(rate, scale);
        return {static_cast<uint32_t>(rate / g), static_cast<uint32_t>(scale / g)};
    }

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
                uint64_t end = n > seg.firstEntry ? EntryEnd(index.Get(n - 1)) : seg.moviPosition + 4;
                seg.closed = false;
                out->ClearError();
                out->Truncate(end);
                out->Seek(end);
                return;
            }
            out->ClearError();
            out->Truncate(seg.riffPosition);
            out->Seek(seg.riffPosition);
            segments.pop_back();
            if (segments.back().closed) return;
        }
    }

    bool Finish() {
        if (!segments.back().closed && !CloseSegment()) return false;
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
        const Fraction rate = VideoRate(frames);
        f.riffSize = segments.front().riffSize;
        f.moviSize = segments.front().moviSize;
        f.microsecondsPerFrame = static_cast<uint32_t>(std::llround(1e6 * rate.scale / rate.rate));
        f.firstRiffFrames = segments.front().video;
        f.totalFrames = static_cast<uint32_t>(frames);
        f.width = width;
        f.height = height;
        f.h265 = codec == 2;
        f.audio = hasAudio;
        f.video.scale = rate.scale;
        f.video.rate = rate.rate;
        f.video.length = static_cast<uint32_t>(frames);
        f.video.suggestedBuffer = std::max<uint32_t>(maxVideoChunk, 0x100000);
        f.sound.length = static_cast<uint32_t>(audioBytes / 2);
        f.sound.suggestedBuffer = maxAudioChunk;
        uint8_t header[avi::kHeaderSize];
        avi::BuildHeader(f, header);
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
    if (!s->out->Write(zeros, sizeof zeros)) s->Fail();
    Segment first;
    first.riffPosition = 0;
    first.moviPosition = avi::at::kMoviCode;
    s->segments.push_back(first);
    uint8_t movi[12] = {};
    if (!s->out->Write(movi, sizeof movi)) s->Fail();
    return s;
}

AviFileState* AviFileCreate(const char* path) {
    std::unique_ptr<AviOutput> output = AviCreateFileOutput(path);
    if (!output) return nullptr;
    std::string p = path;
    std::string folder = p.find('/') == std::string::npos ? "." : p.substr(0, p.rfind('/') + 1);
    return AviFileCreateOn(std::move(output), folder);
}

void AviFileSetCodec(AviFileState* state, uint32_t codec) {
    if (state != nullptr) state->codec = codec;
}

void AviFileSetSegmentSize(AviFileState* state, uint64_t bytes) {
    if (state != nullptr) state->segmentSize = std::min<uint64_t>(std::max<uint64_t>(bytes, 16 << 10), kSegmentSize);
}

void AviFileSetRate(AviFileState* state, uint32_t rate, uint32_t scale) {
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
    return s->CloseSegment() && s->StartSegment("AVIX") ? kAviWritten : kAviFailed;
}

int AviFileWrite(AviFileState* s, const uint8_t* data, int size, uint32_t seconds, uint16_t ms) {
    if (s == nullptr || data == nullptr || size <= 16) return kAviRejected;
    FrameHeader header;
    if (!ReadFrameHeader(data, size, header)) return kAviRejected;
    if (header.video && header.key) {
        s->videoFormatSet = true;
        s->headerRate = header.rate;
        s->width = header.width;
        s->height = header.height;
    }
    if (!header.video) s->hasAudio = true;
    if (!s->videoFormatSet) return kAviRejected;
    if (s->failed) return kAviFailed;
    if (s->limitReached) return kAviLimitReached;
    const int64_t raw = static_cast<int64_t>(seconds) * 1000 + ms;
    const uint32_t length = static_cast<uint32_t>(size) - header.length;
    const uint8_t* payload = data + header.length;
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
    return s->PutChunk(video, key, length, [&] { return s->out->WritePayload(payload, length); });
}

int AviFileFlush(AviFileState* s) {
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
        s->failed = false;
        done = s->Finish();
        if (!done) s->Fail();
    }
    bool closed = s->out->Close();
    int result = done && closed && !wasFailed ? 0 : -2;
    delete s;
    return result;
}
