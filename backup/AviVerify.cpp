// The check of a finished AVI against its recording. The file is read once, in file order; the
// recording is read again frame by frame and turned into the chunks the file must hold by the
// muxer's own timeline (AviTimeline): which frames lost their place (an empty video chunk each),
// where sound has a gap (silence) or overlaps (samples dropped). Every chunk's bytes are compared
// with the recording's frame (video) or its A-law decoding (sound), not with anything the muxer
// says it wrote; the indexes and the header are compared with the chunks found.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "BackupEngine.h"
#include "BackupVerify.h"
#include "common/ByteOrder.h"
#include "writers/ALaw.h"
#include "writers/AviHeader.h"
#include "writers/AviIndexStore.h"
#include "writers/AviTimeline.h"
#include "writers/SystemFile.h"

namespace {

// Renders the four bytes of a chunk code in quotes for messages, with any byte outside printable
// ASCII shown as '?'. For example, "00dc" gives '00dc', and a code holding a zero byte shows a '?'
// in its place.
std::string CodeText(const uint8_t* code) {
    std::string text = "'";
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>(code[i]);
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text + "'";
}

// Formats a value as uppercase hexadecimal with a 0x prefix, so 16 gives "0x10". Sixteen
// characters hold the widest value, "0xFFFFFFFF", with its terminator.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// What Next reports for a video or sound chunk. Its payload begins 8 bytes after `position`.
struct ChunkHead {
    bool video = false;
    uint32_t length = 0;
    uint64_t position = 0;  // of its header
};

// The file's structure walked in file order: the header, every RIFF list (AVI, then AVIX) with
// its movi list, the chunks, the standard indexes at the end of each movi list, idx1 after the
// first, the 16 closing zero bytes. The indexes are compared with the chunks as they come.
class AviStructure {
public:
    // The index store collects one entry per chunk as the chunks are found. StandardIndex and Idx1
    // replay those entries later, to compare them with the file's own indexes.
    AviStructure(ProvenReadBack& file, const std::string& folder) : m_file(file), m_index(folder) {}

    const std::string& Reason() const { return m_reason; }
    // Keeps only the first reason, so a later fault never hides the one that caused it. It always
    // returns false, which lets callers write `return Fault(...)`.
    bool Fault(const std::string& reason) {
        if (m_reason.empty()) m_reason = reason;
        return false;
    }

    // Whether the file has sound so far (the muxer gives a RIFF list a sound index when it has).
    void SetSound(bool sound) { m_sound = sound; }

    // Only the fixed layout is checked here. The header's counts and sizes depend on every chunk,
    // so CheckHeader compares them at the end.
    bool Begin() {
        if (!m_file.Read(m_header, sizeof m_header)) {
            return Fault("the file is shorter than an AVI header (" + std::to_string(m_file.Offset()) + " bytes)");
        }
        if (std::memcmp(m_header, "RIFF", 4) != 0 || std::memcmp(m_header + 8, "AVI ", 4) != 0 ||
            std::memcmp(m_header + avi::at::kMoviList, "LIST", 4) != 0 ||
            std::memcmp(m_header + avi::at::kMoviCode, "movi", 4) != 0) {
            return Fault("the file does not begin with an AVI header");
        }
        Segment first;
        first.riffPosition = 0;
        first.riffSize = coding::GetLE32(m_header + avi::at::kRiffSize);
        // The movi list's size counts from its "movi" code, so the list ends at kMoviCode plus
        // moviSize.
        first.moviPosition = avi::at::kMoviCode;
        first.moviSize = coding::GetLE32(m_header + avi::at::kMoviList + 4);
        return Open(first);
    }

