// GeneralAllocator: allocation, release, cores, mappings, options and queries.
//
// A chunk is in use exactly when the following chunk's previous-in-use bit is set; a free
// chunk's size is repeated in the following chunk's prevSize word. Free chunks reach the bins
// only through the unsorted list, which allocations drain. The top chunk lives in no list (its
// links point at itself); with no top, m_top holds the unsorted sentinel. Every operation that
// a caller can reach takes the allocator's recursive lock when it has one.
#include "External/Qv/Allocator/GeneralAllocator.h"
#include "External/Qv/Allocator/detail/ChunkAccess.h"

#include "Platform/System/ExecutableExports.h"
#include "Platform/System/System.h"

#include <algorithm>
#include <cstring>

namespace Qv
{
namespace Allocator
{

std::atomic<uint64_t> g_virtualAddressSpaceCounter{0};
std::atomic<uint64_t> g_virtualCommitCounter{0};

namespace
{

using namespace detail;

constexpr size_t kGranularity = 64 * 1024;
constexpr size_t kFarBelowTop = 0x1400000; // 20 MB

GeneralAllocatorHook* s_hooks = nullptr;

inline void SetSize(Chunk* c, size_t size)
{
    c->sizeFlags = (c->sizeFlags & ~kSizeMask) | static_cast<uint32_t>(size);
}
inline void SetFoot(Chunk* c, size_t size)
{
    At(c, static_cast<ptrdiff_t>(size))->prevSize = static_cast<uint32_t>(size);
}
inline void MarkInUse(Chunk* c)
{
    NextOf(c)->sizeFlags |= kPrevInUse;
}
inline void* ToMem(Chunk* c)
{
    return reinterpret_cast<char*>(c) + GeneralAllocator::kChunkHeaderSize;
}
inline size_t Normalise(size_t n)
{
    size_t s = (n + 11) & ~size_t(7);
    return s < kMinChunk ? kMinChunk : s;
}
inline size_t RoundUp(size_t v, size_t a)
{
    return a ? (v + a - 1) / a * a : v;
}
inline size_t RoundDown(size_t v, size_t a)
{
    return a ? v / a * a : v;
}

// The two 8-byte fake chunks ending every core: the first reads as in use because the second
// carries the previous-in-use bit; the second is never looked at as a chunk of its own.
inline void WriteFence(Chunk* fence, bool lastInUse, size_t lastSize)
{
    if (!lastInUse)
        fence->prevSize = static_cast<uint32_t>(lastSize);
    fence->sizeFlags = 8u | (lastInUse ? kPrevInUse : 0u);
    Chunk* second = At(fence, 8);
    second->prevSize = 8;
    second->sizeFlags = 8u | kPrevInUse;
}

// Aligned placement of a block of chunk size s inside the chunk [c, c + z): the block start b
// must give a user pointer b + 8 with (b + 8 + offset) a multiple of a, and leave before and
// after it either nothing or at least a whole chunk.
inline bool GapOk(size_t gap)
{
    return gap == 0 || gap >= kMinChunk;
}

bool LowestPosition(uintptr_t c, size_t z, size_t s, size_t a, size_t offset, uintptr_t& out)
{
    uintptr_t b = RoundUp(c + 8 + offset, a) - 8 - offset;
    for (int step = 0; step < 8; ++step, b += a)
    {
        size_t lead = b - c;
        if (!GapOk(lead))
            continue;
        if (lead + s > z)
            return false;
        if (GapOk(z - lead - s))
        {
            out = b;
            return true;
        }
    }
    return false;
}

bool HighestPosition(uintptr_t c, size_t z, size_t s, size_t a, size_t offset, uintptr_t& out)
{
    if (z < s)
        return false;
    uintptr_t b = RoundDown(c + z - s + 8 + offset, a) - 8 - offset;
    for (int step = 0; step < 8 && b >= c; ++step, b -= a)
    {
        if (b + s > c + z)
            continue;
        if (GapOk(c + z - b - s) && GapOk(b - c))
        {
            out = b;
            return true;
        }
    }
    return false;
}

void DefaultAssert(const char* message)
{
    Platform::debugOutput(message);
    Platform::debugOutput("\n");
    Platform::debugBreak();
}

} // namespace

// ---- Version -------------------------------------------------------------------------------

AllocatorLibraryVersion GetAllocatorLibraryVersion()
{
    return AllocatorLibraryVersion{1, 17, 0};
}

bool CheckAllocatorLibraryVersion(int32_t major, int32_t minor, int32_t patch)
{
    return major == 1 && minor == 17 && patch == 0;
}

// ---- Life ----------------------------------------------------------------------------------

GeneralAllocator::GeneralAllocator(void* coreAddress, size_t coreSize, bool releaseWhenEmpty,
                                   bool pageRounded, CoreReleaseFunction releaseFunction,
                                   void* releaseContext)
{
    static_assert(sizeof(Chunk) == 24 && sizeof(MappedTrailer) == 24, "chunk records");
    SetDefaults();
    ClearBins();
    Init(coreAddress, coreSize, releaseWhenEmpty, pageRounded, releaseFunction, releaseContext);
}

GeneralAllocator::GeneralAllocator(DeferInit)
{
    SetDefaults();
    ClearBins();
}

GeneralAllocator::~GeneralAllocator()
{
    if (m_initialized)
        Shutdown();
    DeleteLock();
}

void GeneralAllocator::SetDefaults()
{
    m_boundary = 0;
    m_boundaryDisabled = false;
    m_systemCoresAllowed = true;
    m_freeToUnsorted = true;
    m_traceSeparator = '\t';
    m_traceEndOfLine = '\n';
    m_mappedCount = 0;
    m_mappedBytes = 0;
    m_maxMappedCount = 65536;
    m_mappedThreshold = 128 * 1024;
    m_mappedTopDown = true;
    m_maxFailureRetries = 256;
    m_trimThreshold = 256 * 1024;
    m_topPad = 64 * 1024;
    m_corePageSize = 4096;
    m_mappedPageSize = 4096;
    m_coreReserveSize = 1024 * 1024;
    m_coreCommitIncrement = 256 * 1024;
    m_traceInternal = false;
    m_coresTopDown = true;
    m_hooksNotified = false;
}

void GeneralAllocator::ClearBins()
{
    for (uint32_t i = 0; i < kBinCount; ++i)
    {
        m_bins[i].prevSize = 0;
        m_bins[i].sizeFlags = 0;
        m_bins[i].fd = m_bins[i].bk = &m_bins[i];
    }
    std::memset(m_binMap, 0, sizeof(m_binMap));
    m_top = Unsorted();
    m_lastRemainder = nullptr;
    std::memset(&m_cores, 0, sizeof(m_cores));
    m_cores.next = m_cores.prev = &m_cores;
    m_mapped.chunkSize = 0;
    m_mapped.sizeFlags = 0;
    m_mapped.fd = m_mapped.bk = &m_mapped;
}

void GeneralAllocator::CreateLock()
{
    m_lock.Create();
}

void GeneralAllocator::DeleteLock()
{
    m_lock.Delete();
}

void GeneralAllocator::Lock()
{
    m_lock.Enter();
}

void GeneralAllocator::Unlock()
{
    m_lock.Leave();
}

bool GeneralAllocator::Init(void* coreAddress, size_t coreSize, bool releaseWhenEmpty,
                            bool pageRounded, CoreReleaseFunction releaseFunction,
                            void* releaseContext)
{
    if (!m_initialized)
    {
        SetDefaults();
        m_maxMappedCount = 65536;
        m_mappedThreshold = 128 * 1024;
        m_trimThreshold = 256 * 1024;
        m_topPad = 64 * 1024;
        m_corePageSize = kGranularity;
        ClearBins();
        CreateLock();
        m_initialized = true;
    }
    Lock();
    if (coreAddress)
    {
        AddCore(coreAddress, coreSize, releaseWhenEmpty, pageRounded, releaseFunction,
                releaseContext);
    }
    else if (coreSize)
    {
        if (CoreBlock* core = NewSystemCore(coreSize, true))
            ReplaceTop(core->firstChunk);
    }
    Unlock();
    if (!m_hooksNotified)
    {
        m_hooksNotified = true;
        for (GeneralAllocatorHook* hook = s_hooks; hook; hook = hook->next)
            hook->function(this, 1, hook->context);
    }
    return true;
}

bool GeneralAllocator::Shutdown()
{
    Lock();
    if (m_hooksNotified)
    {
        for (GeneralAllocatorHook* hook = s_hooks; hook; hook = hook->next)
            hook->function(this, 0, hook->context);
        m_hooksNotified = false;
    }
    while (m_mapped.fd != &m_mapped)
    {
        MappedTrailer* trailer = m_mapped.fd;
        ReleaseMapped(At(trailer, -static_cast<ptrdiff_t>(trailer->chunkSize)));
    }
    for (CoreBlock* core = m_cores.next; core != &m_cores;)
    {
        CoreBlock* next = core->next;
        if (core->releaseWhenEmpty || core->freeAtShutdown)
            ReleaseCoreMemory(core);
        core = next;
    }
    ClearBins();
    m_boundary = 0;
    m_boundaryDisabled = false;
    m_mappedCount = 0;
    m_mappedBytes = 0;
    m_initialized = false;
    Unlock();
    DeleteLock();
    return true;
}

void GeneralAllocator::AddHook(GeneralAllocatorHook* hook)
{
    if (!hook)
        return;
    hook->next = nullptr;
    GeneralAllocatorHook** link = &s_hooks;
    while (*link)
        link = &(*link)->next;
    *link = hook;
}

void GeneralAllocator::RemoveHook(GeneralAllocatorHook* hook)
{
    for (GeneralAllocatorHook** link = &s_hooks; *link; link = &(*link)->next)
        if (*link == hook)
        {
            *link = hook->next;
            hook->next = nullptr;
            return;
        }
}

// ---- Handlers ------------------------------------------------------------------------------

void GeneralAllocator::SetFailureHandler(FailureHandler handler, void* context)
{
    Lock();
    m_failureHandler = handler;
    m_failureContext = context;
    Unlock();
}

void GeneralAllocator::SetCoreListener(CoreListener listener, void* context)
{
    Lock();
    m_coreListener = listener;
    m_coreListenerContext = context;
    Unlock();
}

void GeneralAllocator::SetAssertHandler(AssertHandler handler, void* context)
{
    Lock();
    m_assertHandler = handler;
    m_assertContext = context;
    Unlock();
}

void GeneralAllocator::SetTraceOutput(TraceOutput output, void* context)
{
    Lock();
    m_traceOutput = output;
    m_traceContext = context;
    Unlock();
}

void GeneralAllocator::SetTraceDelimiters(char separator, char endOfLine)
{
    Lock();
    m_traceSeparator = separator;
    m_traceEndOfLine = endOfLine;
    Unlock();
}

void GeneralAllocator::LockBarrier()
{
    Lock();
    Unlock();
}

void GeneralAllocator::ReportAssert(const char* message)
{
    if (m_assertHandler)
        m_assertHandler(m_assertContext, message);
    else
        DefaultAssert(message);
}

void GeneralAllocator::Trace(const char* text)
{
    if (m_traceOutput)
        m_traceOutput(m_traceContext, text);
    else
        Platform::debugOutput(text);
}

void GeneralAllocator::Notify(void* address, size_t size, int added)
{
    if (m_coreListener)
        m_coreListener(m_coreListenerContext, address, size, added);
}

void* GeneralAllocator::AsInterface(uint32_t typeId)
{
    return typeId == kTypeId ? this : nullptr;
}

// ---- Options -------------------------------------------------------------------------------

void GeneralAllocator::SetOption(int32_t option, int64_t value)
{
    const size_t asSize = static_cast<size_t>(value);
    if (option == kOptionLock)
    {
        if (value)
            CreateLock();
        else
            DeleteLock();
        return;
    }
    Lock();
    const size_t page = m_corePageSize ? m_corePageSize : 4096;
    switch (option)
    {
    case kOptionSystemCores:
        m_systemCoresAllowed = value != 0;
        break;
    case kOptionCoreReserveSize:
        m_coreReserveSize = value == 0 ? 1024 * 1024 : RoundUp(std::max(asSize, page), page);
        break;
    case kOptionCoreCommitIncrement:
        m_coreCommitIncrement =
            value == 0 ? 256 * 1024
                       : std::min(RoundUp(std::max(asSize, page), page), m_coreReserveSize);
        break;
    case kOptionLockBarrier:
        break; // the lock was taken and is released below
    case kOptionTrimThreshold:
        m_trimThreshold = asSize;
        break;
    case kOptionTopPad:
        m_topPad = asSize;
        break;
    case kOptionMappedThreshold:
        m_mappedThreshold = asSize;
        break;
    case kOptionMaxMappedCount:
        m_maxMappedCount = static_cast<uint32_t>(value);
        break;
    case kOptionMappedTopDown:
        m_mappedTopDown = value != 0;
        break;
    case kOptionMappedPageSize:
        m_mappedPageSize = asSize;
        break;
    case kOptionTraceInternal:
        m_traceInternal = value != 0;
        break;
    case kOptionMaxFailureRetries:
        m_maxFailureRetries = static_cast<uint32_t>(value);
        break;
    case kOptionFreeToUnsorted:
        m_freeToUnsorted = value != 0;
        break;
    case kOptionCoresTopDown:
        m_coresTopDown = value != 0;
        break;
    default:
        break;
    }
    Unlock();
}

void GeneralAllocator::ConfigureAsProcessHeap(bool toolProcess)
{
    if (toolProcess)
    {
        SetOption(kOptionMappedThreshold, 64 * 1024);
        SetOption(kOptionMappedTopDown, 1);
    }
    else
    {
        SetOption(kOptionMappedThreshold, 1024 * 1024);
        Lock();
        const size_t page = m_corePageSize ? m_corePageSize : 4096;
        m_coreReserveSize = RoundUp(std::max(page, kGranularity), page);
        Unlock();
    }
    SetOption(kOptionMappedPageSize, 64 * 1024);
}

size_t GeneralAllocator::ProcessHeapInitialReservedSize()
{
    using SizeFunction = uint32_t (*)();
    void* symbol = Platform::findExecutableExport("__tessheapInitialReservedSize");
    if (!symbol)
        return kProcessHeapDefaultReservedSize;
    return reinterpret_cast<SizeFunction>(symbol)();
}

// ---- Bins ----------------------------------------------------------------------------------

uint32_t GeneralAllocator::BinIndex(size_t s)
{
    if (s < 512)
        return static_cast<uint32_t>(s / 8);
    if (s < 2112)
        return static_cast<uint32_t>(s / 64 + 56);
    if (s < 10752)
        return static_cast<uint32_t>(s / 512 + 91);
    if (s < 45056)
        return static_cast<uint32_t>(s / 4096 + 110);
    if (s < 163840)
        return static_cast<uint32_t>(s / 32768 + 119);
    if (s < 786432)
        return static_cast<uint32_t>(s / 262144 + 124);
    return 126;
}

void GeneralAllocator::Unlink(Chunk* c)
{
    c->fd->bk = c->bk;
    c->bk->fd = c->fd;
}

static inline void InsertAfter(Chunk* position, Chunk* c)
{
    c->bk = position;
    c->fd = position->fd;
    position->fd->bk = c;
    position->fd = c;
}

void GeneralAllocator::AppendUnsorted(Chunk* c)
{
    InsertAfter(Unsorted()->bk, c);
}

void GeneralAllocator::InsertIntoBin(Chunk* c)
{
    const size_t size = SizeOf(c);
    const uint32_t index = BinIndex(size);
    Chunk* bin = Bin(index);
    if (size < kSmallLimit)
        InsertAfter(bin->bk, c);
    else if (bin->fd == bin || size <= SizeOf(bin->fd))
        InsertAfter(bin, c);
    else
    {
        Chunk* position = bin->bk;
        while (SizeOf(position) > size)
            position = position->bk;
        InsertAfter(position, c);
    }
    m_binMap[index >> 5] |= 1u << (index & 31);
}

void GeneralAllocator::SetTop(Chunk* c)
{
    m_top = c;
    c->fd = c->bk = c;
    if (!m_boundaryDisabled)
        m_boundary = (reinterpret_cast<uintptr_t>(c) + SizeOf(c) / 2) & ~uintptr_t(3);
}

void GeneralAllocator::ClearTop()
{
    m_top = Unsorted();
    if (!m_boundaryDisabled)
        m_boundary = 0;
}

void GeneralAllocator::ReplaceTop(Chunk* c)
{
    // A top that is replaced stays reachable: it joins the unsorted list.
    if (HasTop() && m_top != c)
        AppendUnsorted(m_top);
    SetTop(c);
}

bool GeneralAllocator::Allows(const Chunk* c, size_t s, bool high) const
{
    if (!m_boundary)
        return true;
    const uintptr_t at = reinterpret_cast<uintptr_t>(c);
    return high ? at + s >= m_boundary : at < m_boundary;
}

Chunk* GeneralAllocator::SplitFront(Chunk* c, size_t s, bool asLastRemainder)
{
    const size_t z = SizeOf(c);
    if (z - s >= kMinChunk)
    {
        Chunk* rest = At(c, static_cast<ptrdiff_t>(s));
        rest->sizeFlags = static_cast<uint32_t>(z - s) | kPrevInUse;
        SetFoot(rest, z - s);
        SetSize(c, s);
        AppendUnsorted(rest);
        if (asLastRemainder)
            m_lastRemainder = rest;
    }
    else
        MarkInUse(c);
    return c;
}

void GeneralAllocator::GiveBackTail(Chunk* c, size_t keep)
{
    const size_t z = SizeOf(c);
    if (z - keep < kMinChunk)
        return;
    Chunk* tail = At(c, static_cast<ptrdiff_t>(keep));
    tail->sizeFlags = static_cast<uint32_t>(z - keep) | kPrevInUse; // in use until released
    SetSize(c, keep);
    ReleaseChunk(tail);
}

Chunk* GeneralAllocator::SearchBins(size_t s, bool high)
{
    // Exact small fit.
    if (s < kSmallLimit)
    {
        Chunk* bin = Bin(static_cast<uint32_t>(s / 8));
        Chunk* c = bin->fd;
        if (c != bin && Allows(c, s, high))
        {
            Unlink(c);
            MarkInUse(c);
            return c;
        }
    }
    // Drain the unsorted list into the bins, taking an exact fit or the last remainder.
    Chunk* unsorted = Unsorted();
    while (unsorted->fd != unsorted)
    {
        Chunk* c = unsorted->fd;
        const size_t z = SizeOf(c);
        if (s < kSmallLimit && c == m_lastRemainder && c->fd == unsorted && c->bk == unsorted &&
            z >= s + kMinChunk && Allows(c, s, high))
        {
            Unlink(c);
            return SplitFront(c, s, true);
        }
        Unlink(c);
        if (z == s && Allows(c, s, high))
        {
            MarkInUse(c);
            return c;
        }
        InsertIntoBin(c);
    }
    const uint32_t own = BinIndex(s);
    if (s >= kSmallLimit)
    {
        Chunk* bin = Bin(own);
        for (Chunk* c = bin->fd; c != bin; c = c->fd)
            if (SizeOf(c) >= s && Allows(c, s, high))
            {
                Unlink(c);
                return SplitFront(c, s, false);
            }
    }
    // Higher bins through the bin map.
    for (uint32_t index = own + 1; index < kBinCount;)
    {
        uint32_t word = m_binMap[index >> 5] & (~0u << (index & 31));
        if (!word)
        {
            index = (index | 31) + 1;
            continue;
        }
        index = (index & ~31u) + static_cast<uint32_t>(__builtin_ctz(word));
        Chunk* bin = Bin(index);
        if (bin->fd == bin)
            m_binMap[index >> 5] &= ~(1u << (index & 31));
        else
            for (Chunk* c = bin->fd; c != bin; c = c->fd)
                if (SizeOf(c) >= s && Allows(c, s, high))
                {
                    Unlink(c);
                    return SplitFront(c, s, s < kSmallLimit);
                }
        ++index;
    }
    return nullptr;
}

Chunk* GeneralAllocator::CarveTop(size_t s, bool high)
{
    if (!HasTop())
        return nullptr;
    Chunk* top = m_top;
    const size_t z = SizeOf(top);
    if (z < s + kMinChunk)
        return nullptr;
    if (!high)
    {
        Chunk* rest = At(top, static_cast<ptrdiff_t>(s));
        rest->sizeFlags = static_cast<uint32_t>(z - s) | kPrevInUse;
        SetFoot(rest, z - s);
        SetSize(top, s);
        SetTop(rest);
        return top;
    }
    Chunk* c = At(top, static_cast<ptrdiff_t>(z - s));
    SetSize(top, z - s);
    SetFoot(top, z - s);
    c->sizeFlags = static_cast<uint32_t>(s);
    MarkInUse(c);
    SetTop(top);
    return c;
}

// ---- Allocation ----------------------------------------------------------------------------

Chunk* GeneralAllocator::AllocateChunk(size_t n, uint32_t flags, bool mappedAllowed)
{
    if (n > kMaxRequest)
        return nullptr;
    const uint32_t requestFlags = flags;
    uint32_t handlerCalls = 0;
    for (;;)
    {
        if ((flags & kFlagMapped) && mappedAllowed && m_systemCoresAllowed)
            return AllocateMapped(n);
        const size_t s = Normalise(n);
        const bool high = (flags & kFlagHigh) != 0;
        Chunk* c = nullptr;
        if (!(flags & kFlagTopFirst))
            c = SearchBins(s, high);
        if (!c)
            c = CarveTop(s, high);
        if (!c && (flags & kFlagTopFirst))
        {
            flags &= ~kFlagTopFirst;
            c = SearchBins(s, high);
        }
        if (c)
        {
            if (requestFlags & kFlagInternal)
                c->sizeFlags |= kIsInternal;
            return c;
        }
        if (mappedAllowed && m_systemCoresAllowed && s >= m_mappedThreshold &&
            m_mappedCount < m_maxMappedCount)
        {
            if (Chunk* mapped = AllocateMapped(n))
                return mapped;
        }
        if (m_boundary && !m_boundaryDisabled && !(flags & kFlagSecondPass))
        {
            if (high)
                flags &= ~(kFlagHigh | kFlagEndFit);
            else
                flags |= kFlagHigh;
            flags |= kFlagSecondPass;
            continue;
        }
        if (m_systemCoresAllowed)
        {
            if (Chunk* grown = GrowHeap(s))
            {
                if (requestFlags & kFlagInternal)
                    grown->sizeFlags |= kIsInternal;
                return grown;
            }
        }
        if (m_failureHandler && handlerCalls + 1 < m_maxFailureRetries)
        {
            ++handlerCalls;
            const uint32_t held = m_lock.LeaveAll();
            const bool retry = m_failureHandler(this, n, n + 64, m_failureContext);
            m_lock.Reenter(held);
            if (retry)
            {
                flags = requestFlags;
                continue;
            }
        }
        return nullptr;
    }
}

void* GeneralAllocator::Allocate(size_t size, uint32_t flags)
{
    Lock();
    Chunk* c = AllocateChunk(size, flags, true);
    Unlock();
    return c ? ToMem(c) : nullptr;
}

Chunk* GeneralAllocator::AllocateAlignedChunk(size_t n, size_t alignment, size_t offset,
                                              uint32_t flags)
{
    if (alignment <= 8 && offset == 0 && !(flags & kFlagForceAligned))
        return AllocateChunk(n, flags, true);
    if (n > kMaxRequest || alignment > (size_t(1) << 30) || offset > kMaxRequest)
        return nullptr;
    size_t a = 16;
    while (a < alignment)
        a <<= 1;
    offset = RoundUp(offset, 8);
    const size_t s = Normalise(n);
    const size_t e = a + s + offset + kMinChunk;
    if (e > kMaxRequest)
        return nullptr;
    if ((flags & (kFlagEndFit | kFlagAlignedSearch)) == (kFlagEndFit | kFlagAlignedSearch))
    {
        if (Chunk* c = AlignedSearch(s, a, offset, e, flags))
            return c;
    }
    Chunk* c =
        AllocateChunk(e, flags & ~(kFlagEndFit | kFlagAlignedSearch | kFlagForceAligned), true);
    if (!c)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(c);
    if (c->sizeFlags & kIsMapped)
    {
        const uintptr_t b = RoundUp(start + 8 + offset, a) - 8 - offset;
        const size_t lead = b - start;
        if (lead)
        {
            Chunk* moved = At(c, static_cast<ptrdiff_t>(lead));
            moved->prevSize = c->prevSize + static_cast<uint32_t>(lead);
            moved->sizeFlags = static_cast<uint32_t>(SizeOf(c) - lead) | kIsMapped;
            // The trailer names the chunk it ends, so list walks find the moved header.
            reinterpret_cast<MappedTrailer*>(At(c, static_cast<ptrdiff_t>(SizeOf(c))))->chunkSize =
                static_cast<uint32_t>(SizeOf(c) - lead);
            c = moved;
        }
        return c;
    }
    uintptr_t b = RoundUp(start + 8 + offset, a) - 8 - offset;
    while (b != start && b - start < kMinChunk)
        b += a;
    if (b != start)
    {
        const size_t lead = b - start;
        const size_t z = SizeOf(c);
        Chunk* block = At(c, static_cast<ptrdiff_t>(lead));
        block->sizeFlags =
            static_cast<uint32_t>(z - lead) | (c->sizeFlags & kIsInternal) | kPrevInUse;
        SetSize(c, lead);
        ReleaseChunk(c); // the leading part goes back; block reads as its in-use successor
        c = block;
    }
    GiveBackTail(c, s);
    return c;
}

Chunk* GeneralAllocator::AlignedSearch(size_t s, size_t a, size_t offset, size_t e, uint32_t flags)
{
    const bool high = (flags & kFlagHigh) != 0;
    const uintptr_t topStart = HasTop() ? reinterpret_cast<uintptr_t>(m_top) : 0;
    Chunk* lowChunk = nullptr;
    uintptr_t lowAt = 0;
    Chunk* highChunk = nullptr;
    uintptr_t highAt = 0;
    auto consider = [&](Chunk* c)
    {
        const size_t z = SizeOf(c);
        if (z < s)
            return;
        const uintptr_t at = reinterpret_cast<uintptr_t>(c);
        uintptr_t position;
        if (topStart > kFarBelowTop && at < topStart - kFarBelowTop &&
            (!lowChunk || c < lowChunk) && LowestPosition(at, z, s, a, offset, position))
        {
            lowChunk = c;
            lowAt = position;
        }
        if (at >= topStart && (!highChunk || c > highChunk) &&
            HighestPosition(at, z, s, a, offset, position))
        {
            highChunk = c;
            highAt = position;
        }
    };
    Chunk* unsorted = Unsorted();
    for (Chunk* c = unsorted->fd; c != unsorted; c = c->fd)
        consider(c);
    for (uint32_t index = BinIndex(s); index < kBinCount; ++index)
    {
        Chunk* bin = Bin(index);
        for (Chunk* c = bin->fd; c != bin; c = c->fd)
            consider(c);
    }
    if (high && highChunk)
        return CarveAligned(highChunk, highAt, s, false);
    if (HasTop() && SizeOf(m_top) > kFarBelowTop)
        flags &= ~kFlagAlignSteer;
    if ((!high || (flags & kFlagAlignSteer)) && lowChunk)
        return CarveAligned(lowChunk, lowAt, s, false);
    if (high && !(flags & kFlagAlignSteer) && HasTop() && SizeOf(m_top) >= e)
    {
        uintptr_t position;
        const uintptr_t at = reinterpret_cast<uintptr_t>(m_top);
        if (HighestPosition(at, SizeOf(m_top), s, a, offset, position) &&
            position - at >= kMinChunk)
            return CarveAligned(m_top, position, s, true);
    }
    return nullptr;
}

Chunk* GeneralAllocator::CarveAligned(Chunk* c, uintptr_t position, size_t s, bool fromTop)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(c);
    const size_t z = SizeOf(c);
    const size_t lead = position - start;
    const size_t trail = z - lead - s;
    Chunk* block = reinterpret_cast<Chunk*>(position);
    if (!fromTop)
        Unlink(c);
    if (lead)
    {
        SetSize(c, lead);
        SetFoot(c, lead);
        block->sizeFlags = static_cast<uint32_t>(s);
        if (fromTop)
            SetTop(c);
        else
        {
            AppendUnsorted(c);
            if (lead < kSmallLimit)
                m_lastRemainder = c;
        }
    }
    else
    {
        if (fromTop)
            ClearTop();
        SetSize(block, s);
    }
    if (trail)
    {
        Chunk* tail = At(block, static_cast<ptrdiff_t>(s));
        tail->sizeFlags = static_cast<uint32_t>(trail) | kPrevInUse;
        SetFoot(tail, trail);
        AppendUnsorted(tail);
        if (lead + s < kSmallLimit)
            m_lastRemainder = tail;
    }
    else
        MarkInUse(block);
    return block;
}

void* GeneralAllocator::AllocateAligned(size_t size, size_t alignment, size_t alignmentOffset,
                                        uint32_t flags)
{
    Lock();
    Chunk* c = AllocateAlignedChunk(size, alignment, alignmentOffset, flags);
    Unlock();
    return c ? ToMem(c) : nullptr;
}

void* GeneralAllocator::AllocateZeroed(size_t count, size_t size, uint32_t flags)
{
    if (size && count > kMaxRequest / size)
        return nullptr;
    Lock();
    Chunk* c = AllocateChunk(count * size, flags, true);
    if (c && !(c->sizeFlags & kIsMapped))
        std::memset(ToMem(c), 0, Usable(c));
    Unlock();
    return c ? ToMem(c) : nullptr;
}

void** GeneralAllocator::AllocateMultiple(size_t count, const size_t* sizes, bool sameSize,
                                          void** pointerArray, uint32_t flags)
{
    if (count == 0)
        return pointerArray ? pointerArray : static_cast<void**>(Allocate(0, flags));
    if (!sizes || count > kMaxRequest / kMinChunk)
        return nullptr;
    size_t blocks = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const size_t n = sameSize ? sizes[0] : sizes[i];
        if (n > kMaxRequest)
            return nullptr;
        blocks += Normalise(n);
        if (blocks > kMaxRequest)
            return nullptr;
    }
    const size_t arrayChunk = pointerArray ? 0 : Normalise(count * sizeof(void*));
    const size_t total = blocks + arrayChunk;
    if (total > kMaxRequest)
        return nullptr;
    Lock();
    Chunk* c = AllocateChunk(total - 4, flags & ~kFlagMapped, false);
    if (!c)
    {
        Unlock();
        return nullptr;
    }
    const size_t z = SizeOf(c);
    void** array = pointerArray;
    if (!array)
    {
        Chunk* arrayAt = At(c, static_cast<ptrdiff_t>(blocks));
        arrayAt->sizeFlags = static_cast<uint32_t>(z - blocks) | kPrevInUse;
        array = static_cast<void**>(ToMem(arrayAt));
    }
    Chunk* p = c;
    size_t remaining = z;
    for (size_t i = 0; i < count; ++i)
    {
        size_t size = Normalise(sameSize ? sizes[0] : sizes[i]);
        if (i + 1 == count && pointerArray)
            size = remaining;
        p->sizeFlags =
            static_cast<uint32_t>(size) | (i == 0 ? (c->sizeFlags & kPrevInUse) : kPrevInUse);
        array[i] = ToMem(p);
        p = At(p, static_cast<ptrdiff_t>(size));
        remaining -= size;
    }
    Unlock();
    return array;
}

