// VOZaza: the recorder maker's base library, as the rest of the system uses it:
// frame packets, lists, time, strings, locks, diagnostic output and memory release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "ThreadAnnotations.h"

#if defined(_WIN32) && defined(VOZAZA_BUILDING_LIBRARY)
#define VOZAZA_API __declspec(dllexport)
#elif defined(_WIN32)
#define VOZAZA_API __declspec(dllimport)
#else
#define VOZAZA_API __attribute__((visibility("default")))
#endif

typedef uint32_t DVRTIME;
typedef void* ZRPOSITION;

// printf-style diagnostic line; silent unless the environment asks for it (ZARU_LOG).
VOZAZA_API void ZRPrintf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Memory handed out by the libraries (disk descriptions, list elements) is released here.
VOZAZA_API void* TDKMalloc(size_t size);
VOZAZA_API void TDKFree(void* memory);

// Objects whose memory belongs to the libraries' allocator.
class VOZAZA_API IVOZazaOBJ {
public:
    static void* operator new(size_t size);
    static void operator delete(void* memory);
    virtual ~IVOZazaOBJ();
};

// One frame read from a recording. Reference counted: each holder releases it exactly once.
class VOZAZA_API CPacket {
public:
    virtual uint8_t FrameGetType() const = 0;      // 1 marks a key frame
    virtual bool FrameIsVideo() const = 0;
    virtual uint16_t FrameGetWidth() const = 0;
    virtual uint16_t FrameGetHeight() const = 0;
    virtual uint32_t FrameGetSize() const = 0;
    virtual const uint8_t* FrameGetBuffer() const = 0;  // starts with the recorder frame header
    virtual const DVRTIME* FrameGetTime() const = 0;
    virtual uint16_t FrameGetMS() const = 0;
    virtual uint8_t FrameGetCodec() const = 0;       // 2 is H.265, anything else H.264
    virtual void AddRef() = 0;
    virtual void Release() = 0;

protected:
    virtual ~CPacket();
};

// Typed pointer list: the common base of the libraries' containers.
template <typename T>
class CZRListT {
public:
    int GetCount() const { return static_cast<int>(m_items.size()); }

protected:
    std::vector<T> m_items;
};

// Frames handed out by ZARUFileAVReadNext. The list owns what it holds until GetPacket hands it on;
// a packet handed out is no longer in the list (GetCount counts only the packets still held), so
// a list emptied by GetPacket is as empty as a cleared one.
class VOZAZA_API CZRPacketList : public CZRListT<CPacket*> {
public:
    CZRPacketList(int maxPackets, uint32_t maxBytes);
    ~CZRPacketList();
    CZRPacketList(const CZRPacketList&) = delete;
    CZRPacketList& operator=(const CZRPacketList&) = delete;

    CPacket* GetPacket(int reserved);  // next packet, taken out of the list; null when empty
    void Clear();                      // releases every packet still held

    // Filling side, used by the disk library. Whether a frame of `frameBytes` fits beside what the
    // list holds; Fits is the same rule for a list that would hold `count` packets of `bytes` in
    // all, for a reader that settles a whole batch before it adds a packet.
    bool CanAdd(uint32_t frameBytes) const { return Fits(GetCount(), m_bytes, frameBytes); }
    bool Fits(int count, uint64_t bytes, uint32_t frameBytes) const;
    void AddPacket(CPacket* packet);               // takes over the caller's reference
    uint32_t GetBytes() const { return m_bytes; }  // of the packets still held

private:
    int m_maxPackets;
    uint32_t m_maxBytes;
    uint32_t m_bytes = 0;
};

// A point in recorder time: DVRTIME plus milliseconds.
class VOZAZA_API CZRTime {
public:
    CZRTime(const DVRTIME* time, uint16_t ms);
    void SetTime(DVRTIME time, uint16_t ms);
    DVRTIME GetTime() const { return m_time; }
    uint16_t GetMS() const { return m_ms; }

private:
    DVRTIME m_time = 0;
    uint16_t m_ms = 0;
};

// List of pointers. Elements belong to the list; OnDataFree releases one (TDKFree by default).
class VOZAZA_API CZRList : public IVOZazaOBJ {
public:
    explicit CZRList(int blockSize);
    ~CZRList() override;
    CZRList(const CZRList&) = delete;
    CZRList& operator=(const CZRList&) = delete;

