// GeneralAllocatorDebug: records, fills, the delayed-free queue, statistics and the deeper checks
// on top of GeneralAllocator's unlocked workers.
//
// Every public operation takes the base lock once and then works through the base's unlocked
// workers (AllocateChunk, ReleaseChunk, ...), so the records of a block are always written or
// read under the same lock that guards the chunk. A pointer handed in is checked against the
// heap (inside a core or a mapping, a sound in-use chunk) before its header or records are
// trusted; a queued block's links are checked before they are followed, and a queue whose links
// were overwritten is dropped (its blocks stay allocated) instead of being followed.
#include "External/Qv/Allocator/GeneralAllocatorDebug.h"
#include "External/Qv/Allocator/detail/ChunkAccess.h"

#include "External/Qv/Allocator/detail/BlockText.h"

#include "Platform/System/System.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Qv
{
namespace Allocator
{

namespace
{

using namespace detail;

constexpr uint32_t kQueued = GeneralAllocator::kReservedBit;
constexpr size_t kHeader = GeneralAllocator::kChunkHeaderSize;
constexpr size_t kMaxSteps = size_t(1) << 26;
constexpr size_t kLocalSaveBytes = 992;
constexpr size_t kGuardCheckBytes = 64;
constexpr size_t kDelayedCheckBytes = 256;
constexpr size_t kReportBytes = 768;
constexpr size_t kMaxArea = 0xFFFF;

inline uint8_t* ToMem(const Chunk* c)
{
    return reinterpret_cast<uint8_t*>(const_cast<Chunk*>(c)) + kHeader;
}
inline uint16_t Read16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
inline void Write16(uint8_t* p, size_t v)
{
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, sizeof(w));
}
inline uint32_t Read32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
inline void Write32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, sizeof(v));
}
inline uint32_t NowSeconds()
{
    return Platform::tickCount() / 1000;
}
inline bool AllBytes(const uint8_t* p, size_t count, uint8_t value)
{
    for (size_t i = 0; i < count; ++i)
        if (p[i] != value)
            return false;
    return true;
}

bool Committed(const void* address, size_t size)
{
    Platform::VmRegionInfo info{};
    if (!Platform::vmQuery(address, info) || info.state != Platform::VmState::Committed)
        return false;
    return Addr(address) + size <= Addr(info.base) + info.size;
}

// A record area: [base, base + usable), its 16-bit length at the last two bytes.
struct Area
{
    uint8_t* base;
    size_t usable;
};

Area BlockArea(const Chunk* c)
{
    return Area{ToMem(c), Usable(c)};
}

Area BufferArea(uint8_t* buffer)
{
    return Area{buffer + 2, static_cast<size_t>(Read16(buffer)) - 2};
}

// The length of a well-formed area (every record inside it), or -1.
int64_t AreaLength(const Area& a)
{
    if (a.usable < 2)
        return -1;
    const size_t length = Read16(a.base + a.usable - 2);
    if (length > a.usable - 2)
        return -1;
    size_t position = a.usable - 2;
    size_t used = 0;
    while (used < length)
    {
        if (length - used < 4)
            return -1;
        const size_t dataLength = Read16(a.base + position - 2);
        if (dataLength + 4 > length - used)
            return -1;
        position -= dataLength + 4;
        used += dataLength + 4;
    }
    return static_cast<int64_t>(length);
}

bool FindRecord(const Area& a, uint16_t id, uint8_t*& data, size_t& dataLength)
{
    const int64_t length = AreaLength(a);
    if (length < 0)
        return false;
    size_t position = a.usable - 2;
    size_t used = 0;
    while (used < static_cast<size_t>(length))
    {
        const size_t len = Read16(a.base + position - 2);
        const uint16_t rid = Read16(a.base + position - 4);
        const size_t start = position - 4 - len;
        if (rid == id)
        {
            data = a.base + start;
            dataLength = len;
            return true;
        }
        position = start;
        used += len + 4;
    }
    return false;
}

enum class AddResult
{
    Added,
    Replaced,
    NoRoom,
    TooShort,
    Bad
};

// Adds a record at the bottom of the area, never below `floor` (an offset from the base), or
// replaces the record of the same id. Null data adds zero bytes.
AddResult AddRecord(const Area& a, size_t floor, uint16_t id, const void* data, size_t size)
{
    const int64_t length = AreaLength(a);
    if (length < 0)
        return AddResult::Bad;
    uint8_t* old = nullptr;
    size_t oldLength = 0;
    if (FindRecord(a, id, old, oldLength))
    {
        if (oldLength < size)
        {
            std::memset(old, 0, oldLength);
            return AddResult::TooShort;
        }
        if (data)
            std::memcpy(old, data, size);
        else
            std::memset(old, 0, size);
        std::memset(old + size, 0, oldLength - size);
        return AddResult::Replaced;
    }
    const size_t bottom = a.usable - 2 - static_cast<size_t>(length);
    const size_t need = size + 4;
    if (bottom < need || bottom - need < floor || static_cast<size_t>(length) + need > kMaxArea)
        return AddResult::NoRoom;
    uint8_t* at = a.base + bottom - need;
    if (data)
        std::memcpy(at, data, size);
    else
        std::memset(at, 0, size);
    Write16(at + size, id);
    Write16(at + size + 2, size);
    Write16(a.base + a.usable - 2, static_cast<size_t>(length) + need);
    return AddResult::Added;
}

} // namespace

struct GeneralAllocatorDebug::CallInfo
{
    uint32_t recordFlags = 0;
    const char* name = nullptr;
    const char* file = nullptr;
    int32_t line = 0;
    bool aligned = false;
    size_t alignment = 0;
    size_t offset = 0;
    bool zeroed = false;
};

// ---- Life ----------------------------------------------------------------------------------

GeneralAllocatorDebug::GeneralAllocatorDebug(void* coreAddress, size_t coreSize,
                                             bool releaseWhenEmpty, bool pageRounded,
                                             CoreReleaseFunction releaseFunction,
                                             void* releaseContext)
    : GeneralAllocator(DeferInit{})
{
    SetDebugDefaults();
    Init(coreAddress, coreSize, releaseWhenEmpty, pageRounded, releaseFunction, releaseContext);
    std::memset(m_statistics, 0, sizeof(m_statistics));
}

GeneralAllocatorDebug::~GeneralAllocatorDebug()
{
    if (m_initialized)
        Shutdown();
}

void GeneralAllocatorDebug::SetDebugDefaults()
{
    m_defaultRecordFlags = kDefaultRecordFlags;
    m_contextValue = 0;
    m_reentry = 0;
    m_guardRatio = 0.25f;
    m_guardMinimum = 8;
    m_guardMaximum = 10000;
    m_delayedPolicy = kDelayedFreeNone;
    m_delayedLimit = 0;
    m_queue.prevSize = 0;
    m_queue.sizeFlags = static_cast<uint32_t>(kMinChunk);
    m_queue.fd = m_queue.bk = &m_queue;
    m_queuedCount = 0;
    m_queuedBytes = 0;
    m_statisticsEnabled = false;
    m_serial = 0;
    m_metadataAllocator = nullptr;
    m_defaultLocation = kLocationInBlock;
    m_separateRecords = false;
    m_buckets = nullptr;
    m_resizing = false;
    m_bucketCount = 0;
    m_minimumBuckets = 4096;
    m_entryCount = 0;
}

bool GeneralAllocatorDebug::Init(void* coreAddress, size_t coreSize, bool releaseWhenEmpty,
                                 bool pageRounded, CoreReleaseFunction releaseFunction,
                                 void* releaseContext)
{
    const bool result = GeneralAllocator::Init(coreAddress, coreSize, releaseWhenEmpty, pageRounded,
                                               releaseFunction, releaseContext);
    m_debugInitialized = true;
    return result;
}