// ---- Release -------------------------------------------------------------------------------

void GeneralAllocator::ReleaseChunk(Chunk* c)
{
    if (c->sizeFlags & kIsMapped)
    {
        ReleaseMapped(c);
        return;
    }
    size_t size = SizeOf(c);
    Chunk* next = At(c, static_cast<ptrdiff_t>(size));
    if (!(next->sizeFlags & kPrevInUse))
    {
        ReportAssert("GeneralAllocator: release of a block that is not in use");
        return;
    }
    bool touchesTop = false;
    Chunk* merged = c;
    if (!(c->sizeFlags & kPrevInUse))
    {
        Chunk* prev = At(c, -static_cast<ptrdiff_t>(c->prevSize));
        if (prev == m_top)
            touchesTop = true;
        else
            Unlink(prev);
        size += SizeOf(prev);
        merged = prev;
    }
    if (next == m_top)
    {
        touchesTop = true;
        size += SizeOf(next);
    }
    else if (!IsInUse(next))
    {
        Unlink(next);
        size += SizeOf(next);
    }
    merged->sizeFlags =
        (merged->sizeFlags & (kPrevInUse | kReservedBit)) | static_cast<uint32_t>(size);
    Chunk* after = At(merged, static_cast<ptrdiff_t>(size));
    after->prevSize = static_cast<uint32_t>(size);
    after->sizeFlags &= ~kPrevInUse;
    if (touchesTop)
        SetTop(merged);
    else if (m_freeToUnsorted)
        AppendUnsorted(merged);
    else
        InsertIntoBin(merged);
    if (size > 65535 && SizeOf(after) == 8 && size >= m_trimThreshold)
        ReleaseEmptyCores(m_topPad);
}