    // The next video or sound chunk: 1 found (its payload comes next in the file), 0 the file's
    // chunks have ended (and its last RIFF list and closing bytes were checked), -1 a fault.
    int Next(ChunkHead& chunk) {
        // Standard indexes and ends of movi lists are consumed inside this loop, which then
        // continues to the next data chunk.
        for (;;) {
            if (m_ended) return 0;
            if (!m_reason.empty()) return -1;
            const uint64_t at = m_file.Offset();
            // At the exact end of a movi list, the list is closed and either the next AVIX list or
            // the closing bytes are read. OpenNext returns false without a fault at the file's
            // end, and that becomes 0.
            if (at == m_moviEnd) {
                if (!CloseSegment() || !OpenNext()) return m_reason.empty() ? 0 : -1;
                continue;
            }
            uint8_t head[8];
            // A chunk header may not straddle the end of its movi list.
            if (at + 8 > m_moviEnd || !m_file.Read(head, 8)) {
                return Fail("the movi list of RIFF list " + List() + " ends inside a chunk header at byte " +
                            std::to_string(at));
            }
            const uint32_t length = coding::GetLE32(head + 4);
            // An odd length takes a pad byte. For example, a 5-byte chunk at byte 100 needs 100 +
            // 8 + 5 + 1 = 114 to be no more than the movi end.
            if (at + 8 + length + (length & 1) > m_moviEnd) {
                return Fail("chunk " + CodeText(head) + " at byte " + std::to_string(at) +
                            " runs past the end of its movi list");
            }
            const bool video = std::memcmp(head, "00dc", 4) == 0, sound = std::memcmp(head, "01wb", 4) == 0;
            if (std::memcmp(head, "ix00", 4) == 0 || std::memcmp(head, "ix01", 4) == 0) {
                // The fourth byte tells ix00 (video) from ix01 (sound).
                if (!StandardIndex(head[3] == '0', at, length)) return -1;
                continue;
            }
            if (!video && !sound) {
                return Fail("unexpected chunk " + CodeText(head) + " at byte " + std::to_string(at));
            }
            // Once either standard index of this list has been met, no data chunk may follow in
            // it.
            if (Current().indexed) {
                return Fail("chunk " + CodeText(head) + " at byte " + std::to_string(at) +
                            " follows the index of its RIFF list");
            }
            // The file is left at the payload. The caller must read exactly `length` bytes and
            // then call EndChunk.
            chunk = {video, length, at};
            return 1;
        }
    }

    // After the chunk's payload: its pad byte, and its entry for the indexes.
    bool EndChunk(const ChunkHead& chunk, bool key) {
        // An odd-length chunk is followed by one pad byte, which must be zero.
        if ((chunk.length & 1) != 0) {
            uint8_t pad = 0;
            if (!m_file.Read(&pad, 1)) return Fault("the file ends at byte " + std::to_string(m_file.Offset()));
            if (pad != 0) {
                return Fault("the pad byte after the chunk at byte " + std::to_string(chunk.position) + " is not zero");
            }
        }
        Segment& seg = Current();
        // Flag 0x10 marks a key frame and kAudioEntry marks sound. StandardIndex and Idx1 read
        // these flags back when they compare the entries.
        m_index.Add({chunk.position, chunk.length, (key ? 0x10u : 0u) | (chunk.video ? 0u : avi::kAudioEntry)});
        if (chunk.video) {
            ++seg.video;
            ++m_videoChunks;
            m_maxVideoChunk = std::max(m_maxVideoChunk, chunk.length);
        } else {
            ++seg.audio;
            // Sound chunks hold two bytes per sample, so byte totals are halved wherever sample
            // counts are needed.
            seg.audioBytes += chunk.length;
            m_soundBytes += chunk.length;
            m_maxAudioChunk = std::max(m_maxAudioChunk, chunk.length);
        }
        return true;
    }