bool GeneralAllocatorDebug::Shutdown()
{
    Lock();
    ProcessQueue(true);
    Unlock();
    const bool result = GeneralAllocator::Shutdown();
    // Buffers served by this allocator went with its cores; another allocator gets its back.
    HashClear(m_metadataAllocator != nullptr);
    m_queue.fd = m_queue.bk = &m_queue;
    m_queuedCount = 0;
    m_queuedBytes = 0;
    m_debugInitialized = false;
    return result;
}

void* GeneralAllocatorDebug::AsInterface(uint32_t typeId)
{
    return typeId == kDebugTypeId ? this : GeneralAllocator::AsInterface(typeId);
}

// ---- Heap membership -----------------------------------------------------------------------

bool GeneralAllocatorDebug::InHeap(const void* address, size_t bytes)
{
    const uintptr_t at = Addr(address);
    if (at & 7)
        return false;
    size_t steps = 0;
    for (CoreBlock* core = m_cores.next; core != &m_cores && steps < kMaxSteps;
         core = core->next, ++steps)
    {
        if (at >= Addr(core->firstChunk) && at + bytes <= Addr(core) + core->committedSize)
            return true;
    }
    steps = 0;
    for (MappedTrailer* t = m_mapped.fd; t != &m_mapped && steps < kMaxSteps; t = t->fd, ++steps)
    {
        if (!Committed(t, kTrailer))
            return false;
        const uintptr_t chunk = Addr(t) - t->chunkSize;
        if (at >= chunk && at + bytes <= Addr(t) + kTrailer)
            return true;
    }
    return false;
}

bool GeneralAllocatorDebug::IsUserBlock(const Chunk* c) const
{
    if (c->sizeFlags & kIsInternal)
        return false;
    return (c->sizeFlags & kIsMapped) || (c != m_top && IsInUse(c));
}

GeneralAllocator::Chunk* GeneralAllocatorDebug::BlockOf(const void* pointer)
{
    if (!pointer || !InHeap(FromMem(pointer), kMinChunk))
        return nullptr;
    Chunk* c = FromMem(pointer);
    if (!GeneralAllocator::ValidateChunk(c) || !IsUserBlock(c))
        return nullptr;
    return c;
}

bool GeneralAllocatorDebug::PointerAcceptable(const void* pointer)
{
    Chunk* c = FromMem(pointer);
    if (m_separateRecords && m_reentry == 0 && !HashFind(pointer))
    {
        // Blocks of the allocator's own (internal) have no hash entry; anything else that is
        // unknown to the table is left alone.
        return InHeap(c, kMinChunk) && (c->sizeFlags & kIsInternal) &&
               GeneralAllocator::ValidateChunk(c) && ((c->sizeFlags & kIsMapped) || IsInUse(c));
    }
    if (!InHeap(c, kMinChunk))
    {
        ReportMisuse("GeneralAllocatorDebug: pointer is no block of this heap", pointer);
        return false;
    }
    if (!GeneralAllocator::ValidateChunk(c) || !((c->sizeFlags & kIsMapped) || IsInUse(c)) ||
        c == m_top)
    {
        ReportMisuse("GeneralAllocatorDebug: pointer is no block in use", pointer);
        return false;
    }
    if (c->sizeFlags & kQueued)
    {
        ReportMisuse("GeneralAllocatorDebug: block was already released", pointer);
        return false;
    }
    return true;
}

// ---- Reports -------------------------------------------------------------------------------

void GeneralAllocatorDebug::ReportFill(const char* message, const void* pointer)
{
    char text[kReportBytes];
    const int length = std::snprintf(text, sizeof(text), "%s\n", message);
    if (length < 0 || static_cast<size_t>(length) >= sizeof(text))
        return;
    DescribeBlock(pointer, text + length, sizeof(text) - static_cast<size_t>(length));
    ReportAssert(text);
}

void GeneralAllocatorDebug::ReportMisuse(const char* message, const void* pointer)
{
    char text[160];
    std::snprintf(text, sizeof(text), "%s (0x%012llx)", message,
                  static_cast<unsigned long long>(Addr(pointer)));
    ReportAssert(text);
}

size_t GeneralAllocatorDebug::LocationText(const char* file, int32_t line, const char* extra,
                                           char* buffer, size_t bufferSize)
{
    if (!buffer || !bufferSize)
        return 0;
    const char* name = file ? file : "";
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    const int written = extra ? std::snprintf(buffer, bufferSize, "%s, %d, %s", name, line, extra)
                              : std::snprintf(buffer, bufferSize, "%s, %d", name, line);
    if (written < 0)
    {
        buffer[0] = '\0';
        return 0;
    }
    return std::min(static_cast<size_t>(written), bufferSize - 1);
}

// ---- Settings ------------------------------------------------------------------------------

void GeneralAllocatorDebug::SetOption(int32_t option, int64_t value)
{
    if (option == kOptionStatistics)
    {
        Lock();
        m_statisticsEnabled = value != 0;
        Unlock();
        return;
    }
    if (option == kOptionSeparateRecords)
    {
        Lock();
        if (value)
            m_separateRecords = true;
        else if (m_defaultLocation != kLocationSeparate)
        {
            m_separateRecords = false;
            HashClear(true);
        }
        Unlock();
        return;
    }
    GeneralAllocator::SetOption(option, value);
}

bool GeneralAllocatorDebug::SetDefaultRecordLocation(int32_t location)
{
    if (location != kLocationInBlock && location != kLocationSeparate)
        return false;
    Lock();
    const bool ok = location == kLocationInBlock || m_separateRecords;
    if (ok)
        m_defaultLocation = location;
    Unlock();
    return ok;
}

void GeneralAllocatorDebug::SetDefaultRecordFlags(uint32_t flags)
{
    Lock();
    m_defaultRecordFlags = flags;
    if (m_fillGuard == 1 || m_guardRatio <= 0.0f || m_guardMaximum == 0)
        m_defaultRecordFlags &= ~kRecordFlagGuard;
    Unlock();
}

void GeneralAllocatorDebug::SetContextValue(uint32_t value)
{
    Lock();
    m_contextValue = value;
    Unlock();
}

bool GeneralAllocatorDebug::SetMetadataAllocator(GeneralAllocator* allocator)
{
    if (allocator == this)
        allocator = nullptr;
    Lock();
    const bool ok = allocator == m_metadataAllocator || (!m_buckets && m_entryCount == 0);
    if (ok)
        m_metadataAllocator = allocator;
    Unlock();
    return ok;
}

void GeneralAllocatorDebug::SetGuardSize(float ratio, size_t minimum, size_t maximum)
{
    Lock();
    if (!(ratio >= 0.0f))
        ratio = 0.0f; // also NaN
    m_guardRatio = std::min(ratio, 8.0f);
    m_guardMaximum = std::min(maximum, kMaxGuardSize);
    m_guardMinimum = std::min(minimum, m_guardMaximum);
    if (m_guardRatio == 0.0f || m_guardMaximum == 0)
        m_defaultRecordFlags &= ~kRecordFlagGuard;
    Unlock();
}

size_t GeneralAllocatorDebug::GuardSizeFor(size_t requestedSize)
{
    if (m_guardRatio <= 0.0f || m_guardMaximum == 0)
        return 0;
    const double wanted = static_cast<double>(m_guardRatio) * static_cast<double>(requestedSize);
    size_t size = wanted >= static_cast<double>(m_guardMaximum) ? m_guardMaximum
                                                                : static_cast<size_t>(wanted);
    size = std::max(size, m_guardMinimum);
    return std::min(size, m_guardMaximum);
}