void GeneralAllocator::Release(void* pointer)
{
    if (!pointer)
        return;
    Lock();
    ReleaseChunk(FromMem(pointer));
    Unlock();
}

// ---- Reallocation --------------------------------------------------------------------------

Chunk* GeneralAllocator::ReallocateChunk(Chunk* c, size_t n, uint32_t flags)
{
    if (n > kMaxRequest)
        return nullptr;
    const size_t s = Normalise(n);
    const size_t z = SizeOf(c);
    if (c->sizeFlags & kIsMapped)
    {
        if (z >= s + 4)
            return c;
        Chunk* moved = AllocateChunk(n, flags, true);
        if (!moved)
            return nullptr;
        std::memcpy(ToMem(moved), ToMem(c), std::min(z - 8, Usable(moved)));
        ReleaseMapped(c);
        return moved;
    }
    if (z >= s)
    {
        GiveBackTail(c, s);
        return c;
    }
    Chunk* next = At(c, static_cast<ptrdiff_t>(z));
    if (next == m_top)
    {
        const size_t both = z + SizeOf(next);
        if (both >= s + kMinChunk)
        {
            Chunk* rest = At(c, static_cast<ptrdiff_t>(s));
            rest->sizeFlags = static_cast<uint32_t>(both - s) | kPrevInUse;
            SetFoot(rest, both - s);
            SetSize(c, s);
            SetTop(rest);
            return c;
        }
    }
    else if (!IsInUse(next) && z + SizeOf(next) >= s)
    {
        Unlink(next);
        SetSize(c, z + SizeOf(next));
        MarkInUse(c);
        GiveBackTail(c, s);
        return c;
    }
    Chunk* moved = AllocateChunk(n, flags, true);
    if (!moved)
        return nullptr;
    if (moved == next)
    {
        SetSize(c, z + SizeOf(moved));
        GiveBackTail(c, s);
        return c;
    }
    std::memcpy(ToMem(moved), ToMem(c), z - 4);
    ReleaseChunk(c);
    return moved;
}