    // The header, known only now: what the chunks and indexes call for, with the values taken from
    // the recording (picture size, codec, sound) and the timeline's rate.
    bool CheckHeader(const avi::HeaderFields& fromRecording, AviRate rate) {
        // The expected header is built from the counts gathered over the whole file and compared
        // byte for byte. Parsing happens only on a mismatch, to name the field that differs.
        avi::HeaderFields want = fromRecording;
        const Segment& first = m_segments.front();
        want.riffSize = first.riffSize;
        want.moviSize = first.moviSize;
        // The duration of one frame in microseconds is 1e6 times scale over rate. For example,
        // scale 1 and rate 25 give 40000.
        want.microsecondsPerFrame = static_cast<uint32_t>(std::llround(1e6 * rate.scale / rate.rate));
        want.firstRiffFrames = first.video;
        want.totalFrames = static_cast<uint32_t>(m_videoChunks);
        want.video.scale = rate.scale;
        want.video.rate = rate.rate;
        want.video.length = static_cast<uint32_t>(m_videoChunks);
        // The suggested video buffer is never less than 0x100000 bytes, even if every chunk is
        // smaller.
        want.video.suggestedBuffer = std::max<uint32_t>(m_maxVideoChunk, 0x100000);
        // The sound stream's length is in samples, at two bytes each.
        want.sound.length = static_cast<uint32_t>(m_soundBytes / 2);
        want.sound.suggestedBuffer = m_maxAudioChunk;
        // Each RIFF list gives one video super index entry, and one sound entry only if it has a
        // sound index.
        for (const Segment& seg : m_segments) {
            want.video.superIndex.push_back(seg.videoIndex);
            if (seg.hasAudioIndex) want.sound.superIndex.push_back(seg.audioIndex);
        }
        uint8_t expected[avi::kHeaderSize];
        avi::BuildHeader(want, expected);
        if (std::memcmp(expected, m_header, sizeof expected) == 0) return true;
        avi::HeaderFields have;
        if (!avi::ParseHeader(m_header, sizeof m_header, have)) return Fault("the header is not one of this layout");
        // Each check below reports the first field that differs, so the order of the checks
        // decides which reason is given.
        auto differs = [&](const char* what, uint64_t got, uint64_t wanted) {
            return Fault("the header's " + std::string(what) + " is " + std::to_string(got) + ", the file calls for " +
                         std::to_string(wanted));
        };
        if (have.totalFrames != want.totalFrames) return differs("total of video frames (dmlh)", have.totalFrames, want.totalFrames);
        if (have.firstRiffFrames != want.firstRiffFrames) return differs("video frames of the first RIFF list (avih)", have.firstRiffFrames, want.firstRiffFrames);
        if (have.video.length != want.video.length) return differs("video stream length", have.video.length, want.video.length);
        if (have.audio != want.audio) return differs("count of streams", have.audio ? 2 : 1, want.audio ? 2 : 1);
        if (have.sound.length != want.sound.length) return differs("sound stream length (samples)", have.sound.length, want.sound.length);
        if (have.width != want.width) return differs("picture width", have.width, want.width);
        if (have.height != want.height) return differs("picture height", have.height, want.height);
        if (have.riffSize != want.riffSize) return differs("size of the first RIFF list", have.riffSize, want.riffSize);
        if (have.moviSize != want.moviSize) return differs("size of the first movi list", have.moviSize, want.moviSize);
        if (have.video.rate != want.video.rate || have.video.scale != want.video.scale) {
            return Fault("the header's video rate is " + std::to_string(have.video.rate) + "/" +
                         std::to_string(have.video.scale) + ", the recording's frame times call for " +
                         std::to_string(want.video.rate) + "/" + std::to_string(want.video.scale));
        }
        if (have.microsecondsPerFrame != want.microsecondsPerFrame) return differs("microseconds per frame", have.microsecondsPerFrame, want.microsecondsPerFrame);
        // Only the codec the file names is reported, since the recording's codec is the other one.
        if (have.h265 != want.h265) return Fault(std::string("the header names the codec ") + (have.h265 ? "H265" : "H264"));
        for (int sound = 0; sound < 2; ++sound) {
            const auto& got = sound ? have.sound.superIndex : have.video.superIndex;
            const auto& wanted = sound ? want.sound.superIndex : want.video.superIndex;
            const char* name = sound ? "sound" : "video";
            if (got.size() != wanted.size()) return differs((std::string(name) + " super index's count of entries").c_str(), got.size(), wanted.size());
            for (size_t i = 0; i < got.size(); ++i) {
                if (got[i].offset != wanted[i].offset || got[i].size != wanted[i].size || got[i].duration != wanted[i].duration) {
                    return Fault("entry " + std::to_string(i + 1) + " of the header's " + name +
                                 " super index does not agree with the index of RIFF list " + std::to_string(i + 1));
                }
            }
        }
        // This is reached when every parsed field agrees but the bytes still differ. The first
        // differing byte is named.
        for (size_t i = 0; i < sizeof expected; ++i) {
            if (expected[i] != m_header[i]) {
                return Fault("byte " + std::to_string(i) + " of the header is not what the chunks call for");
            }
        }
        return true;
    }

    uint64_t VideoChunks() const { return m_videoChunks; }
    // Every entry that is not a video chunk is a sound chunk, so the sound count is derived from
    // the index.
    uint64_t SoundChunks() const { return m_index.Count() - m_videoChunks; }

private:
    // One RIFF list: the first is the AVI list, and each later one is an AVIX list.
    struct Segment {
        uint64_t riffPosition = 0;
        uint32_t riffSize = 0;
        uint64_t moviPosition = 0;  // of the "movi" code
        uint32_t moviSize = 0;
        // This is the position in m_index of the list's first chunk. ForEach from here to Count
        // replays exactly this list's chunks, because no chunk may follow its indexes.
        uint64_t firstEntry = 0;
        uint32_t video = 0, audio = 0;
        uint64_t audioBytes = 0;
        bool indexed = false;  // a standard index was met: no chunk may follow in this list
        bool videoIndexed = false, soundIndexed = false;
        avi::SuperIndexEntry videoIndex, audioIndex;
        bool hasAudioIndex = false;
    };