void GeneralAllocatorDebug::SetFillValues(uint8_t freeFill, uint8_t delayedFreeFill,
                                          uint8_t newFill, uint8_t guardFill, uint8_t unusedFill)
{
    Lock();
    if (delayedFreeFill != m_fillDelayed)
    {
        if (delayedFreeFill == 1)
        {
            ProcessQueue(true);
            m_delayedPolicy = kDelayedFreeNone;
            m_delayedLimit = 0;
        }
        else
        {
            const size_t start = QueueFillStart();
            size_t steps = 0;
            for (Chunk* c = m_queue.fd; c != &m_queue && steps < kMaxSteps; c = c->fd, ++steps)
            {
                if (!QueueLinksSound(c))
                    break;
                const size_t plain = PlainBytes(c);
                if (plain > start)
                    std::memset(ToMem(c) + start, delayedFreeFill, plain - start);
            }
        }
        m_fillDelayed = delayedFreeFill;
    }
    if (guardFill != m_fillGuard)
    {
        m_fillGuard = guardFill;
        if (guardFill == 1)
            m_defaultRecordFlags &= ~kRecordFlagGuard;
        else
        {
            const size_t start = QueueFillStart();
            ForEachChunk(
                [&](CoreBlock*, Chunk* c)
                {
                    uint8_t* data;
                    size_t length;
                    if (!IsUserBlock(c) || !FindRecord(BlockArea(c), kRecordGuard, data, length))
                        return true;
                    uint8_t* end = data + length;
                    if (c->sizeFlags & kQueued)
                        data = std::max(data, ToMem(c) + start);
                    if (data < end)
                        std::memset(data, guardFill, static_cast<size_t>(end - data));
                    return true;
                });
        }
    }
    if (freeFill != m_fillFree)
    {
        m_fillFree = freeFill;
        ForEachChunk(
            [&](CoreBlock* core, Chunk* c)
            {
                if (core && !IsInUse(c) && SizeOf(c) > kMinChunk)
                    std::memset(reinterpret_cast<uint8_t*>(c) + kMinChunk, freeFill,
                                SizeOf(c) - kMinChunk);
                return true;
            });
    }
    m_fillNew = newFill;
    m_fillUnused = unusedFill;
    Unlock();
}

// ---- Allocation ----------------------------------------------------------------------------

size_t GeneralAllocatorDebug::RecordDataSize(uint16_t id, uint32_t recordFlags,
                                             uint32_t allocationFlags, const CallInfo& call)
{
    const bool enabled = (recordFlags & (1u << id)) != 0;
    switch (id)
    {
    case kRecordOwner:
        return enabled ? sizeof(void*) : 0;
    case kRecordSize:
    case kRecordMark:
    case kRecordTime:
    case kRecordSlack:
    case kRecordContext:
        return enabled ? 4 : 0;
    case kRecordFlags:
        return enabled && allocationFlags ? 4 : 0;
    case kRecordAlignment:
        return enabled && call.aligned && call.alignment ? (call.offset ? 8 : 4) : 0;
    case kRecordName:
        return call.name ? std::min(std::strlen(call.name) + 1, kMaxNameBytes) : 0;
    case kRecordLocation:
        return call.file ? sizeof(const char*) + 4 : 0;
    case kRecordSerial:
        return enabled ? 8 : 0;
    default:
        return 0;
    }
}

const uint16_t GeneralAllocatorDebug::s_recordOrder[kRecordOrderCount] = {
    kRecordOwner, kRecordSize,   kRecordFlags, kRecordAlignment, kRecordName,   kRecordLocation,
    kRecordMark,  kRecordSerial, kRecordTime,  kRecordSlack,     kRecordContext};

GeneralAllocator::Chunk* GeneralAllocatorDebug::AllocateRaw(size_t size, uint32_t flags,
                                                            const CallInfo& call)
{
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        Chunk* c = call.aligned ? AllocateAlignedChunk(size, call.alignment, call.offset, flags)
                                : AllocateChunk(size, flags, true);
        if (c)
        {
            if (flags & kFlagInternal)
                c->sizeFlags |= kIsInternal;
            if (call.zeroed && !(c->sizeFlags & kIsMapped))
                std::memset(ToMem(c), 0, Usable(c));
            return c;
        }
        if (m_queuedCount == 0)
            return nullptr;
        ProcessQueue(true); // queued blocks may free enough
    }
    return nullptr;
}

void* GeneralAllocatorDebug::AllocateBlock(size_t n, uint32_t flags, const CallInfo& call)
{
    if (n > kMaxRequest)
        return nullptr;
    Lock();
    const bool internal = (flags & kFlagInternal) != 0;
    const uint32_t recordFlags = internal ? 0 : (m_defaultRecordFlags | call.recordFlags);
    const bool separate = m_separateRecords && m_defaultLocation == kLocationSeparate;
    size_t inBlock = 2;
    size_t separateBytes = 2;
    if (internal)
        inBlock += 2;
    else
    {
        for (uint16_t id : s_recordOrder)
            if (const size_t size = RecordDataSize(id, recordFlags, flags, call))
                (separate ? separateBytes : inBlock) += size + 4;
    }
    const size_t guard = (recordFlags & kRecordFlagGuard) && m_fillGuard != 1 ? GuardSizeFor(n) : 0;
    if (guard)
        inBlock += guard + 4;
    if (inBlock > kMaxRequest - n || separateBytes > kMaxArea - 2)
    {
        Unlock();
        return nullptr;
    }
    Chunk* c = AllocateRaw(n + inBlock, flags, call);
    if (!c)
    {
        Unlock();
        return nullptr;
    }
    uint8_t* user = ToMem(c);
    const size_t usable = Usable(c);
    if (!call.zeroed && m_fillNew != 1)
        std::memset(user, m_fillNew, usable);
    Write16(user + usable - 2, 0);
    if (m_separateRecords && !internal)
    {
        uint8_t* buffer = NewSeparateBuffer(separateBytes);
        if (!buffer || !HashInsert(user, buffer))
        {
            if (buffer)
                MetaFree(buffer);
            ReleaseChunk(c);
            Unlock();
            return nullptr;
        }
    }
    ++m_serial;
    if (!internal)
    {
        const Area area = BlockArea(c);
        HashEntry* entry = separate ? HashFind(user) : nullptr;
        for (uint16_t id : s_recordOrder)
        {
            const size_t size = RecordDataSize(id, recordFlags, flags, call);
            if (!size)
                continue;
            uint8_t data[kMaxNameBytes];
            RecordData(id, c, n, flags, call, data, size);
            if (entry)
                AddSeparateRecord(entry, id, data, size);
            else
                AddRecord(area, n, id, data, size);
        }
        if (guard)
            AddGuard(c, n, guard);
    }
    Count(c, true);
    Unlock();
    return user;
}

void GeneralAllocatorDebug::RecordData(uint16_t id, const Chunk* c, size_t n, uint32_t flags,
                                       const CallInfo& call, uint8_t* out, size_t size)
{
    switch (id)
    {
    case kRecordOwner:
    {
        const GeneralAllocator* self = this;
        std::memcpy(out, &self, sizeof(self));
        break;
    }
    case kRecordSize:
        Write32(out, static_cast<uint32_t>(n));
        break;
    case kRecordFlags:
        Write32(out, flags);
        break;
    case kRecordAlignment:
        Write32(out, static_cast<uint32_t>(call.alignment));
        if (size >= 8)
            Write32(out + 4, static_cast<uint32_t>(call.offset));
        break;
    case kRecordName:
        std::memcpy(out, call.name, size - 1);
        out[size - 1] = 0;
        break;
    case kRecordLocation:
        std::memcpy(out, &call.file, sizeof(call.file));
        Write32(out + sizeof(call.file), static_cast<uint32_t>(call.line));
        break;
    case kRecordMark:
        Write32(out, 0);
        break;
    case kRecordSerial:
        std::memcpy(out, &m_serial, sizeof(m_serial));
        break;
    case kRecordTime:
        Write32(out, NowSeconds());
        break;
    case kRecordSlack:
    {
        size_t slack = SizeOf(c) - std::min(SizeOf(c), n);
        if (c->sizeFlags & kIsMapped)
            slack = slack >= 4 ? slack - 4 : 0;
        Write32(out, static_cast<uint32_t>(slack));
        break;
    }
    case kRecordContext:
        Write32(out, m_contextValue);
        break;
    default:
        std::memset(out, 0, size);
        break;
    }
}