void* GeneralAllocator::Reallocate(void* pointer, size_t size, uint32_t flags)
{
    if (!pointer)
        return Allocate(size, flags);
    Lock();
    Chunk* c = ReallocateChunk(FromMem(pointer), size, flags);
    Unlock();
    return c ? ToMem(c) : nullptr;
}

// ---- Process heap entry forms --------------------------------------------------------------

size_t GeneralAllocator::AdjustHeapRequestSize(size_t size)
{
    return (size & 0xFFFF) >= 65400 ? size + 256 : size;
}

void* GeneralAllocator::HeapAllocAligned(size_t size, size_t alignment, uint32_t extraFlags)
{
    size = AdjustHeapRequestSize(size);
    const uint32_t flags = (size > 131072 ? kFlagHigh : 0u) | extraFlags;
    return AllocateAligned(size, alignment, 0, flags);
}

void* GeneralAllocator::HeapAllocZeroed(size_t size)
{
    return AllocateZeroed(1, AdjustHeapRequestSize(size), 0);
}

// ---- Mapped chunks -------------------------------------------------------------------------

Chunk* GeneralAllocator::AllocateMapped(size_t n)
{
    if (n > kMaxRequest)
        return nullptr;
    const size_t page = m_mappedPageSize ? m_mappedPageSize : 4096;
    // Header, trailer and the same slack as the 32-bit layout (n + 30 with a 16-byte trailer).
    const size_t length = RoundUp(n + kChunkHeaderSize + kTrailer + 6, page);
    if (length < n || length - kTrailer > kSizeMask)
        return nullptr;
    void* base = Platform::vmReserve(length, true);
    if (!base)
        return nullptr;
    Chunk* c = static_cast<Chunk*>(base);
    const size_t size = length - kTrailer;
    c->prevSize = 0;
    c->sizeFlags = static_cast<uint32_t>(size) | kIsMapped;
    auto* trailer = reinterpret_cast<MappedTrailer*>(static_cast<char*>(base) + size);
    trailer->chunkSize = static_cast<uint32_t>(size);
    trailer->sizeFlags = static_cast<uint32_t>(kTrailer) | kIsMapped | kPrevInUse;
    trailer->bk = m_mapped.bk;
    trailer->fd = &m_mapped;
    m_mapped.bk->fd = trailer;
    m_mapped.bk = trailer;
    ++m_mappedCount;
    m_mappedBytes += length;
    Notify(base, length, 1);
    return c;
}