    Segment& Current() { return m_segments.back(); }
    std::string List() const { return std::to_string(m_segments.size()); }
    int Fail(const std::string& reason) {
        Fault(reason);
        return -1;
    }

    bool Open(Segment seg) {
        // The header's super indexes have kSuperIndexSlots entries, so there can be no more RIFF
        // lists than that.
        if (m_segments.size() >= avi::kSuperIndexSlots) {
            return Fault("the file has more RIFF lists than its header can name");
        }
        // A RIFF list's size counts from after its 8-byte "RIFF" and size header.
        const uint64_t riffEnd = seg.riffPosition + 8 + seg.riffSize;
        m_moviEnd = seg.moviPosition + seg.moviSize;
        // A movi list smaller than 4 bytes cannot even hold its "movi" code.
        if (m_moviEnd > riffEnd || seg.moviSize < 4) {
            return Fault("the movi list of RIFF list " + std::to_string(m_segments.size() + 1) +
                         " does not fit in its RIFF list");
        }
        seg.firstEntry = m_index.Count();
        m_segments.push_back(seg);
        return true;
    }

    // The end of a movi list: both standard indexes seen, idx1 after the first, and the RIFF list
    // ends where its size says.
    bool CloseSegment() {
        Segment& seg = Current();
        if (!seg.videoIndexed) return Fault("RIFF list " + List() + " has no video index (ix00)");
        // m_sound comes from the recording's frames seen so far. A list must have a sound index
        // exactly when sound has appeared.
        if (seg.soundIndexed != m_sound) {
            return Fault("RIFF list " + List() + (m_sound ? " has no sound index (ix01)" : " has a sound index but the file no sound"));
        }
        // idx1 is read only for the first list, between the end of its movi list and the end of
        // its RIFF list.
        if (m_segments.size() == 1 && !Idx1()) return false;
        const uint64_t riffEnd = seg.riffPosition + 8 + seg.riffSize;
        // Any bytes between the last index and the RIFF list's stated end, or a shortfall, give a
        // fault.
        if (m_file.Offset() != riffEnd) {
            return Fault("RIFF list " + List() + " ends at byte " + std::to_string(m_file.Offset()) + ", its size says " +
                         std::to_string(riffEnd));
        }
        return true;
    }

    // The next RIFF list, or the 16 closing zero bytes and the end of the file (false, no fault).
    bool OpenNext() {
        const uint64_t at = m_file.Offset();
        uint8_t head[24];
        // Four bytes are read first, to tell a further RIFF list from the closing zero bytes.
        if (!m_file.Read(head, 4)) return Fault("the file ends at byte " + std::to_string(at) + " without its closing bytes");
        if (std::memcmp(head, "RIFF", 4) == 0) {
            // The 24-byte head is "RIFF", its size, "AVIX", "LIST", the movi size, and "movi". The
            // "movi" code therefore sits at byte at + 20.
            if (!m_file.Read(head + 4, 20)) return Fault("the file ends inside the RIFF list at byte " + std::to_string(at));
            if (std::memcmp(head + 8, "AVIX", 4) != 0 || std::memcmp(head + 12, "LIST", 4) != 0 ||
                std::memcmp(head + 20, "movi", 4) != 0) {
                return Fault("the RIFF list at byte " + std::to_string(at) + " is not an AVIX list with its movi list");
            }
            Segment seg;
            seg.riffPosition = at;
            seg.riffSize = coding::GetLE32(head + 4);
            seg.moviPosition = at + 20;
            seg.moviSize = coding::GetLE32(head + 16);
            return Open(seg);
        }
        uint64_t differs = 0;
        static const uint8_t zeros[4] = {};
        // The first 4 bytes were already read. A null data pointer, as with silence, compares the
        // remaining 12 bytes against zeros.
        if (std::memcmp(head, zeros, 4) != 0 || !m_file.Matches(nullptr, 12, differs)) {
            return Fault("the file does not end with 16 zero bytes after its last RIFF list (byte " +
                         std::to_string(at) + ")");
        }
        // m_ended is set before draining, so later calls to Next return 0 even if extra bytes
        // cause a fault.
        m_ended = true;
        if (uint64_t extra = m_file.Drain(); extra != 0) {
            return Fault("the file holds " + std::to_string(extra) + " bytes after its end");
        }
        return false;
    }