// The guard is the last (lowest) record: its data is the guard fill, and the bytes between the
// end of the request and the records join it, so every byte past the request is checked.
void GeneralAllocatorDebug::AddGuard(Chunk* c, size_t n, size_t guardSize)
{
    const Area area = BlockArea(c);
    if (AddRecord(area, n, kRecordGuard, nullptr, guardSize) == AddResult::Bad)
        return;
    uint8_t* data;
    size_t length;
    if (!FindRecord(area, kRecordGuard, data, length))
        return;
    std::memset(data, m_fillGuard, length);
    uint8_t* requestEnd = area.base + n;
    if (data <= requestEnd)
        return;
    const size_t gap = static_cast<size_t>(data - requestEnd);
    const size_t areaLength = Read16(area.base + area.usable - 2);
    if (gap > 32767 || length + gap > kMaxArea || areaLength + gap > kMaxArea)
        return;
    std::memset(requestEnd, m_fillGuard, gap);
    Write16(data + length + 2, length + gap);
    Write16(area.base + area.usable - 2, areaLength + gap);
}

void* GeneralAllocatorDebug::Allocate(size_t size, uint32_t flags)
{
    return AllocateBlock(size, flags, CallInfo{});
}

void* GeneralAllocatorDebug::AllocateAligned(size_t size, size_t alignment, size_t alignmentOffset,
                                             uint32_t flags)
{
    return AllocateBlock(
        size, flags, CallInfo{.aligned = true, .alignment = alignment, .offset = alignmentOffset});
}

void* GeneralAllocatorDebug::AllocateZeroed(size_t count, size_t size, uint32_t flags)
{
    if (size && count > kMaxRequest / size)
        return nullptr;
    return AllocateBlock(count * size, flags, CallInfo{.zeroed = true});
}

void* GeneralAllocatorDebug::Reallocate(void* pointer, size_t size, uint32_t flags)
{
    return ReallocateBlock(pointer, size, flags, CallInfo{});
}

void* GeneralAllocatorDebug::AllocateDebug(size_t size, uint32_t flags, uint32_t recordFlags,
                                           const char* name, const char* file, int32_t line)
{
    return AllocateBlock(
        size, flags,
        CallInfo{.recordFlags = recordFlags, .name = name, .file = file, .line = line});
}

void* GeneralAllocatorDebug::AllocateAlignedDebug(size_t size, size_t alignment,
                                                  size_t alignmentOffset, uint32_t flags,
                                                  uint32_t recordFlags, const char* name,
                                                  const char* file, int32_t line)
{
    return AllocateBlock(size, flags,
                         CallInfo{.recordFlags = recordFlags,
                                  .name = name,
                                  .file = file,
                                  .line = line,
                                  .aligned = true,
                                  .alignment = alignment,
                                  .offset = alignmentOffset});
}

void* GeneralAllocatorDebug::AllocateZeroedDebug(size_t count, size_t size, uint32_t flags,
                                                 uint32_t recordFlags, const char* name,
                                                 const char* file, int32_t line)
{
    if (size && count > kMaxRequest / size)
        return nullptr;
    return AllocateBlock(
        count * size, flags,
        CallInfo{
            .recordFlags = recordFlags, .name = name, .file = file, .line = line, .zeroed = true});
}

void* GeneralAllocatorDebug::ReallocateDebug(void* pointer, size_t size, uint32_t flags,
                                             uint32_t recordFlags, const char* name,
                                             const char* file, int32_t line)
{
    return ReallocateBlock(
        pointer, size, flags,
        CallInfo{.recordFlags = recordFlags, .name = name, .file = file, .line = line});
}

// ---- Reallocation --------------------------------------------------------------------------

void* GeneralAllocatorDebug::ReallocateBlock(void* pointer, size_t n, uint32_t flags,
                                             const CallInfo& call)
{
    if (!pointer)
        return AllocateBlock(n, flags, call);
    if (n > kMaxRequest)
        return nullptr;
    Lock();
    if (!PointerAcceptable(pointer))
    {
        Unlock();
        return nullptr;
    }
    Chunk* c = FromMem(pointer);
    const bool internal = (c->sizeFlags & kIsInternal) != 0;
    if (!internal)
        CheckGuard(c, false);
    const size_t usable = Usable(c);
    const Area area = BlockArea(c);
    int64_t areaLength = AreaLength(area);
    if (areaLength < 0)
        areaLength = 0; // unreadable records are dropped
    const size_t saved = static_cast<size_t>(areaLength);

    // Keep the records while the block moves.
    uint8_t local[kLocalSaveBytes];
    uint8_t* save = local;
    Chunk* saveChunk = nullptr;
    if (saved > sizeof(local))
    {
        saveChunk = AllocateChunk(saved, kFlagInternal, true);
        if (!saveChunk)
        {
            Unlock();
            return nullptr;
        }
        save = ToMem(saveChunk);
    }
    std::memcpy(save, area.base + usable - 2 - saved, saved);

    // Walk the copy from its end: the first record written sits nearest the end.
    size_t oldRequest = usable - 2 - saved;
    bool hadGuard = false;
    size_t kept = 0;
    {
        size_t position = saved;
        while (position >= 4)
        {
            const size_t len = Read16(save + position - 2);
            const uint16_t id = Read16(save + position - 4);
            const size_t start = position - 4 - len;
            if (id == kRecordGuard)
            {
                hadGuard = true;
                oldRequest = std::min(oldRequest, usable - 2 - saved + start);
            }
            else
                kept += len + 4;
            if (id == kRecordSize && len >= 4)
                oldRequest = std::min<size_t>(Read32(save + start), usable);
            position = start;
        }
    }
    const size_t guard = hadGuard && (m_defaultRecordFlags & kRecordFlagGuard) && m_fillGuard != 1
                             ? GuardSizeFor(n)
                             : 0;
    const size_t inBlock = 2 + kept + (guard ? guard + 4 : 0) + (internal ? 2 : 0);
    const Figures before = FiguresOf(c);
    const uint32_t moveFlags = (flags & ~kFlagInternal) | (internal ? kFlagInternal : 0u);
    Chunk* moved = nullptr;
    if (inBlock <= kMaxRequest - n)
    {
        moved = ReallocateChunk(c, n + inBlock, moveFlags);
        if (!moved && m_queuedCount)
        {
            ProcessQueue(true);
            moved = ReallocateChunk(c, n + inBlock, moveFlags);
        }
    }
    if (!moved)
    {
        if (saveChunk)
            ReleaseChunk(saveChunk);
        Unlock();
        return nullptr;
    }
    if (internal)
        moved->sizeFlags |= kIsInternal;
    uint8_t* user = ToMem(moved);
    const size_t newUsable = Usable(moved);
    const size_t keep = std::min(oldRequest, n);
    if (m_fillNew != 1 && newUsable > keep)
        std::memset(user + keep, m_fillNew, newUsable - keep);
    Write16(user + newUsable - 2, 0);
    const Area newArea = BlockArea(moved);
    {
        // Rewrite in the original order: the first record written sits nearest the end.
        size_t position = saved;
        while (position >= 4)
        {
            const size_t len = Read16(save + position - 2);
            const uint16_t id = Read16(save + position - 4);
            const size_t start = position - 4 - len;
            position = start;
            if (id == kRecordGuard)
                continue;
            uint8_t* data = save + start;
            if ((id == kRecordSize || id == kRecordSlack) && len >= 4)
                RecordData(id, moved, n, flags, call, data, 4);
            AddRecord(newArea, n, id, data, len);
        }
    }
    if (guard)
        AddGuard(moved, n, guard);
    if (saveChunk)
        ReleaseChunk(saveChunk);
    if (m_separateRecords && user != pointer)
    {
        if (HashEntry* entry = HashRemove(pointer))
        {
            entry->user = user;
            HashLink(entry);
        }
    }
    if (HashEntry* entry = m_separateRecords ? HashFind(user) : nullptr)
    {
        uint8_t* data;
        size_t length;
        if (FindRecord(BufferArea(entry->buffer), kRecordSize, data, length) && length >= 4)
            Write32(data, static_cast<uint32_t>(n));
    }
    Apply(before, false);
    ++m_serial;
    Count(moved, true);
    Unlock();
    return user;
}

