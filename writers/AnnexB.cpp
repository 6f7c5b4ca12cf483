/*
 * Finds NAL units in an Annex-B byte stream by scanning for 00 00 01 start codes, and works out
 * each unit's type from its header byte or bytes according to the codec. SplitAccessUnits groups
 * consecutive NAL units into access units: a new one begins at the first NAL, or after a unit that
 * already holds a slice, when a non-picture prefix type or a picture's first slice comes.
 * FindPictureSize hands each sequence parameter set to BitReader and parses it field by field up
 * to the cropped picture size. All functions are stateless and only read the caller's buffer.
 */
#include "AnnexB.h"

#include "BitReader.h"

namespace {
struct Nal {
    size_t start;     // first byte of the start code
    size_t payload;   // first byte after the start code (the NAL header)
    size_t end;       // one past the last byte
};

// Each NAL ends where the next start code begins and the last one runs to the end of the data;
// bytes before the first start code belong to no NAL, and data without a start code gives an empty
// list.
std::vector<Nal> SplitNals(const uint8_t* s, size_t size) {
    std::vector<Nal> nals;
    size_t i = 0;
    while (i + 3 <= size) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            // A zero just before 00 00 01 is taken as the first byte of a four-byte start code, so
            // it is cut from the previous NAL.
            size_t start = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
            if (!nals.empty()) nals.back().end = start;
            nals.push_back({start, i + 3, size});
            i += 3;
        } else {
            ++i;
        }
    }
    return nals;
}

int NalType(const uint8_t* s, const Nal& nal, VideoCodec codec) {
    if (nal.payload >= nal.end) return -1;
    return codec == VideoCodec::H264 ? (s[nal.payload] & 0x1F) : ((s[nal.payload] >> 1) & 0x3F);
}

bool IsVcl(int type, VideoCodec codec) {
    return codec == VideoCodec::H264 ? (type >= 1 && type <= 5) : (type >= 0 && type <= 31);
}

// The first slice of a picture: first_mb_in_slice == 0 (H.264) or first_slice_segment_in_pic_flag.
bool IsFirstSlice(const uint8_t* s, const Nal& nal, VideoCodec codec) {
    size_t at = nal.payload + (codec == VideoCodec::H264 ? 1 : 2);
    // first_mb_in_slice is Exp-Golomb coded, and 0 codes as a single 1 bit, so a set top bit means
    // 0; a slice too short to hold that byte counts as not first.
    return at < nal.end && (s[at] & 0x80) != 0;
}

bool StartsAccessUnit(int type, VideoCodec codec) {
    // Callers act on these only once the current unit already holds a slice, so a run of them
    // before a picture stays in one unit.
    if (codec == VideoCodec::H264) return type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18);
    return (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) || (type >= 48 && type <= 55);
}

bool IsKeyPicture(int type, VideoCodec codec) {
    return codec == VideoCodec::H264 ? type == 5 : (type >= 16 && type <= 23);
}