    // ix00 (video) or ix01 (sound): one entry per chunk of that stream in this RIFF list, in order.
    bool StandardIndex(bool video, uint64_t at, uint32_t length) {
        Segment& seg = Current();
        const std::string name = std::string(video ? "video index (ix00)" : "sound index (ix01)") + " of RIFF list " + List();
        // The flag is set before the body is read, so any data chunk that follows in this list
        // faults as coming after its index.
        if (video ? seg.videoIndexed : seg.soundIndexed) return Fault("a second " + name);
        (video ? seg.videoIndexed : seg.soundIndexed) = true;
        seg.indexed = true;
        // No chunk may follow an index, so the count of this stream's chunks so far is the list's
        // total.
        const uint32_t count = video ? seg.video : seg.audio;
        uint8_t head[24];
        if (length < 24 || !m_file.Read(head, sizeof head)) return Fault("the " + name + " is cut short");
        // This is the standard index header: 2 longs per entry, sub-type 0, type 1 (index of
        // chunks), the stream's chunk code, the 64-bit base offset at byte 12, and a zero reserved
        // field at byte 20.
        if (coding::GetLE16(head) != 2 || head[2] != 0 || head[3] != 1 ||
            std::memcmp(head + 8, video ? "00dc" : "01wb", 4) != 0 || coding::GetLE32(head + 20) != 0) {
            return Fault("the " + name + " has a wrong header");
        }
        // The length is 24 header bytes plus 8 per entry. For example, 3 chunks give 48.
        if (coding::GetLE32(head + 4) != count || length != 24 + 8ull * count) {
            return Fault("the " + name + " has " + std::to_string(coding::GetLE32(head + 4)) +
                         " entries, the list holds " + std::to_string(count) + (video ? " video" : " sound") +
                         " chunks");
        }
        // Entry offsets count from the "movi" code of this list.
        const uint64_t base = coding::GetLE64(head + 12);
        if (base != seg.moviPosition) {
            return Fault("the " + name + " counts from byte " + std::to_string(base) + ", its movi list is at byte " +
                         std::to_string(seg.moviPosition));
        }
        uint64_t entry = 0;
        bool ok = true;
        m_index.ForEach(seg.firstEntry, m_index.Count(), [&](const avi::IndexEntry& e) {
            // Entries of the other stream are skipped, and so is everything after the first fault.
            if (!ok || ((e.flags & avi::kAudioEntry) == 0) != video) return;
            ++entry;
            uint8_t item[8];
            if (!m_file.Read(item, sizeof item)) {
                ok = Fault("the " + name + " is cut short");
                return;
            }
            // The offset points at the payload, not the chunk header. For example, a chunk at byte
            // 1000 with its base at 500 gives 508.
            const uint32_t offset = static_cast<uint32_t>(e.position + 8 - base);
            const bool key = (e.flags & 0x10) != 0;
            const uint32_t have = coding::GetLE32(item + 4);
            std::string differs;
            if (coding::GetLE32(item) != offset) {
                differs = "offset " + std::to_string(coding::GetLE32(item)) + ", the chunk's data lies at " +
                          std::to_string(offset);
            } else if ((have & 0x7FFFFFFFu) != e.length) {
                differs = "length " + std::to_string(have & 0x7FFFFFFFu) + ", the chunk holds " + std::to_string(e.length);
            } else if (((have & 0x80000000u) == 0) != key) {
                differs = key ? "not a key frame, the chunk is one" : "a key frame, the chunk is not one";
            }
            if (!differs.empty()) {
                ok = Fault("entry " + std::to_string(entry) + " of the " + name + " does not agree with its chunk (byte " +
                           std::to_string(e.position) + "): " + differs);
            }
        });
        if (!ok) return false;
        if (m_index.ReadFailed()) return Fault("the check's own index could not be read back");
        avi::SuperIndexEntry& super = video ? seg.videoIndex : seg.audioIndex;
        // The super index entry records where this ix chunk lies, its size including its 8-byte
        // header, and its duration. The duration is in frames for video and in samples for sound.
        super = {at, 8 + length, video ? count : static_cast<uint32_t>(seg.audioBytes / 2)};
        if (!video) seg.hasAudioIndex = true;
        return true;
    }