    ZRPOSITION GetHead() const;
    ZRPOSITION GetNext(ZRPOSITION position) const;
    void* GetAt(ZRPOSITION position) const;
    int GetCount() const;
    void RemoveAll();
    void AddTail(void* element);

protected:
    virtual void OnDataFree(void* element);
    // After RemoveAll has released every element: storage a subclass keeps for them.
    virtual void ReleaseStorage();
    std::vector<void*> m_items;
};

#pragma pack(push, 1)
// A recording as ZARUFileSearchAVNext describes it; byte offsets are part of the contract.
struct tag_ZRFILEAVINFO {
    uint64_t locator;    // 0: address of the recording; byte 3 is the channel from 0
    uint8_t codec;       // 8: 1 H.264, 2 H.265
    uint8_t reserved1[7];
    DVRTIME startTime;   // 16
    DVRTIME endTime;     // 20
    uint16_t startMs;    // 24
    uint16_t endMs;      // 26
    uint32_t size;       // 28: bytes of frame data
    uint16_t type;       // 32: 1 time, 2 event, 4 motion detect, 16 manual
    uint8_t reserved2[6];
};
#pragma pack(pop)
static_assert(sizeof(tag_ZRFILEAVINFO) == 40);
static_assert(offsetof(tag_ZRFILEAVINFO, codec) == 8);
static_assert(offsetof(tag_ZRFILEAVINFO, startTime) == 16);
static_assert(offsetof(tag_ZRFILEAVINFO, endTime) == 20);
static_assert(offsetof(tag_ZRFILEAVINFO, startMs) == 24);
static_assert(offsetof(tag_ZRFILEAVINFO, endMs) == 26);
static_assert(offsetof(tag_ZRFILEAVINFO, size) == 28);
static_assert(offsetof(tag_ZRFILEAVINFO, type) == 32);

// Search result list: a CZRList of tag_ZRFILEAVINFO records.
// Its records live in blocks of the list's own, so that a search of many recordings costs one
// allocation per block rather than one per recording.
class VOZAZA_API IZRFileAVList : public CZRList {
public:
    IZRFileAVList();
    ~IZRFileAVList() override;
    virtual void Add(const tag_ZRFILEAVINFO& info);  // appends a copy
    void SetSortOrder(int order);                    // 1 oldest start first, 2 newest first
    const tag_ZRFILEAVINFO* GetInfoAt(ZRPOSITION position) const {
        return static_cast<const tag_ZRFILEAVINFO*>(GetAt(position));
    }

protected:
    void OnDataFree(void* element) override;
    void ReleaseStorage() override;

private:
    void ReleaseBlocks();
    std::vector<tag_ZRFILEAVINFO*> m_blocks;
    size_t m_usedInBlock = 0;
};

// Lock. Enter with 0xFFFFFFFF waits without limit. Re-entrant for the owning thread.
class VOZAZA_API CAPABILITY("mutex") CZRMutex {
public:
    CZRMutex();
    ~CZRMutex();
    CZRMutex(const CZRMutex&) = delete;
    CZRMutex& operator=(const CZRMutex&) = delete;
    // A lock the thread-safety analysis knows: data can be GUARDED_BY it. Held through ZRLock,
    // whose scope the analysis follows (Enter and Leave themselves it does not check).
    int Enter(uint32_t timeoutMs);  // 0 entered, -1 timed out
    void Leave();

private:
    std::recursive_timed_mutex m_mutex;
};

// Narrow text.
class VOZAZA_API CZRString {
public:
    CZRString(int initialLength, int growBy);
    CZRString(const char* text);
    ~CZRString();
    CZRString(const CZRString& other);
    CZRString& operator=(const CZRString& other);
    CZRString& operator=(const char* text);

    char* GetBuffer();
    const char* GetBuffer() const;
    int GetLength() const;
    // Appends up to `length` characters of text (fewer where it ends sooner).
    void AppendSTR(const char* text, int length);
    // Pointer into text at the first occurrence of pattern, or null. Callers pass 0 as start.
    static const char* Find(const char* pattern, const char* text, int start);

    // Assigning or appending text that lies in the string's own buffer (its GetBuffer, or a Find
    // into it) works as with any other text.

private:
    bool Holds(const char* text) const;  // text points into this string's buffer
    void Reserve(size_t capacity);
    char* m_data = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0;
    size_t m_growBy = 16;
};