void GeneralAllocator::ReleaseMapped(Chunk* c)
{
    char* base = reinterpret_cast<char*>(c) - c->prevSize;
    const size_t size = SizeOf(c);
    auto* trailer = reinterpret_cast<MappedTrailer*>(reinterpret_cast<char*>(c) + size);
    const size_t length = c->prevSize + size + kTrailer;
    trailer->fd->bk = trailer->bk;
    trailer->bk->fd = trailer->fd;
    --m_mappedCount;
    m_mappedBytes -= length;
    Notify(base, length, 0);
    Platform::vmRelease(base);
}

// ---- Cores ---------------------------------------------------------------------------------

void GeneralAllocator::LinkCore(CoreBlock* core)
{
    const bool another = m_cores.next != &m_cores;
    core->prev = &m_cores;
    core->next = m_cores.next;
    m_cores.next->prev = core;
    m_cores.next = core;
    if (another)
    {
        m_boundaryDisabled = true;
        m_boundary = 0;
    }
}

void GeneralAllocator::FormatCore(CoreBlock* core, size_t committed)
{
    Chunk* first = At(core, static_cast<ptrdiff_t>(kCoreHeaderSize));
    Chunk* fence = At(core, static_cast<ptrdiff_t>(committed - kFence));
    const size_t size = reinterpret_cast<char*>(fence) - reinterpret_cast<char*>(first);
    core->firstChunk = first;
    first->prevSize = 0;
    first->sizeFlags = static_cast<uint32_t>(size) | kPrevInUse;
    WriteFence(fence, false, size);
}