    // idx1, after the first movi list: every chunk of the first RIFF list, in order.
    bool Idx1() {
        const Segment& seg = m_segments.front();
        const uint64_t at = m_file.Offset();
        uint8_t head[8];
        if (!m_file.Read(head, 8) || std::memcmp(head, "idx1", 4) != 0) {
            return Fault("the first RIFF list has no idx1 index after its movi list (byte " + std::to_string(at) + ")");
        }
        const uint64_t count = m_index.Count() - seg.firstEntry;
        // Each idx1 entry is 16 bytes: the code, the flags, the offset and the length.
        if (coding::GetLE32(head + 4) != 16 * count) {
            return Fault("the index idx1 has " + std::to_string(coding::GetLE32(head + 4) / 16) +
                         " entries, the first RIFF list holds " + std::to_string(count) + " chunks");
        }
        uint64_t entry = 0;
        bool ok = true;
        m_index.ForEach(seg.firstEntry, m_index.Count(), [&](const avi::IndexEntry& e) {
            if (!ok) return;
            ++entry;
            uint8_t item[16];
            if (!m_file.Read(item, sizeof item)) {
                ok = Fault("the index idx1 is cut short");
                return;
            }
            const bool sound = (e.flags & avi::kAudioEntry) != 0;
            // Unlike the standard index, idx1 offsets point at the chunk header and count from the
            // "movi" code. For example, a chunk at 1000 with movi at 500 gives 500.
            const uint32_t offset = static_cast<uint32_t>(e.position - seg.moviPosition);
            std::string differs;
            if (std::memcmp(item, sound ? "01wb" : "00dc", 4) != 0) {
                differs = "it names " + CodeText(item) + ", the chunk is " + (sound ? "'01wb'" : "'00dc'");
            } else if (coding::GetLE32(item + 4) != (e.flags & 0x10)) {
                differs = "flags " + Hex(coding::GetLE32(item + 4)) + ", the chunk calls for " + Hex(e.flags & 0x10);
            } else if (coding::GetLE32(item + 8) != offset) {
                differs = "offset " + std::to_string(coding::GetLE32(item + 8)) + ", the chunk lies at " +
                          std::to_string(offset);
            } else if (coding::GetLE32(item + 12) != e.length) {
                differs = "length " + std::to_string(coding::GetLE32(item + 12)) + ", the chunk holds " +
                          std::to_string(e.length);
            }
            if (!differs.empty()) {
                ok = Fault("entry " + std::to_string(entry) + " of the index idx1 does not agree with chunk " +
                           std::to_string(entry) + " (byte " + std::to_string(e.position) + "): " + differs);
            }
        });
        if (ok && m_index.ReadFailed()) return Fault("the check's own index could not be read back");
        return ok;
    }

    ProvenReadBack& m_file;
    avi::IndexStore m_index;
    std::vector<Segment> m_segments;
    uint8_t m_header[avi::kHeaderSize] = {};
    // The end of the current movi list, as a file offset. It is replaced by each Open.
    uint64_t m_moviEnd = 0;
    bool m_sound = false;
    bool m_ended = false;
    uint64_t m_videoChunks = 0;
    uint64_t m_soundBytes = 0;
    uint32_t m_maxVideoChunk = 0, m_maxAudioChunk = 0;
    std::string m_reason;
};

// The recording, frame by frame, as the muxer takes it, against the file's chunks.
class AviAgainstRecording {
public:
    // Feeds each frame of the recording, in walk order, to the file's structure. The chunks the
    // timeline calls for are compared with the chunks found.
    explicit AviAgainstRecording(ProvenReadBack& file, AviStructure& structure) : m_file(file), m_structure(structure) {}