// ---- Several blocks at once ----------------------------------------------------------------

void** GeneralAllocatorDebug::AllocateMultiple(size_t count, const size_t* sizes, bool sameSize,
                                               void** pointerArray, uint32_t flags)
{
    if (count == 0)
        return pointerArray ? pointerArray : static_cast<void**>(Allocate(0, flags));
    if (!sizes || count > kMaxRequest / kMinChunk)
        return nullptr;
    Lock();
    // Every block gets room for an empty record area.
    size_t one = 0;
    Chunk* sizesChunk = nullptr;
    const size_t* adjusted = &one;
    if (sameSize)
    {
        if (sizes[0] > kMaxRequest - 2)
        {
            Unlock();
            return nullptr;
        }
        one = sizes[0] + 2;
    }
    else
    {
        sizesChunk = AllocateChunk(count * sizeof(size_t), kFlagInternal, true);
        if (!sizesChunk)
        {
            Unlock();
            return nullptr;
        }
        auto* table = reinterpret_cast<size_t*>(ToMem(sizesChunk));
        for (size_t i = 0; i < count; ++i)
            table[i] = sizes[i] > kMaxRequest - 2 ? kMaxRequest + 1 : sizes[i] + 2;
        adjusted = table;
    }
    void** array =
        GeneralAllocator::AllocateMultiple(count, adjusted, sameSize, pointerArray, flags);
    if (!array && m_queuedCount)
    {
        ProcessQueue(true);
        array = GeneralAllocator::AllocateMultiple(count, adjusted, sameSize, pointerArray, flags);
    }
    if (sizesChunk)
        ReleaseChunk(sizesChunk);
    if (!array)
    {
        Unlock();
        return nullptr;
    }
    Chunk* arrayChunk = pointerArray ? nullptr : FromMem(array);
    const size_t total = count + (arrayChunk ? 1 : 0);
    size_t prepared = 0;
    bool failed = false;
    for (; prepared < total; ++prepared)
    {
        Chunk* c = prepared < count ? FromMem(array[prepared]) : arrayChunk;
        uint8_t* user = ToMem(c);
        const size_t usable = Usable(c);
        if (c != arrayChunk && m_fillNew != 1)
            std::memset(user, m_fillNew, usable);
        Write16(user + usable - 2, 0);
        if (m_separateRecords)
        {
            uint8_t* buffer = NewSeparateBuffer(2);
            if (!buffer || !HashInsert(user, buffer))
            {
                if (buffer)
                    MetaFree(buffer);
                failed = true;
                break;
            }
        }
    }
    if (failed)
    {
        // Undo: every block (and the carved array) goes back.
        for (size_t i = total; i-- > 0;)
        {
            Chunk* c = i < count ? FromMem(array[i]) : arrayChunk;
            if (i < prepared)
                RemoveSeparate(ToMem(c));
            if (c != arrayChunk)
                ReleaseChunk(c);
        }
        if (arrayChunk)
            ReleaseChunk(arrayChunk);
        Unlock();
        return nullptr;
    }
    for (size_t i = 0; i < total; ++i)
    {
        ++m_serial;
        Count(i < count ? FromMem(array[i]) : arrayChunk, true);
    }
    Unlock();
    return array;
}

// ---- Release and the delayed-free queue ----------------------------------------------------

size_t GeneralAllocatorDebug::QueueFillStart() const
{
    return kQueueLinkBytes + (m_delayedPolicy == kDelayedFreeTime ? kQueueStampBytes : 0);
}

size_t GeneralAllocatorDebug::PlainBytes(const Chunk* c) const
{
    const Area area = BlockArea(c);
    const int64_t length = AreaLength(area);
    const size_t records = length < 0 ? 2 : static_cast<size_t>(length) + 2;
    return area.usable > records ? area.usable - records : 0;
}

bool GeneralAllocatorDebug::QueueLinksSound(const Chunk* c)
{
    auto linkOk = [&](Chunk* link)
    { return link == &m_queue || (InHeap(link, kMinChunk) && (link->sizeFlags & kQueued)); };
    return linkOk(c->fd) && linkOk(c->bk) && c->fd->bk == c && c->bk->fd == c;
}

void GeneralAllocatorDebug::DropQueue()
{
    ReportAssert("GeneralAllocatorDebug: delayed-free queue links were overwritten; the queued "
                 "blocks are kept");
    m_queue.fd = m_queue.bk = &m_queue;
    m_queuedCount = 0;
    m_queuedBytes = 0;
}

void GeneralAllocatorDebug::QueueBlock(Chunk* c)
{
    uint8_t* user = ToMem(c);
    const size_t start = QueueFillStart();
    const size_t plain = PlainBytes(c);
    c->sizeFlags |= kQueued;
    if (plain > start && m_fillDelayed != 1)
        std::memset(user + start, m_fillDelayed, plain - start);
    if (m_delayedPolicy == kDelayedFreeTime)
        Write32(user + kQueueLinkBytes, NowSeconds());
    // The newest block sits at the front (m_queue.fd).
    c->bk = &m_queue;
    c->fd = m_queue.fd;
    m_queue.fd->bk = c;
    m_queue.fd = c;
    ++m_queuedCount;
    m_queuedBytes += Usable(c);
}

void GeneralAllocatorDebug::ReleaseQueued(Chunk* c)
{
    c->fd->bk = c->bk;
    c->bk->fd = c->fd;
    --m_queuedCount;
    m_queuedBytes -= std::min(m_queuedBytes, Usable(c));
    CheckGuard(c, false);
    CheckDelayedFill(c, true);
    c->sizeFlags &= ~kQueued;
    ReleaseNow(c);
}

void GeneralAllocatorDebug::ProcessQueue(bool flush)
{
    if (m_queue.fd == &m_queue)
        return;
    ++m_reentry;
    auto releaseFront = [&]() -> bool
    {
        Chunk* c = m_queue.fd;
        if (!QueueLinksSound(c))
        {
            DropQueue();
            return false;
        }
        ReleaseQueued(c);
        return true;
    };
    if (flush || m_delayedPolicy == kDelayedFreeNone)
    {
        while (m_queue.fd != &m_queue && releaseFront())
        {
        }
    }
    else if (m_delayedPolicy == kDelayedFreeCount)
    {
        while (m_queuedCount > m_delayedLimit && m_queue.fd != &m_queue && releaseFront())
        {
        }
    }
    else if (m_delayedPolicy == kDelayedFreeBytes)
    {
        while (m_queuedBytes > m_delayedLimit && m_queue.fd != &m_queue && releaseFront())
        {
        }
    }
    else
    {
        // Time: from the oldest (back) toward the newest, every block queued at least `limit`
        // seconds ago goes.
        const uint32_t now = NowSeconds();
        size_t steps = 0;
        for (Chunk* c = m_queue.bk; c != &m_queue && steps < kMaxSteps; ++steps)
        {
            if (!QueueLinksSound(c))
            {
                DropQueue();
                break;
            }
            Chunk* newer = c->bk;
            const uint32_t stamp = Read32(ToMem(c) + kQueueLinkBytes);
            if (static_cast<uint64_t>(static_cast<uint32_t>(now - stamp)) >= m_delayedLimit)
                ReleaseQueued(c);
            c = newer;
        }
    }
    --m_reentry;
}