GeneralAllocator::CoreBlock* GeneralAllocator::NewSystemCore(size_t s, bool commitAll)
{
    if (s > kMaxRequest)
        return nullptr;
    const size_t page = m_corePageSize ? m_corePageSize : 4096;
    const size_t d = RoundUp(s + kCoreHeaderSize + kFence - 1, page);
    const size_t wanted = std::max(d, RoundUp(m_coreReserveSize, page));
    size_t reserve = RoundUp(wanted, kGranularity);
    size_t commit =
        std::max(RoundUp(d, kGranularity), RoundUp(m_coreCommitIncrement, kGranularity));
    if (commitAll || commit > reserve)
        commit = reserve;
    if (reserve > 0xFFFF0000u)
        return nullptr;
    bool onePiece = false;
    void* base = Platform::vmReserve(reserve, false);
    if (base && !Platform::vmCommit(base, commit))
    {
        Platform::vmRelease(base);
        base = nullptr;
    }
    if (!base)
    {
        base = Platform::vmReserve(wanted, true);
        if (!base)
            return nullptr;
        reserve = commit = wanted;
        onePiece = true;
    }
    Notify(base, commit, 1);
    auto* core = static_cast<CoreBlock*>(base);
    const bool another = m_cores.next != &m_cores;
    core->committedSize = static_cast<uint32_t>(commit);
    core->reservedSize = static_cast<uint32_t>(reserve);
    core->madeInOnePiece = onePiece;
    core->releaseWhenEmpty = another;
    core->freeAtShutdown = 1;
    core->pageRounded = another;
    core->releaseFunction = nullptr;
    core->releaseContext = nullptr;
    LinkCore(core);
    FormatCore(core, commit);
    return core;
}