// Reads from just after the NAL header; every field before the size must be consumed to keep the
// bit position right, even if it is unused.
bool H264Size(BitReader& r, PictureSize& picture) {
    uint32_t profile = r.Bits(8);
    r.Skip(16);  // constraint flags, level
    r.Ue();      // seq_parameter_set_id
    uint32_t chroma = 1;
    bool separatePlanes = false;
    // Only these profiles carry chroma format, bit depths and scaling lists; all other profiles
    // keep 4:2:0 (chroma 1).
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 || profile == 83 ||
        profile == 86 || profile == 118 || profile == 128 || profile == 138 || profile == 139 || profile == 134 ||
        profile == 135) {
        chroma = r.Ue();
        if (chroma == 3) separatePlanes = r.Bit();
        r.Ue();
        r.Ue();
        r.Bit();
        if (r.Bit()) {  // seq_scaling_matrix_present_flag
            // Four-by-four lists come first (six, 16 values), then eight-by-eight lists (64
            // values); 4:4:4 has 12 lists instead of 8.
            int lists = chroma != 3 ? 8 : 12;
            for (int i = 0; i < lists; ++i) {
                if (!r.Bit()) continue;
                int count = i < 6 ? 16 : 64;
                int last = 8, next = 8;
                for (int j = 0; j < count; ++j) {
                    // A next value of 0 ends the deltas of that list, so no more are read for it.
                    if (next != 0) next = (last + r.Se() + 256) % 256;
                    last = next == 0 ? last : next;
                }
            }
        }
    }
    r.Ue();  // log2_max_frame_num_minus4
    uint32_t pocType = r.Ue();
    if (pocType == 0) {
        r.Ue();
    } else if (pocType == 1) {
        r.Bit();
        r.Se();
        r.Se();
        uint32_t cycle = r.Ue();
        // Bounds the loop so a corrupt count cannot read thousands of values.
        if (cycle > 255) return false;
        for (uint32_t i = 0; i < cycle; ++i) r.Se();
    }
    r.Ue();   // max_num_ref_frames
    r.Bit();  // gaps_in_frame_num_value_allowed_flag
    uint32_t widthMbs = r.Ue() + 1;
    // In map units: with frame_mbs_only_flag 0 one unit is two macroblock rows, hence the (2 -
    // frameMbsOnly) factor below.
    uint32_t heightUnits = r.Ue() + 1;
    uint32_t frameMbsOnly = r.Bit();
    // mb_adaptive_frame_field_flag exists only for field-capable streams; the next bit is
    // direct_8x8_inference_flag.
    if (!frameMbsOnly) r.Bit();
    r.Bit();
    uint32_t left = 0, right = 0, top = 0, bottom = 0;
    if (r.Bit()) {
        left = r.Ue();
        right = r.Ue();
        top = r.Ue();
        bottom = r.Ue();
    }
    // Separate colour planes crop like monochrome, in single samples.
    if (separatePlanes) chroma = 0;
    uint32_t subWidth = (chroma == 1 || chroma == 2) ? 2 : 1;
    uint32_t subHeight = chroma == 1 ? 2 : 1;
    uint32_t cropX = chroma == 0 ? 1 : subWidth;
    uint32_t cropY = (chroma == 0 ? 1 : subHeight) * (2 - frameMbsOnly);
    // Example, 1080p 4:2:0: 120 MBs wide gives 1920; 68 units tall, frame coded, bottom crop 4
    // gives 1088 - 2 * 4 = 1080. Signed 64-bit so an oversized crop goes negative and is rejected.
    int64_t width = static_cast<int64_t>(widthMbs) * 16 - static_cast<int64_t>(cropX) * (left + right);
    int64_t height = static_cast<int64_t>(2 - frameMbsOnly) * heightUnits * 16 - static_cast<int64_t>(cropY) * (top + bottom);
    // Overrun means a field ran past the NAL's end; the size must also fit in 16 bits.
    if (r.Overrun() || width <= 0 || height <= 0 || width > 65535 || height > 65535) return false;
    picture = {static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
    return true;
}

bool H265Size(BitReader& r, PictureSize& picture) {
    r.Skip(4);  // sps_video_parameter_set_id
    // This holds sps_max_sub_layers_minus1, 0 to 7, so the flag arrays of 8 cannot overflow.
    uint32_t subLayers = r.Bits(3);
    r.Bit();
    // profile_tier_level: general part, then the sub-layer flags and parts.
    r.Skip(96);
    bool profilePresent[8] = {}, levelPresent[8] = {};
    for (uint32_t i = 0; i < subLayers; ++i) {
        profilePresent[i] = r.Bit();
        levelPresent[i] = r.Bit();
    }
    // Reserved bits pad the flags to eight pairs, e.g. 2 sub-layers: 4 flag bits plus 12 reserved
    // bits.
    if (subLayers > 0) r.Skip(2 * (8 - subLayers));
    for (uint32_t i = 0; i < subLayers; ++i) {
        if (profilePresent[i]) r.Skip(88);
        if (levelPresent[i]) r.Skip(8);
    }
    r.Ue();  // sps_seq_parameter_set_id
    uint32_t chroma = r.Ue();
    // With separate_colour_plane_flag set, the window is cropped in single samples.
    if (chroma == 3 && r.Bit()) chroma = 0;
    uint32_t width = r.Ue();
    uint32_t height = r.Ue();
    if (r.Bit()) {  // conformance_window_flag
        uint32_t subWidth = (chroma == 1 || chroma == 2) ? 2 : 1;
        uint32_t subHeight = chroma == 1 ? 2 : 1;
        uint32_t left = r.Ue(), right = r.Ue(), top = r.Ue(), bottom = r.Ue();
        width -= subWidth * (left + right);
        height -= subHeight * (top + bottom);
    }
    if (r.Overrun() || width == 0 || height == 0 || width > 65535 || height > 65535) return false;
    picture = {static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
    return true;
}
}  // namespace