void GeneralAllocatorDebug::ReleaseNow(Chunk* c)
{
    Count(c, false);
    if (!(c->sizeFlags & kIsMapped) && SizeOf(c) > kMinChunk)
        std::memset(reinterpret_cast<uint8_t*>(c) + kMinChunk, m_fillFree, SizeOf(c) - kMinChunk);
    ReleaseChunk(c);
}

void GeneralAllocatorDebug::Release(void* pointer)
{
    if (!pointer)
        return;
    Lock();
    if (!PointerAcceptable(pointer))
    {
        Unlock();
        return;
    }
    Chunk* c = FromMem(pointer);
    if (c->sizeFlags & kIsInternal)
    {
        ReleaseNow(c);
        Unlock();
        return;
    }
    ProcessQueue(false);
    CheckGuard(c, false);
    RemoveSeparate(pointer);
    if (m_delayedPolicy != kDelayedFreeNone && PlainBytes(c) >= QueueFillStart())
        QueueBlock(c);
    else
        ReleaseNow(c);
    Unlock();
}

void GeneralAllocatorDebug::SetDelayedFreePolicyLocked(int32_t policy, uint64_t limit)
{
    if (policy != m_delayedPolicy || limit != m_delayedLimit)
    {
        ProcessQueue(true);
        m_delayedPolicy = policy;
        m_delayedLimit = limit;
    }
}

bool GeneralAllocatorDebug::SetDelayedFreePolicy(int32_t policy, uint64_t limit)
{
    if (policy < kDelayedFreeNone || policy > kDelayedFreeTime)
        return false;
    Lock();
    const bool ok = policy == kDelayedFreeNone || m_fillDelayed != 1;
    if (ok)
        SetDelayedFreePolicyLocked(policy, limit);
    Unlock();
    return ok;
}

void GeneralAllocatorDebug::FlushDelayedFrees()
{
    Lock();
    ProcessQueue(true);
    Unlock();
}

size_t GeneralAllocatorDebug::DelayedFreeCount()
{
    Lock();
    const size_t count = m_queuedCount;
    Unlock();
    return count;
}

size_t GeneralAllocatorDebug::DelayedFreeBytes()
{
    Lock();
    const size_t bytes = m_queuedBytes;
    Unlock();
    return bytes;
}

bool GeneralAllocatorDebug::IsDelayedFree(const void* pointer)
{
    Lock();
    bool found = false;
    size_t steps = 0;
    for (Chunk* c = m_queue.fd; c != &m_queue && steps < kMaxSteps; c = c->fd, ++steps)
    {
        if (!QueueLinksSound(c))
            break;
        if (ToMem(c) == pointer)
        {
            found = true;
            break;
        }
    }
    Unlock();
    return found;
}

// ---- Statistics ----------------------------------------------------------------------------

GeneralAllocatorDebug::Figures GeneralAllocatorDebug::FiguresOf(const Chunk* c) const
{
    Figures f{};
    const size_t gap = (c->sizeFlags & kIsMapped) ? c->prevSize : 0;
    f.total = SizeOf(c) + gap;
    f.header = kHeader + gap;
    const int64_t length = AreaLength(BlockArea(c));
    f.records = length < 0 ? 0 : static_cast<uint64_t>(length) + 2;
    f.records = std::min<uint64_t>(f.records, f.total - f.header);
    f.user = f.total - f.header - f.records;
    return f;
}

void GeneralAllocatorDebug::Apply(const Figures& f, bool allocation)
{
    if (!m_statisticsEnabled)
        return;
    auto less = [](uint64_t& value, uint64_t amount) { value -= std::min(value, amount); };
    Statistics& chunks = m_statistics[kStatisticsChunks];
    const uint64_t parts[3] = {f.header, f.records, f.user};
    if (allocation)
    {
        ++chunks.currentBlocks;
        ++chunks.allocations;
        chunks.peakBlocks = std::max(chunks.peakBlocks, chunks.currentBlocks);
        chunks.currentBytes += f.total;
        chunks.bytesAllocated += f.total;
        chunks.peakBytes = std::max(chunks.peakBytes, chunks.currentBytes);
        for (int i = 0; i < 3; ++i)
        {
            m_statistics[i + 1].currentBytes += parts[i];
            m_statistics[i + 1].bytesAllocated += parts[i];
        }
    }
    else
    {
        less(chunks.currentBlocks, 1);
        ++chunks.releases;
        less(chunks.currentBytes, f.total);
        chunks.bytesReleased += f.total;
        for (int i = 0; i < 3; ++i)
        {
            less(m_statistics[i + 1].currentBytes, parts[i]);
            m_statistics[i + 1].bytesReleased += parts[i];
        }
    }
}

void GeneralAllocatorDebug::Count(const Chunk* c, bool allocation)
{
    if (m_statisticsEnabled)
        Apply(FiguresOf(c), allocation);
}

const GeneralAllocatorDebug::Statistics* GeneralAllocatorDebug::GetStatistics(int32_t index)
{
    if (index < 0 || index > 3)
        return nullptr;
    Lock();
    if (index > 0)
    {
        const Statistics& chunks = m_statistics[kStatisticsChunks];
        Statistics& s = m_statistics[index];
        s.currentBlocks = chunks.currentBlocks;
        s.allocations = chunks.allocations;
        s.peakBlocks = chunks.peakBlocks;
        s.releases = chunks.releases;
    }
    const Statistics* result = &m_statistics[index];
    Unlock();
    return result;
}

bool GeneralAllocatorDebug::GetStatistics(int32_t index, Statistics& out)
{
    Lock();
    const Statistics* s = GetStatistics(index);
    if (s)
        out = *s;
    Unlock();
    return s != nullptr;
}

uint64_t GeneralAllocatorDebug::GetAllocationSerial()
{
    Lock();
    const uint64_t serial = m_serial;
    Unlock();
    return serial;
}

// ---- Separate buffers and the hash table ---------------------------------------------------

void* GeneralAllocatorDebug::MetaAllocate(size_t size)
{
    if (m_metadataAllocator)
        return m_metadataAllocator->Allocate(size, kFlagInternal);
    Chunk* c = AllocateChunk(size, kFlagInternal, true);
    if (!c)
        return nullptr;
    c->sizeFlags |= kIsInternal;
    return ToMem(c);
}

void GeneralAllocatorDebug::MetaFree(void* pointer)
{
    if (!pointer)
        return;
    if (m_metadataAllocator)
        m_metadataAllocator->Release(pointer);
    else
        ReleaseChunk(FromMem(pointer));
}

size_t GeneralAllocatorDebug::BucketOf(const void* user) const
{
    return (Addr(user) / 8) % m_bucketCount;
}

GeneralAllocatorDebug::HashEntry* GeneralAllocatorDebug::HashFind(const void* user)
{
    if (!m_buckets)
        return nullptr;
    for (HashEntry* e = m_buckets[BucketOf(user)]; e; e = e->next)
        if (e->user == user)
            return e;
    return nullptr;
}

void GeneralAllocatorDebug::HashLink(HashEntry* entry)
{
    HashEntry*& head = m_buckets[BucketOf(entry->user)];
    entry->next = head;
    head = entry;
    ++m_entryCount;
}