bool GeneralAllocator::AddCore(void* address, size_t size, bool releaseWhenEmpty, bool pageRounded,
                               CoreReleaseFunction releaseFunction, void* releaseContext)
{
    if (!address || size < 64)
        return false;
    const uintptr_t raw = reinterpret_cast<uintptr_t>(address);
    const uintptr_t start = (raw + 15) & ~uintptr_t(15);
    if (start - raw >= size)
        return false;
    size -= start - raw;
    Lock();
    if (pageRounded)
        size = RoundDown(size, m_corePageSize ? m_corePageSize : 4096);
    size &= ~size_t(15);
    if (size > 0xFFFF0000u)
        size = 0xFFFF0000u;
    if (size < kCoreHeaderSize + kMinChunk + kFence)
    {
        Unlock();
        return false;
    }
    auto* core = reinterpret_cast<CoreBlock*>(start);
    core->committedSize = static_cast<uint32_t>(size);
    core->reservedSize = static_cast<uint32_t>(size);
    core->madeInOnePiece = 1;
    core->releaseWhenEmpty = releaseWhenEmpty;
    core->freeAtShutdown = releaseWhenEmpty;
    core->pageRounded = pageRounded;
    core->releaseFunction = releaseFunction;
    core->releaseContext = releaseContext;
    LinkCore(core);
    FormatCore(core, size);
    ReplaceTop(core->firstChunk);
    Unlock();
    return true;
}

void GeneralAllocator::ReleaseCoreMemory(CoreBlock* core)
{
    if (core->releaseFunction)
        core->releaseFunction(this, core, core->reservedSize, core->releaseContext);
    else
    {
        Notify(core, core->committedSize, 0);
        Platform::vmRelease(core);
    }
}