    // Returns false only once a fault is recorded in the structure, which stops the walk.
    // Returning true continues it.
    bool Frame(CPacket* packet) {
        // Every packet is counted, including those the file does not take, so frame numbers in
        // messages count the recording's packets.
        ++m_frame;
        const uint8_t* data = packet->FrameGetBuffer();
        const int size = static_cast<int>(packet->FrameGetSize());
        // The worker hands the codec over with the first frame only.
        if (m_frame == 1 && packet->FrameGetCodec() != 0) m_codec = packet->FrameGetCodec();
        AviFrameInfo info;
        if (!AviReadFrame(data, size, info)) return true;  // not a frame the file takes: dropped
        // Each key frame sets the header rate and picture size again, so the header is expected to
        // carry the values of the last key frame.
        if (info.video && info.key) {
            m_formatSet = true;
            m_timeline.SetHeaderRate(info.rate);
            m_width = info.width;
            m_height = info.height;
        }
        if (!info.video) {
            // Sound is noted even before the first key frame. CloseSegment then expects a sound
            // index in any list closed after this point.
            m_sound = true;
            m_structure.SetSound(true);
        }
        if (!m_formatSet) return true;  // nothing before the first key frame
        uint32_t seconds = 0;
        DvrtimeToTime(*packet->FrameGetTime(), seconds);
        // The frame's time is converted to milliseconds: seconds times 1000, plus ms.
        const int64_t raw = static_cast<int64_t>(seconds) * 1000 + packet->FrameGetMS();
        const uint8_t* payload = data + info.headerLength;
        const uint32_t length = static_cast<uint32_t>(size) - info.headerLength;
        if (info.video) {
            const AviTimeline::VideoStep step = m_timeline.NextVideo(raw);
            // Each frame that lost its place is expected as an empty, non-key video chunk before
            // this frame's chunk.
            for (uint64_t i = 0; i < step.missing; ++i) {
                if (!Expect(true, false, 0, "an empty chunk for a frame lost before", [](uint64_t&) { return true; })) {
                    return false;
                }
            }
            if (!Expect(true, info.key, length, "", [&](uint64_t& at) { return m_file.Matches(payload, length, at); })) {
                return false;
            }
            // The timeline advances only after the chunk matched, so it follows what the file
            // holds.
            m_timeline.VideoWritten(step, raw);
            return true;
        }
        const AviTimeline::SoundStep step = m_timeline.NextSound(raw, length);
        // Silence is expected in chunks of at most kAviSilenceChunkSamples samples, two zero bytes
        // each. For example, a gap of 2.5 times that limit gives two full chunks and then a half.
        for (uint64_t left = step.silence; left > 0;) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, kAviSilenceChunkSamples));
            if (!Expect(false, false, 2 * n, "the silence before", [&](uint64_t& at) { return m_file.Matches(nullptr, 2 * n, at); })) {
                return false;
            }
            m_timeline.SamplesWritten(n);
            left -= n;
        }
        // `skip` drops the overlapping samples from the front. Each A-law byte is one sample.
        const uint32_t samples = length - step.skip;
        // When the whole frame overlaps sound already written, no chunk is expected for it.
        if (samples == 0) return true;
        const uint8_t* alawBytes = payload + step.skip;
        if (!Expect(false, false, 2 * samples, "", [&](uint64_t& at) {
                // The 4096-byte buffer holds 2048 decoded samples, so decoding runs in blocks. For
                // example, 5000 samples go as 2048, 2048 and 904.
                uint8_t pcm[4096];
                for (uint32_t done = 0; done < samples;) {
                    const uint32_t n = std::min<uint32_t>(samples - done, sizeof pcm / 2);
                    for (uint32_t i = 0; i < n; ++i) {
                        coding::PutLE16(pcm + 2 * i, static_cast<uint16_t>(alaw::kTable[alawBytes[done + i]]));
                    }
                    // On a mismatch, `at` holds the file position of the first differing byte,
                    // which the fault message reports.
                    if (!m_file.Matches(pcm, 2 * n, at)) return false;
                    done += n;
                }
                return true;
            })) {
            return false;
        }
        m_timeline.SamplesWritten(samples);
        return true;
    }

    // The header's values that come from the recording.
    avi::HeaderFields RecordingFields() const {
        avi::HeaderFields f;
        f.width = m_width;
        f.height = m_height;
        // A codec value of 2 is taken as H265. Any other value is taken as H264.
        f.h265 = m_codec == 2;
        f.audio = m_sound;
        return f;
    }
    // The rate is derived from the timeline and the number of video chunks actually found.
    AviRate Rate() const { return m_timeline.VideoRate(m_structure.VideoChunks()); }

private:
    // The file's next chunk must be this one; `compare` takes its payload from the file.
    template <class Compare>
    bool Expect(bool video, bool key, uint32_t length, const char* what, Compare compare) {
        ChunkHead chunk;
        const int found = m_structure.Next(chunk);
        const std::string kind = video ? "video" : "sound";
        // The counts are taken before EndChunk adds this chunk, so the +1 numbers the chunk being
        // checked.
        const uint64_t number = (video ? m_structure.VideoChunks() : m_structure.SoundChunks()) + 1;
        const std::string name = kind + " chunk " + std::to_string(number) + " (" +
                                 (*what != 0 ? std::string(what) + " frame " : std::string("frame ")) +
                                 std::to_string(m_frame) + " of the recording)";
        if (found < 0) return false;
        // The file ran out of chunks while the recording still calls for one.
        if (found == 0) return m_structure.Fault("the file ends before " + name);
        if (chunk.video != video) {
            return m_structure.Fault("the chunk at byte " + std::to_string(chunk.position) + " is a " +
                                     (chunk.video ? "video" : "sound") + " chunk where " + name + " belongs");
        }
        if (chunk.length != length) {
            return m_structure.Fault(name + " at byte " + std::to_string(chunk.position) + " holds " +
                                     std::to_string(chunk.length) + " bytes, the recording calls for " +
                                     std::to_string(length));
        }
        uint64_t at = 0;
        if (!compare(at)) {
            // A failed read is reported apart from a content difference.
            if (m_file.Failed()) return m_structure.Fault("reading the file back failed at byte " + std::to_string(at));
            return m_structure.Fault("byte " + std::to_string(at) + " of the file, in " + name + ", differs from " +
                                     (video ? "the recording" : "the A-law decoding of the recording's sound"));
        }
        // EndChunk must come only after the whole payload was read, since it reads the pad byte
        // next.
        return m_structure.EndChunk(chunk, key);
    }

    ProvenReadBack& m_file;
    AviStructure& m_structure;
    AviTimeline m_timeline;
    uint64_t m_frame = 0;
    uint32_t m_codec = 0;
    uint32_t m_width = 0, m_height = 0;
    bool m_formatSet = false;
    bool m_sound = false;
};