bool GeneralAllocatorDebug::HashInsert(const void* user, uint8_t* buffer)
{
    if (!m_buckets)
    {
        auto* buckets =
            static_cast<HashEntry**>(MetaAllocate(m_minimumBuckets * sizeof(HashEntry*)));
        if (!buckets)
            return false;
        std::memset(buckets, 0, m_minimumBuckets * sizeof(HashEntry*));
        m_buckets = buckets;
        m_bucketCount = m_minimumBuckets;
    }
    auto* entry = static_cast<HashEntry*>(MetaAllocate(sizeof(HashEntry)));
    if (!entry)
        return false;
    entry->user = user;
    entry->buffer = buffer;
    HashLink(entry);
    if (!m_resizing && 4 * m_entryCount + 4 >= 2 * m_bucketCount)
        HashGrow(); // a table that cannot grow keeps working, only slower
    return true;
}

bool GeneralAllocatorDebug::HashGrow()
{
    m_resizing = true;
    const size_t count = std::max(2 * m_bucketCount + 1, m_minimumBuckets);
    auto* buckets = static_cast<HashEntry**>(MetaAllocate(count * sizeof(HashEntry*)));
    if (!buckets)
    {
        m_resizing = false;
        return false;
    }
    std::memset(buckets, 0, count * sizeof(HashEntry*));
    HashEntry** old = m_buckets;
    const size_t oldCount = m_bucketCount;
    m_buckets = buckets;
    m_bucketCount = count;
    m_entryCount = 0;
    for (size_t i = 0; i < oldCount; ++i)
        for (HashEntry* e = old[i]; e;)
        {
            HashEntry* next = e->next;
            HashLink(e);
            e = next;
        }
    MetaFree(old);
    m_resizing = false;
    return true;
}

GeneralAllocatorDebug::HashEntry* GeneralAllocatorDebug::HashRemove(const void* user)
{
    if (!m_buckets)
        return nullptr;
    for (HashEntry** link = &m_buckets[BucketOf(user)]; *link; link = &(*link)->next)
        if ((*link)->user == user)
        {
            HashEntry* e = *link;
            *link = e->next;
            e->next = nullptr;
            --m_entryCount;
            return e;
        }
    return nullptr;
}

void GeneralAllocatorDebug::HashClear(bool freeMemory)
{
    if (m_buckets && freeMemory)
    {
        for (size_t i = 0; i < m_bucketCount; ++i)
            for (HashEntry* e = m_buckets[i]; e;)
            {
                HashEntry* next = e->next;
                MetaFree(e->buffer);
                MetaFree(e);
                e = next;
            }
        MetaFree(m_buckets);
    }
    m_buckets = nullptr;
    m_bucketCount = 0;
    m_entryCount = 0;
}

uint8_t* GeneralAllocatorDebug::NewSeparateBuffer(size_t areaBytes)
{
    const size_t total = 2 + std::max<size_t>(areaBytes, 2);
    if (total > kMaxArea)
        return nullptr;
    auto* buffer = static_cast<uint8_t*>(MetaAllocate(total));
    if (!buffer)
        return nullptr;
    Write16(buffer, total);
    Write16(buffer + total - 2, 0);
    return buffer;
}

void GeneralAllocatorDebug::RemoveSeparate(const void* user)
{
    if (HashEntry* e = HashRemove(user))
    {
        MetaFree(e->buffer);
        MetaFree(e);
    }
}

bool GeneralAllocatorDebug::AddSeparateRecord(HashEntry* entry, uint16_t id, const void* data,
                                              size_t size)
{
    Area area = BufferArea(entry->buffer);
    AddResult result = AddRecord(area, 0, id, data, size);
    if (result != AddResult::NoRoom)
        return result == AddResult::Added || result == AddResult::Replaced;
    // Grow: copy the area to the end of a larger buffer.
    const size_t used = static_cast<size_t>(AreaLength(area)) + 2;
    const size_t total = 2 + used + size + 4;
    if (total > kMaxArea)
        return false;
    auto* buffer = static_cast<uint8_t*>(MetaAllocate(total));
    if (!buffer)
        return false;
    Write16(buffer, total);
    std::memcpy(buffer + total - used, area.base + area.usable - used, used);
    MetaFree(entry->buffer);
    entry->buffer = buffer;
    result = AddRecord(BufferArea(buffer), 0, id, data, size);
    return result == AddResult::Added;
}

// ---- Records -------------------------------------------------------------------------------

bool GeneralAllocatorDebug::FindAnyRecord(const Chunk* c, uint16_t id, int32_t location,
                                          uint8_t*& data, size_t& length)
{
    if (location != kLocationSeparate && FindRecord(BlockArea(c), id, data, length))
        return true;
    if (location == kLocationInBlock || !m_separateRecords)
        return false;
    HashEntry* entry = HashFind(ToMem(c));
    return entry && FindRecord(BufferArea(entry->buffer), id, data, length);
}

size_t GeneralAllocatorDebug::ReadDebugRecord(const void* pointer, uint16_t id, void* buffer,
                                              size_t bufferSize, int32_t location,
                                              const void** dataAddress)
{
    if (dataAddress)
        *dataAddress = nullptr;
    Lock();
    size_t length = 0;
    uint8_t* data = nullptr;
    if (Chunk* c = BlockOf(pointer))
    {
        if (FindAnyRecord(c, id, location, data, length))
        {
            if (buffer)
                std::memcpy(buffer, data, std::min(length, bufferSize));
            if (dataAddress)
                *dataAddress = data;
        }
        else
            length = 0;
    }
    Unlock();
    return length;
}

bool GeneralAllocatorDebug::WriteDebugRecord(const void* pointer, uint16_t id, const void* data,
                                             size_t size, int32_t location)
{
    if (id == 0 || size > kMaxArea - 6 || (!data && size))
        return false;
    Lock();
    bool ok = false;
    if (Chunk* c = BlockOf(pointer))
    {
        if (location == kLocationAny)
            location = m_defaultLocation;
        if (id == kRecordGuard)
            location = kLocationInBlock;
        if (location == kLocationSeparate)
        {
            HashEntry* entry = m_separateRecords ? HashFind(pointer) : nullptr;
            ok = entry && AddSeparateRecord(entry, id, data, size);
        }
        else
        {
            // The requested bytes are known from record 2, or end where the guard starts.
            const Area area = BlockArea(c);
            size_t floor = 0;
            uint8_t* found;
            size_t length;
            if (FindRecord(area, kRecordSize, found, length) && length >= 4)
                floor = std::min<size_t>(Read32(found), area.usable);
            else if (FindRecord(area, kRecordGuard, found, length))
                floor = static_cast<size_t>(found - area.base);
            if (c->sizeFlags & kQueued)
                floor = std::max(floor, QueueFillStart());
            const AddResult result = AddRecord(area, floor, id, data, size);
            ok = result == AddResult::Added || result == AddResult::Replaced;
        }
    }
    Unlock();
    return ok;
}

size_t GeneralAllocatorDebug::DebugRecordBytes(const void* pointer, int32_t location)
{
    Lock();
    size_t bytes = 0;
    if (Chunk* c = BlockOf(pointer))
    {
        if (location != kLocationSeparate)
        {
            const int64_t length = AreaLength(BlockArea(c));
            bytes += length < 0 ? 0 : static_cast<size_t>(length) + 2;
        }
        if (location != kLocationInBlock && m_separateRecords)
            if (HashEntry* entry = HashFind(pointer))
            {
                const int64_t length = AreaLength(BufferArea(entry->buffer));
                bytes += length < 0 ? 0 : static_cast<size_t>(length) + 2;
            }
    }
    Unlock();
    return bytes;
}

// ---- Checks --------------------------------------------------------------------------------

