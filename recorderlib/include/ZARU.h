// ZARU: the recorder maker's disk library, as the rest of the system uses it:
// disk discovery, recording search and frame reading. Every call returns an int status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "VOZaza.h"

#if defined(_WIN32) && defined(ZARU_BUILDING_LIBRARY)
#define ZARU_API __declspec(dllexport)
#elif defined(_WIN32)
#define ZARU_API __declspec(dllimport)
#else
#define ZARU_API __attribute__((visibility("default")))
#endif

typedef void* ZRHANDLE;

enum : int {
    ZARU_OK = 0,
    ZARU_FAIL = -1,
    ZARU_END = -3,               // no more frames or results: the end was reached
    ZARU_ERR_PARAM = -101,       // a missing or malformed argument
    ZARU_ERR_HANDLE = -102,      // unknown or already closed handle
    ZARU_ERR_IO = -103,          // the disk could not be read (short read, device error)
    ZARU_ERR_CORRUPT = -104,     // metadata or a frame header failed its check
    ZARU_ERR_NOT_FOUND = -105,   // no recording with that locator on this disk
    ZARU_ERR_NO_FRAME = -106,    // no (key) frame at or after the position asked for
    ZARU_ERR_NO_MEMORY = -107,
    ZARU_ERR_WRONG_DISK = -108,  // the condition names another disk number
};

#pragma pack(push, 1)
// Search criteria, 88 bytes; all bytes not named are 0.
struct tag_ZRFILESEARCHCOND {
    uint64_t mainChannelMask;  // 0: bit n-1 is channel n on the main stream
    uint64_t subChannelMask;   // 8: the same for the sub stream
    DVRTIME startTime;         // 16
    DVRTIME endTime;           // 20
    uint16_t typeMask;         // 24: record types 1|2|4|16; 0x20 asks for sub-stream recordings
    uint16_t attributeMask;    // 26: 0xFFFF, every recording attribute
    uint32_t diskNumber;       // 28
    int32_t maxResults;        // 32: -1 no limit
    uint32_t sortOrder;        // 36: 1 oldest start first
    uint8_t reserved[48];
};
#pragma pack(pop)
static_assert(sizeof(tag_ZRFILESEARCHCOND) == 88);
static_assert(offsetof(tag_ZRFILESEARCHCOND, typeMask) == 24);
static_assert(offsetof(tag_ZRFILESEARCHCOND, diskNumber) == 28);
static_assert(offsetof(tag_ZRFILESEARCHCOND, sortOrder) == 36);

ZARU_API int ZARUInitialize(const char* application);
ZARU_API int ZARUInvalidate();

// Appends one description (TDKMalloc'ed text) per recorder disk found, at most `limit`. A
// description reads "<label> (<size>) path=[<path>]<disk number>": its last character is the
// disk number digit, and the character before it the "]" that closes the path. The label, read
// from the disk, never holds '[', ']', control characters or bytes that are not UTF-8 (each
// becomes '?'), so the first "path=[" begins the path, which runs to that "]" whatever it holds.
ZARU_API int ZARUDiskSearch(CZRList& descriptions, int limit);
// Opens the disk at exactly `path` (a block device or an image file), read-only whatever the mode.
ZARU_API int ZARUDiskCreate(ZRHANDLE* disk, const char* path, int mode);
ZARU_API int ZARUDiskDestroy(ZRHANDLE disk);

ZARU_API int ZARUFileSearchAVOpen(ZRHANDLE* search, ZRHANDLE disk, const tag_ZRFILESEARCHCOND* condition,
                                  const std::set<std::string>& reserved);
ZARU_API int ZARUFileSearchAVNext(ZRHANDLE search, IZRFileAVList* results, int reserved);

ZARU_API int ZARUFileAVOpen(ZRHANDLE* file, ZRHANDLE disk, const void* locator);
ZARU_API int ZARUFileAVSeek2Time(ZRHANDLE file, const CZRTime& time, int mode);
ZARU_API int ZARUFileAVRead(ZRHANDLE file, CPacket** packet, int reserved, int timeout);
ZARU_API int ZARUFileAVSeek2Next(ZRHANDLE file, int mode);
// Appends the next frames, as many as the list has room for beside the packets it still holds:
// 0 with at least one packet delivered and more to follow, ZARU_END with the last ones (or none
// after them), ZARU_ERR_PARAM when the list has no room at all, another failure status otherwise.
ZARU_API int ZARUFileAVReadNext(ZRHANDLE file, CZRPacketList* packets, int reserved1, int reserved2, int timeout);
ZARU_API void ZARUFileClose(ZRHANDLE handle);

// Seek modes.
enum : int {
    ZARU_SEEK_ANY_FRAME = 0,  // the next frame of any kind
    ZARU_SEEK_KEY_FRAME = 2,  // the next key video frame
};