std::string Folder(const std::string& path) {
    std::string folder = sysfile::Utf8Of(sysfile::PathOf(path).parent_path());
    // A bare file name has no parent folder, so the current folder is used instead.
    return folder.empty() ? "." : folder;
}

}  // namespace

VerifyOutcome VerifyAviBackup(const std::string& path, ZRHANDLE disk, const RecordFileInfo& recording,
                              const std::shared_ptr<const WrittenFileProof>& proof, VerifyMode mode,
                              const std::function<bool()>& stop) {
    VerifyOutcome outcome;
    // Cold: dropped from the cache where the system can, read past it where it cannot.
    const bool dropped = mode == VerifyMode::Cold && DropFromCache(path);
    ProvenReadBack file(path, proof, mode == VerifyMode::Cold && !dropped);
    if (!file.IsOpen()) {
        outcome.reason = "verification: the file cannot be read back (" + file.OpenError() + ")";
        return outcome;
    }
    AviStructure structure(file, Folder(path));
    AviAgainstRecording against(file, structure);
    bool stopped = false;
    int status = ZARU_OK;
    // The recording is walked only if the header's layout is right. Otherwise the structure's
    // fault is the reason.
    if (structure.Begin()) {
        // `stopped` latches, so once `stop` returns true it is not called again and the walk keeps
        // being told to stop.
        status = WalkRecording(disk, recording, [&] { return stopped = stopped || stop(); },
                               [&](CPacket* packet) { return against.Frame(packet); });
    }
    std::string reason;
    // A stop takes precedence, then the first structure fault, then a walk that did not reach its
    // end.
    if (stopped) {
        reason = "verification was stopped";
    } else if (!structure.Reason().empty()) {
        reason = structure.Reason();
    } else if (status != ZARU_END) {
        reason = "the recording could not be read again (status " + std::to_string(status) + ")";
    } else {
        ChunkHead more;
        // After the last frame, the file must hold no further chunk. This call also reads and
        // checks the remaining indexes, idx1 and closing bytes.
        if (structure.Next(more) > 0) {
            reason = "the file holds chunks beyond the recording's end (a " + std::string(more.video ? "video" : "sound") +
                     " chunk at byte " + std::to_string(more.position) + ")";
        } else if (structure.Reason().empty()) {
            // The header is checked only after the whole file was walked, since its values depend
            // on every chunk.
            structure.CheckHeader(against.RecordingFields(), against.Rate());
        }
        // This picks up any fault from the final Next or from CheckHeader.
        if (reason.empty()) reason = structure.Reason();
    }
    // Finish is called even after a fault, so both SHA-256 values are always reported.
    const ProvenReadBack::Result read = file.Finish();  // reads what is left, for the SHA-256
    outcome.readBackSha256 = read.readBackSha256;
    outcome.writtenSha256 = read.writtenSha256;
    // A hash mismatch is reported only when the structure and content checks found nothing.
    if (reason.empty() && !read.asWritten) {
        // Without a hash of the file as written, only the difference is given.
        reason = read.writtenSha256.empty()
                     ? read.difference
                     : "the SHA-256 read back (" + read.readBackSha256 + ") is not the one of the file as written (" +
                           read.writtenSha256 + "): " + read.difference;
    }
    if (!reason.empty()) {
        outcome.reason = "verification: " + reason;
        return outcome;
    }
    outcome.verified = true;
    return outcome;
}

// This takes only the read-back SHA-256 against the proof, with no check of the AVI structure or
// the recording.
VerifyOutcome HashProvenBackup(const std::string& path, const std::shared_ptr<const WrittenFileProof>& proof) {
    VerifyOutcome outcome;
    ProvenReadBack file(path, proof);
    const ProvenReadBack::Result read = file.Finish();
    outcome.readBackSha256 = read.readBackSha256;
    outcome.writtenSha256 = read.writtenSha256;
    outcome.verified = read.asWritten;
    if (!read.asWritten) outcome.reason = "the SHA-256 cannot be taken: " + read.difference;
    return outcome;
}