bool GeneralAllocatorDebug::CheckGuard(const Chunk* c, bool force)
{
    if (!force && !(m_defaultRecordFlags & kRecordFlagGuard))
        return true;
    if (m_fillGuard == 1)
        return true;
    const Area area = BlockArea(c);
    uint8_t* data = nullptr;
    size_t length = 0;
    if (AreaLength(area) < 0)
    {
        ReportFill("GeneralAllocatorDebug::VerifyGuardFill failure.", ToMem(c));
        return false;
    }
    if (!FindRecord(area, kRecordGuard, data, length))
        return true;
    uint8_t* end = data + length;
    if (c->sizeFlags & kQueued)
        data = std::max(data, area.base + QueueFillStart());
    if (data >= end)
        return true;
    const size_t checked = std::min(static_cast<size_t>(end - data), kGuardCheckBytes);
    if (AllBytes(data, checked, m_fillGuard))
        return true;
    ReportFill("GeneralAllocatorDebug::VerifyGuardFill failure.", ToMem(c));
    return false;
}

bool GeneralAllocatorDebug::CheckDelayedFill(const Chunk* c, bool report)
{
    const size_t start = QueueFillStart();
    const size_t plain = PlainBytes(c);
    if (plain <= start)
        return true;
    const size_t checked = std::min(plain - start, kDelayedCheckBytes);
    if (AllBytes(ToMem(c) + start, checked, m_fillDelayed))
        return true;
    if (report)
        ReportFill("GeneralAllocatorDebug::VerifyDelayedFreeFill failure.", ToMem(c));
    return false;
}

bool GeneralAllocatorDebug::VerifyGuardFill(const void* pointer, bool force)
{
    Lock();
    Chunk* c = BlockOf(pointer);
    const bool ok = c && CheckGuard(c, force);
    Unlock();
    return ok;
}

bool GeneralAllocatorDebug::VerifyDelayedFreeFill(const void* pointer)
{
    Lock();
    Chunk* c = BlockOf(pointer);
    const bool ok = c && (c->sizeFlags & kQueued) && CheckDelayedFill(c, true);
    Unlock();
    return ok;
}

bool GeneralAllocatorDebug::ValidateChunk(const Chunk* chunk)
{
    Lock();
    bool ok = chunk && InHeap(chunk, kMinChunk) && GeneralAllocator::ValidateChunk(chunk);
    if (ok && IsUserBlock(chunk))
        ok = CheckGuard(chunk, false);
    Unlock();
    return ok;
}

bool GeneralAllocatorDebug::ValidateBlock(const void* pointer)
{
    return pointer && ValidateChunk(FromMem(pointer));
}

template <typename Function> void GeneralAllocatorDebug::ForEachChunk(Function&& function)
{
    size_t coreSteps = 0;
    for (CoreBlock* core = m_cores.next; core != &m_cores && coreSteps < kMaxSteps;
         core = core->next, ++coreSteps)
    {
        Chunk* fence = FenceOf(core);
        for (Chunk* c = core->firstChunk; c != fence;)
        {
            const size_t size = SizeOf(c);
            if (size < kMinChunk || Addr(c) + size > Addr(fence))
                break; // nothing further in this core can be trusted
            Chunk* next = At(c, static_cast<ptrdiff_t>(size));
            if (!function(core, c))
                return;
            c = next;
        }
    }
    size_t steps = 0;
    for (MappedTrailer* t = m_mapped.fd; t != &m_mapped && steps < kMaxSteps; t = t->fd, ++steps)
    {
        if (!Committed(t, kTrailer))
            return;
        if (!function(nullptr, At(t, -static_cast<ptrdiff_t>(t->chunkSize))))
            return;
    }
}

int32_t GeneralAllocatorDebug::ValidateHeap(int32_t level)
{
    Lock();
    int32_t faults = GeneralAllocator::ValidateHeap(level);
    if (level >= 1)
    {
        size_t steps = 0;
        for (Chunk* c = m_queue.fd; c != &m_queue; c = c->fd, ++steps)
        {
            if (steps >= kMaxSteps || !QueueLinksSound(c))
            {
                ++faults;
                break;
            }
            if (!CheckDelayedFill(c, true))
                ++faults;
        }
    }
    if (level >= 2)
    {
        ForEachChunk(
            [&](CoreBlock*, Chunk* c)
            {
                if (!IsUserBlock(c))
                    return true;
                if (m_separateRecords && !(c->sizeFlags & kQueued) && !HashFind(ToMem(c)))
                    ++faults;
                if (!CheckGuard(c, false))
                    ++faults;
                return true;
            });
        if (!m_metadataAllocator && m_buckets)
        {
            auto ownChunkOk = [&](const void* pointer)
            {
                Chunk* c = FromMem(pointer);
                return InHeap(c, kMinChunk) && GeneralAllocator::ValidateChunk(c) &&
                       ((c->sizeFlags & kIsMapped) || (c != m_top && IsInUse(c)));
            };
            if (!ownChunkOk(m_buckets))
                ++faults;
            else
                for (size_t i = 0; i < m_bucketCount; ++i)
                    for (HashEntry* e = m_buckets[i]; e; e = e->next)
                    {
                        if (!ownChunkOk(e))
                        {
                            ++faults;
                            break;
                        }
                        if (!ownChunkOk(e->buffer))
                            ++faults;
                    }
        }
    }
    Unlock();
    return faults;
}

void* GeneralAllocatorDebug::FindBlock(const void* address, int32_t mode)
{
    Lock();
    void* result = GeneralAllocator::FindBlock(address, mode);
    if (result && mode == 1)
    {
        if (m_separateRecords)
        {
            if (!HashFind(result))
                result = nullptr;
        }
        else if (FromMem(result)->sizeFlags & kQueued)
            result = nullptr;
    }
    Unlock();
    return result;
}

GeneralAllocator::WalkContext* GeneralAllocatorDebug::WalkBegin(uint32_t flags, bool snapshot,
                                                                void* buffer, size_t bufferSize)
{
    Lock();
    ProcessQueue(true);
    WalkContext* context = GeneralAllocator::WalkBegin(flags, snapshot, buffer, bufferSize);
    Unlock(); // the walk holds its own entry of the lock until WalkEnd
    return context;
}

// ---- Descriptions --------------------------------------------------------------------------

size_t GeneralAllocatorDebug::DescribeEntry(const WalkEntry& entry, char* buffer, size_t bufferSize,
                                            bool endOfLine)
{
    size_t length = GeneralAllocator::DescribeEntry(entry, buffer, bufferSize, false);
    if (!buffer || !bufferSize)
        return length;
    detail::FieldWriter out(buffer + length, bufferSize - length);
    const auto* c = static_cast<const Chunk*>(entry.chunk);
    const char sep = m_traceSeparator;
    if (entry.type != kWalkCores && c && IsUserBlock(c))
    {
        uint8_t* data;
        size_t size;
        if (FindAnyRecord(c, kRecordFlags, kLocationAny, data, size) && size >= 4)
        {
            const uint32_t flags = Read32(data);
            if (flags)
                out.Field(23, "flags:%s%s%c", (flags & kFlagHigh) ? " high" : "",
                          (flags & kFlagEndFit) ? " end-fit" : "", sep);
        }
        if (FindAnyRecord(c, kRecordName, kLocationAny, data, size) && size)
        {
            char name[kMaxNameBytes];
            const size_t n = std::min(size, sizeof(name));
            std::memcpy(name, data, n);
            name[n - 1] = '\0';
            out.Field(std::strlen(name) + 8, "name: %s%c", name, sep);
        }
        if (FindAnyRecord(c, kRecordLocation, kLocationAny, data, size) &&
            size >= sizeof(const char*) + 4)
        {
            const char* file;
            std::memcpy(&file, data, sizeof(file));
            const int32_t line = static_cast<int32_t>(Read32(data + sizeof(file)));
            if (!file)
                file = "";
            out.Field(std::strlen(file) + 20, "loc: %s, %d%c", file, line, sep);
        }
    }
    if (endOfLine)
        out.EndOfLine(m_traceEndOfLine);
    return length + out.Length();
}

} // namespace Allocator
} // namespace Qv