Chunk* GeneralAllocator::FinishGrowth(Chunk* c, size_t s, bool wasTop, bool newCore)
{
    const size_t z = SizeOf(c);
    if (wasTop)
        m_top = Unsorted(); // taken; a remainder may become the new top below
    if (z - s >= kMinChunk)
    {
        Chunk* rest = At(c, static_cast<ptrdiff_t>(s));
        rest->sizeFlags = static_cast<uint32_t>(z - s) | kPrevInUse;
        SetFoot(rest, z - s);
        SetSize(c, s);
        if (wasTop || newCore)
            ReplaceTop(rest);
        else
            AppendUnsorted(rest);
    }
    else
    {
        MarkInUse(c);
        if (wasTop)
            ClearTop();
    }
    return c;
}

Chunk* GeneralAllocator::GrowHeap(size_t s)
{
    for (CoreBlock* core = m_cores.next; core != &m_cores; core = core->next)
    {
        const size_t uncommitted = core->reservedSize - core->committedSize;
        if (uncommitted < s)
            continue;
        const size_t grow =
            std::min(std::max(RoundUp(s, kGranularity), m_coreCommitIncrement), uncommitted);
        char* end = reinterpret_cast<char*>(core) + core->committedSize;
        if (!Platform::vmCommit(end, grow))
        {
            core->reservedSize = core->committedSize; // full: it cannot grow any more
            continue;
        }
        Notify(end, grow, 1);
        Chunk* fence = At(end, -static_cast<ptrdiff_t>(kFence));
        Chunk* c;
        bool wasTop = false;
        size_t size;
        if (!(fence->sizeFlags & kPrevInUse))
        {
            c = At(fence, -static_cast<ptrdiff_t>(fence->prevSize));
            if (c == m_top)
                wasTop = true;
            else
                Unlink(c);
            size = SizeOf(c) + grow;
            SetSize(c, size);
        }
        else
        {
            c = fence;
            size = grow;
            c->sizeFlags = static_cast<uint32_t>(size) | kPrevInUse;
        }
        core->committedSize += static_cast<uint32_t>(grow);
        WriteFence(At(c, static_cast<ptrdiff_t>(size)), false, size);
        return FinishGrowth(c, s, wasTop, false);
    }
    CoreBlock* core = NewSystemCore(s, false);
    if (!core)
        return nullptr;
    return FinishGrowth(core->firstChunk, s, false, true);
}

Chunk* GeneralAllocator::ChooseNewTop()
{
    Chunk* largest = nullptr;
    for (CoreBlock* core = m_cores.next; core != &m_cores; core = core->next)
    {
        Chunk* fence = FenceOf(core);
        for (Chunk* c = core->firstChunk; c != fence; c = NextOf(c))
        {
            if (IsInUse(c))
                continue;
            if (SizeOf(c) > 8192 || NextOf(c) == fence)
                return c;
            if (!largest || SizeOf(c) > SizeOf(largest))
                largest = c;
        }
    }
    return largest;
}

size_t GeneralAllocator::ReleaseEmptyCores(size_t /*topPad*/)
{
    Lock();
    size_t released = 0;
    bool topReleased = false;
    for (CoreBlock* core = m_cores.next; core != &m_cores;)
    {
        CoreBlock* next = core->next;
        if (core->releaseWhenEmpty)
        {
            Chunk* first = core->firstChunk;
            Chunk* fence = FenceOf(core);
            if (NextOf(first) == fence && !(fence->sizeFlags & kPrevInUse))
            {
                if (first == m_top)
                {
                    topReleased = true;
                    m_top = Unsorted();
                }
                else
                    Unlink(first);
                if (first == m_lastRemainder)
                    m_lastRemainder = nullptr;
                core->prev->next = core->next;
                core->next->prev = core->prev;
                released += core->committedSize;
                ReleaseCoreMemory(core);
            }
        }
        core = next;
    }
    if (topReleased)
    {
        if (Chunk* top = ChooseNewTop())
        {
            Unlink(top);
            SetTop(top);
        }
        else
            ClearTop();
    }
    Unlock();
    return released;
}

// ---- Queries -------------------------------------------------------------------------------

int64_t GeneralAllocator::UsableSize(const void* pointer) const
{
    if (!pointer)
        return -1;
    auto* self = const_cast<GeneralAllocator*>(this);
    self->Lock();
    const Chunk* c = FromMem(pointer);
    int64_t result;
    if (c->sizeFlags & kIsMapped)
        result = static_cast<int64_t>(SizeOf(c) - 8);
    else if (!IsInUse(c) || c == m_top)
        result = -1;
    else
        result = static_cast<int64_t>(SizeOf(c) - 4);
    self->Unlock();
    return result;
}

size_t GeneralAllocator::ChunkSizeOf(const void* pointer) const
{
    return pointer ? SizeOf(FromMem(pointer)) : 0;
}

size_t GeneralAllocator::LargestFreeBlock()
{
    Lock();
    size_t largest = HasTop() ? SizeOf(m_top) : 0;
    for (uint32_t index = kBinCount - 1; index >= 2; --index)
    {
        Chunk* bin = Bin(index);
        if (bin->bk != bin)
        {
            largest = std::max(largest, SizeOf(bin->bk));
            break;
        }
    }
    Chunk* unsorted = Unsorted();
    for (Chunk* c = unsorted->fd; c != unsorted; c = c->fd)
        largest = std::max(largest, SizeOf(c));
    Unlock();
    return largest;
}

void GeneralAllocator::GetUsage(Usage& usage)
{
    usage = Usage{};
    Lock();
    for (CoreBlock* core = m_cores.next; core != &m_cores; core = core->next)
    {
        ++usage.coreCount;
        usage.committedBytes += core->committedSize;
        usage.reservedBytes += core->reservedSize;
        Chunk* fence = FenceOf(core);
        for (Chunk* c = core->firstChunk; c != fence; c = NextOf(c))
        {
            if (IsInUse(c) && !(c->sizeFlags & kReservedBit))
            {
                usage.inUseChunkBytes += SizeOf(c);
                ++usage.inUseChunkCount;
            }
            else if (!IsInUse(c))
            {
                usage.freeChunkBytes += SizeOf(c);
                ++usage.freeChunkCount;
            }
        }
    }
    usage.mappedBytes = m_mappedBytes;
    usage.mappedCount = m_mappedCount;
    Unlock();
}

} // namespace Allocator
} // namespace Qv