// haveVcl tells whether the current unit already holds a slice. For SPS, PPS, IDR slice, second
// slice, SEI, slice the units are [SPS PPS IDR slice slice] and [SEI slice]: the SEI opens a unit,
// and the slice after it belongs to that unit.
std::vector<AccessUnit> SplitAccessUnits(const uint8_t* stream, size_t size, VideoCodec codec) {
    std::vector<AccessUnit> units;
    std::vector<Nal> nals = SplitNals(stream, size);
    bool haveVcl = false;
    for (const Nal& nal : nals) {
        int type = NalType(stream, nal, codec);
        bool vcl = IsVcl(type, codec);
        bool begins = units.empty() || (haveVcl && (StartsAccessUnit(type, codec) ||
                                                    (vcl && IsFirstSlice(stream, nal, codec))));
        if (begins) {
            // Size grows to the end of each added NAL, so a unit ends where the next unit's start
            // code begins.
            units.push_back({nal.start, 0, false});
            haveVcl = false;
        }
        AccessUnit& unit = units.back();
        unit.size = nal.end - unit.offset;
        if (vcl) haveVcl = true;
        // One key NAL anywhere makes the whole unit key.
        if (IsKeyPicture(type, codec)) unit.key = true;
    }
    // Parameter sets or SEI after the last picture are not a frame of their own.
    if (!units.empty() && !haveVcl) units.pop_back();
    return units;
}

bool FindPictureSize(const uint8_t* data, size_t size, VideoCodec codec, PictureSize& picture) {
    for (const Nal& nal : SplitNals(data, size)) {
        int type = NalType(data, nal, codec);
        size_t header = codec == VideoCodec::H264 ? 1 : 2;
        // Types 7 (H.264) and 33 (H.265); one that fails to parse is skipped, so a later sequence
        // parameter set can still give the size.
        if ((codec == VideoCodec::H264 && type == 7) || (codec == VideoCodec::H265 && type == 33)) {
            // Needs at least one byte after the NAL header.
            if (nal.payload + header >= nal.end) continue;
            BitReader reader(data + nal.payload + header, nal.end - nal.payload - header);
            if (codec == VideoCodec::H264 ? H264Size(reader, picture) : H265Size(reader, picture)) return true;
        }
    }
    return false;
}

bool HoldsKeyPicture(const uint8_t* data, size_t size, VideoCodec codec) {
    for (const Nal& nal : SplitNals(data, size)) {
        if (IsKeyPicture(NalType(data, nal, codec), codec)) return true;
    }
    return false;
}

VideoCodec GuessCodec(const uint8_t* data, size_t size) {
    for (const Nal& nal : SplitNals(data, size)) {
        // Needs both header bytes; a single matching NAL decides H.265, and data without one, or
        // without any start code, is taken as H.264.
        if (nal.payload + 1 >= nal.end) continue;
        int type = (data[nal.payload] >> 1) & 0x3F;
        // An H.265 header: forbidden bit 0, a parameter-set type, layer 0, temporal id 1.
        if ((data[nal.payload] & 0x81) == 0 && type >= 32 && type <= 34 && data[nal.payload + 1] == 0x01) {
            return VideoCodec::H265;
        }
    }
    return VideoCodec::H264;
}
