// GeneralAllocator inspection: address look-ups, chunk and heap validation, live and snapshot
// walks, one-line block descriptions, the block trace, and the library's error texts.
//
// Validation never trusts the heap it checks: every pointer is tested against the cores (or the
// bin sentinels, or the system's view of a mapping) before it is followed, and list walks are
// bounded, so a corrupted heap yields a fault count instead of a crash. A walk holds the lock
// from WalkBegin to WalkEnd; a snapshot copies its entries under the lock so that WalkNext only
// reads the copy.
#include "External/Qv/Allocator/GeneralAllocatorInspection.h"
#include "External/Qv/Allocator/GeneralAllocator.h"
#include "External/Qv/Allocator/detail/BlockText.h"
#include "External/Qv/Allocator/detail/ChunkAccess.h"

#include "Platform/System/System.h"

#include <cstring>

namespace Qv
{
namespace Allocator
{

namespace
{

using namespace detail;
using WalkEntry = GeneralAllocator::WalkEntry;
using WalkContext = GeneralAllocator::WalkContext;

// Upper bound on list lengths and core counts looked at; a longer list is a loop.
constexpr size_t kMaxListSteps = size_t(1) << 26;

const char* const s_errorTexts[kErrorCount] = {
    "Unknown error.",
    "Operating system error.",
    "Internal error.",
    "Heap is unintialized.",
    "Heap structures are corrupted.",
    "Chunk is corrupted.",
    "Chunk has fill error.",
    "Chunk doesn't belong to heap.",
    "Report context is invalid.",
    "Snapshot memory exhaustion.",
    "Trace memory exhaustion.",
    "Requested size is too large.",
    "Requested alignment is invalid.",
    "Supplied core is invalid.",
    "Bad user pointer.",
    "Invalid input.",
};

// True when the system has the bytes [address, address + size) committed (a mapping's trailer
// is checked this way before it is read).
bool Committed(const void* address, size_t size)
{
    Platform::VmRegionInfo info{};
    if (!Platform::vmQuery(address, info) || info.state != Platform::VmState::Committed)
        return false;
    return Addr(address) + size <= Addr(info.base) + info.size;
}

} // namespace

const char* GetErrorText(int32_t error)
{
    if (error < 0 || error >= kErrorCount)
        return s_errorTexts[kErrorUnknown];
    return s_errorTexts[error];
}

// ---- Look-ups ------------------------------------------------------------------------------

GeneralAllocator::CoreBlock* GeneralAllocator::CoreHolding(const void* address)
{
    const uintptr_t at = Addr(address);
    size_t steps = 0;
    for (CoreBlock* core = m_cores.next; core != &m_cores && steps < kMaxListSteps;
         core = core->next, ++steps)
    {
        if (at >= Addr(core) && at < Addr(core) + core->committedSize)
            return core;
    }
    return nullptr;
}

bool GeneralAllocator::IsSentinel(const void* address) const
{
    return Addr(address) >= Addr(&m_bins[0]) && Addr(address) < Addr(&m_bins[kBinCount]);
}

bool GeneralAllocator::InUseBlock(const Chunk* c) const
{
    return c != m_top && IsInUse(c) && !(c->sizeFlags & kReservedBit);
}

bool GeneralAllocator::IsLink(const void* address)
{
    const uintptr_t at = Addr(address);
    if (at >= Addr(&m_bins[0]) && at < Addr(&m_bins[kBinCount]))
        return (at - Addr(&m_bins[0])) % sizeof(Chunk) == 0;
    if (at & 7)
        return false;
    CoreBlock* core = CoreHolding(address);
    return core && at >= Addr(core->firstChunk) && at + kMinChunk <= Addr(FenceOf(core));
}

void* GeneralAllocator::FindBlock(const void* address, int32_t mode)
{
    if (mode != -1 && mode != 0 && mode != 1)
        return nullptr;
    Lock();
    const uintptr_t at = Addr(address);
    void* result = nullptr;
    if (CoreBlock* core = CoreHolding(address))
    {
        if (mode == -1)
            result = const_cast<void*>(address);
        else
        {
            // Find the chunk holding the address; its first 4 bytes are the previous block's
            // tail while that block is in use.
            Chunk* fence = FenceOf(core);
            Chunk* prev = nullptr;
            for (Chunk* c = core->firstChunk; c != fence; prev = c, c = NextOf(c))
            {
                const size_t size = SizeOf(c);
                if (size < kMinChunk || Addr(c) + size > Addr(fence))
                    break; // corrupted; nothing further can be trusted
                if (at >= Addr(c) + size)
                    continue;
                const uintptr_t user = Addr(c) + kChunkHeaderSize;
                if (at >= user)
                {
                    if (InUseBlock(c) && (mode == 0 || at == user))
                        result = reinterpret_cast<void*>(user);
                }
                else if (mode == 0 && at < Addr(c) + 4 && prev && InUseBlock(prev))
                    result = reinterpret_cast<char*>(prev) + kChunkHeaderSize;
                break;
            }
        }
    }
    else
    {
        size_t steps = 0;
        for (MappedTrailer* t = m_mapped.fd; t != &m_mapped && steps < kMaxListSteps;
             t = t->fd, ++steps)
        {
            Chunk* c = At(t, -static_cast<ptrdiff_t>(t->chunkSize));
            const uintptr_t base = Addr(c) - c->prevSize;
            const uintptr_t end = Addr(t) + kTrailer;
            if (at < base || at >= end)
                continue;
            const uintptr_t user = Addr(c) + kChunkHeaderSize;
            const bool matches = !(c->sizeFlags & kReservedBit);
            if (mode == -1)
                result = const_cast<void*>(address);
            else if (mode == 1 && at == user && matches)
                result = reinterpret_cast<void*>(user);
            else if (mode == 0 && at >= user && at < Addr(t) && matches)
                result = reinterpret_cast<void*>(user);
            break;
        }
    }
    Unlock();
    return result;
}

bool GeneralAllocator::IsHighBlock(const void* address)
{
    Lock();
    const bool high = m_boundary && CoreHolding(address) && Addr(address) >= m_boundary;
    Unlock();
    return high;
}

int32_t GeneralAllocator::ChunkState(const Chunk* chunk)
{
    Lock();
    int32_t state = 0;
    if (HasTop() && chunk == m_top)
        state = 3;
    else
    {
        for (uint32_t index = 1; index < kBinCount && !state; ++index)
        {
            Chunk* bin = Bin(index);
            size_t steps = 0;
            for (Chunk* c = bin->fd; c != bin && steps < kMaxListSteps && IsLink(c);
                 c = c->fd, ++steps)
                if (c == chunk)
                {
                    state = 2;
                    break;
                }
        }
    }
    Unlock();
    return state;
}

// ---- Validation ----------------------------------------------------------------------------

bool GeneralAllocator::ValidateChunk(const Chunk* chunk)
{
    Lock();
    const bool valid = ValidateChunkAt(chunk, 0);
    Unlock();
    return valid;
}

bool GeneralAllocator::ValidateChunkAt(const Chunk* c, int depth)
{
    if (depth >= 2)
        return true; // nested checks deeper than two levels report nothing
    if (!c || (Addr(c) & 7))
        return false;
    const size_t size = SizeOf(c);
    if (c->sizeFlags & kIsMapped)
    {
        // A mapped chunk must end in a trailer that is on the mapped list.
        const MappedTrailer* trailer = reinterpret_cast<const MappedTrailer*>(At(c, size));
        size_t steps = 0;
        for (MappedTrailer* t = m_mapped.fd; t != &m_mapped && steps < kMaxListSteps;
             t = t->fd, ++steps)
        {
            if (t == trailer)
                return t->chunkSize == size && size >= kMinChunk;
            if (!Committed(t, kTrailer))
                return false;
        }
        return false;
    }
    CoreBlock* core = CoreHolding(c);
    if (!core || Addr(c) < Addr(core->firstChunk))
        return false;
    Chunk* fence = FenceOf(core);
    if (size < kMinChunk || Addr(c) + size > Addr(fence))
        return false;
    if (c == core->firstChunk && !(c->sizeFlags & kPrevInUse))
        return false;
    Chunk* next = At(c, static_cast<ptrdiff_t>(size));
    const bool free = !(next->sizeFlags & kPrevInUse);
    // The previous neighbour, when free, must end exactly here.
    if (!(c->sizeFlags & kPrevInUse))
    {
        if (c->prevSize < kMinChunk || (c->prevSize & 7) ||
            Addr(c) - c->prevSize < Addr(core->firstChunk))
            return false;
        const Chunk* prev = At(c, -static_cast<ptrdiff_t>(c->prevSize));
        if (SizeOf(prev) != c->prevSize || !ValidateChunkAt(prev, depth + 1))
            return false;
    }
    if (next != fence)
    {
        const size_t nextSize = SizeOf(next);
        if (nextSize < kMinChunk || Addr(next) + nextSize > Addr(fence))
            return false;
        if (!ValidateChunkAt(next, depth + 1))
            return false;
    }
    if (free)
    {
        if (next->prevSize != size)
            return false; // footer
        if (next != fence && !IsInUse(next))
            return false; // two free chunks side by side
        if (c->fd == c || c->bk == c)
        {
            if (c != m_top || c->fd != c || c->bk != c)
                return false;
        }
        else
        {
            if (c == m_top || !IsLink(c->fd) || !IsLink(c->bk))
                return false;
            if (c->fd->bk != c || c->bk->fd != c)
                return false;
        }
    }
    else if (c == m_top)
        return false;
    return true;
}

int32_t GeneralAllocator::ValidateHeap(int32_t level)
{
    Lock();
    int32_t faults = 0;
    if (level >= 1)
    {
        if (HasTop())
        {
            if (!ValidateChunkAt(m_top, 0) || IsInUse(m_top))
                ++faults;
        }
        if (static_cast<int32_t>(m_mappedCount) < 0 || m_mappedCount > m_maxMappedCount)
            ++faults;
    }
    if (level >= 2)
    {
        for (uint32_t index = 1; index < kBinCount; ++index)
        {
            Chunk* bin = Bin(index);
            if (!IsLink(bin->fd) || !IsLink(bin->bk) || bin->fd->bk != bin || bin->bk->fd != bin)
            {
                ++faults;
                continue;
            }
            const bool nonEmpty = bin->fd != bin;
            if (index >= 2 && nonEmpty && !(m_binMap[index >> 5] & (1u << (index & 31))))
                ++faults;
            size_t previous = 0;
            size_t steps = 0;
            for (Chunk* c = bin->fd; c != bin; c = c->fd, ++steps)
            {
                if (steps >= kMaxListSteps || !IsLink(c) || IsSentinel(c))
                {
                    ++faults; // a link out of the heap, into another bin, or a loop
                    break;
                }
                if (!ValidateChunkAt(c, 0) || IsInUse(c) || c == m_top)
                {
                    ++faults;
                    if (!IsLink(c->fd) || c->fd->bk != c)
                        break;
                    continue;
                }
                const size_t size = SizeOf(c);
                if (index >= 2 && BinIndex(size) != index)
                    ++faults;
                if (index >= 2 && size >= kSmallLimit && size < previous)
                    ++faults; // large bins are kept sorted
                previous = size;
            }
        }
        if (m_topPad >= 100000)
            ++faults;
        if (m_corePageSize == 0 || (m_corePageSize & (m_corePageSize - 1)))
            ++faults;
        size_t count = 0;
        size_t bytes = 0;
        bool listSound = true;
        for (MappedTrailer* t = m_mapped.fd; t != &m_mapped; t = t->fd)
        {
            if (count >= kMaxListSteps || !Committed(t, kTrailer) || t->fd->bk != t)
            {
                listSound = false;
                break;
            }
            Chunk* c = At(t, -static_cast<ptrdiff_t>(t->chunkSize));
            ++count;
            bytes += c->prevSize + t->chunkSize + kTrailer;
        }
        if (!listSound || count != m_mappedCount || bytes != m_mappedBytes)
            ++faults;
        if (level >= 3 && listSound)
        {
            for (MappedTrailer* t = m_mapped.fd; t != &m_mapped; t = t->fd)
                if (!ValidateChunkAt(At(t, -static_cast<ptrdiff_t>(t->chunkSize)), 0))
                    ++faults;
        }
    }
    if (level >= 3)
    {
        bool stop = false;
        size_t coreSteps = 0;
        for (CoreBlock* core = m_cores.next; core != &m_cores && !stop; core = core->next)
        {
            if (++coreSteps > kMaxListSteps)
            {
                ++faults;
                break;
            }
            Chunk* fence = FenceOf(core);
            if (SizeOf(fence) != 8)
            {
                ++faults;
                break;
            }
            for (Chunk* c = core->firstChunk; c != fence; c = NextOf(c))
            {
                if (!ValidateChunkAt(c, 0))
                {
                    ++faults;
                    stop = true; // sizes can no longer be trusted to find the next chunk
                    break;
                }
            }
        }
    }
    Unlock();
    return faults;
}

// ---- Walks ---------------------------------------------------------------------------------

bool GeneralAllocator::FillChunkEntry(CoreBlock* core, Chunk* c, uint32_t flags, WalkEntry& entry)
{
    const bool reserved = (c->sizeFlags & kReservedBit) != 0;
    const bool inUse = c != m_top && IsInUse(c) && !reserved;
    const bool internal = inUse && (c->sizeFlags & kIsInternal);
    uint8_t type;
    if (internal)
        type = static_cast<uint8_t>(kWalkInternal);
    else if (inUse)
        type = static_cast<uint8_t>(kWalkInUse);
    else
        type = static_cast<uint8_t>(kWalkFree);
    if (!(flags & type))
        return false;
    entry.core = core;
    entry.chunk = c;
    entry.size = SizeOf(c);
    entry.mapped = 0;
    entry.type = type;
    if (type == kWalkFree)
    {
        entry.userAddress = reinterpret_cast<char*>(c) + kMinChunk;
        entry.usableSize = SizeOf(c) - kMinChunk;
    }
    else
    {
        entry.userAddress = reinterpret_cast<char*>(c) + kChunkHeaderSize;
        entry.usableSize = SizeOf(c) - 4;
    }
    return true;
}

void GeneralAllocator::StartLiveWalk(WalkContext* context, uint32_t flags)
{
    context->flags = flags;
    context->live = 1;
    context->coreReported = 0;
    context->core = m_cores.prev; // the oldest core first
    context->chunk = nullptr;
    context->mapped = nullptr;
    context->entryCount = 0;
    context->nextIndex = 0;
}

bool GeneralAllocator::StepLiveWalk(WalkContext* context, WalkEntry& entry)
{
    const uint32_t flags = context->flags;
    while (context->core != &m_cores)
    {
        CoreBlock* core = context->core;
        Chunk* fence = FenceOf(core);
        if (!context->coreReported)
        {
            context->coreReported = 1;
            context->chunk = core->firstChunk;
            if (flags & kWalkCores)
            {
                entry.core = core;
                entry.chunk = core->firstChunk;
                entry.size = core->committedSize;
                entry.userAddress = core;
                entry.usableSize = core->committedSize;
                entry.type = static_cast<uint8_t>(kWalkCores);
                entry.mapped = 0;
                return true;
            }
        }
        while (context->chunk && context->chunk != fence)
        {
            Chunk* c = context->chunk;
            context->chunk = SizeOf(c) >= kMinChunk ? NextOf(c) : nullptr;
            if (FillChunkEntry(core, c, flags, entry))
                return true;
        }
        context->core = core->prev;
        context->coreReported = 0;
        context->chunk = nullptr;
    }
    if (!(flags & (kWalkInUse | kWalkInternal)))
        return false;
    for (;;)
    {
        if (context->mapped == &m_mapped)
            return false;
        context->mapped = context->mapped ? context->mapped->fd : m_mapped.fd;
        MappedTrailer* t = context->mapped;
        if (t == &m_mapped)
            return false;
        Chunk* c = At(t, -static_cast<ptrdiff_t>(t->chunkSize));
        const bool internal = (c->sizeFlags & kIsInternal) != 0;
        const uint32_t type = internal ? kWalkInternal : kWalkInUse;
        if (!(flags & type) || (c->sizeFlags & kReservedBit))
            continue;
        entry.core = reinterpret_cast<char*>(c) - c->prevSize;
        entry.chunk = c;
        entry.size = c->prevSize + t->chunkSize + kTrailer;
        entry.userAddress = reinterpret_cast<char*>(c) + kChunkHeaderSize;
        entry.usableSize = SizeOf(c) - 8;
        entry.type = static_cast<uint8_t>(type);
        entry.mapped = 1;
        return true;
    }
}

GeneralAllocator::WalkContext* GeneralAllocator::WalkBegin(uint32_t flags, bool snapshot,
                                                           void* buffer, size_t bufferSize)
{
    Lock();
    size_t room = WalkContextSize(1);
    if (snapshot)
    {
        alignas(WalkContext) unsigned char counterStorage[WalkContextSize(1)];
        auto* counter = reinterpret_cast<WalkContext*>(counterStorage);
        StartLiveWalk(counter, flags);
        size_t count = 0;
        WalkEntry entry;
        while (StepLiveWalk(counter, entry))
            ++count;
        room = WalkContextSize(count + 4);
    }
    WalkContext* context = nullptr;
    bool callerBuffer = false;
    if (buffer && bufferSize >= room && (Addr(buffer) % alignof(WalkContext)) == 0)
    {
        context = static_cast<WalkContext*>(buffer);
        callerBuffer = true;
    }
    else if (room <= kMaxRequest)
    {
        if (Chunk* c = AllocateChunk(room, kFlagInternal, true))
        {
            c->sizeFlags |= kIsInternal;
            context = reinterpret_cast<WalkContext*>(reinterpret_cast<char*>(c) + kChunkHeaderSize);
        }
    }
    if (!context)
    {
        Unlock();
        return nullptr;
    }
    StartLiveWalk(context, flags);
    context->magic = kWalkMagic;
    context->length = static_cast<uint32_t>(room);
    context->callerBuffer = callerBuffer;
    context->begun = 1;
    if (snapshot)
    {
        const size_t capacity = (room - sizeof(WalkContext)) / sizeof(WalkEntry) + 1;
        alignas(WalkContext) unsigned char walkerStorage[WalkContextSize(1)];
        auto* walker = reinterpret_cast<WalkContext*>(walkerStorage);
        StartLiveWalk(walker, flags);
        uint32_t count = 0;
        WalkEntry entry;
        while (count < capacity && StepLiveWalk(walker, entry))
            context->entries[count++] = entry;
        context->live = 0;
        context->entryCount = count;
    }
    return context; // the lock stays held until WalkEnd
}

const GeneralAllocator::WalkEntry* GeneralAllocator::WalkNext(WalkContext* context)
{
    if (!context || context->magic != kWalkMagic)
        return nullptr;
    if (context->live)
    {
        if (!context->begun)
            return nullptr; // a live walk reads the heap only while it holds the lock
        return StepLiveWalk(context, context->entries[0]) ? &context->entries[0] : nullptr;
    }
    if (context->nextIndex >= context->entryCount)
        return nullptr;
    return &context->entries[context->nextIndex++];
}

bool GeneralAllocator::WalkEnd(WalkContext* context)
{
    if (!context || context->magic != kWalkMagic)
        return false;
    const bool begun = context->begun != 0;
    if (begun && !context->callerBuffer)
    {
        context->magic = 0;
        ReleaseChunk(At(context, -static_cast<ptrdiff_t>(kChunkHeaderSize)));
    }
    else
    {
        context->begun = 0;
        context->nextIndex = 0;
    }
    if (begun)
        Unlock();
    return true;
}

void GeneralAllocator::ForEachBlock(BlockFunction function, void* context, uint32_t flags)
{
    if (!function)
        return;
    alignas(WalkContext) unsigned char storage[WalkContextSize(1)];
    WalkContext* walk = WalkBegin(flags, false, storage, sizeof(storage));
    if (!walk)
        return;
    while (const WalkEntry* entry = WalkNext(walk))
        if (!function(*entry, context))
            break;
    WalkEnd(walk);
}

// ---- Descriptions --------------------------------------------------------------------------

GeneralAllocator::Chunk* GeneralAllocator::LocateChunk(const void* pointer)
{
    const uintptr_t user = Addr(pointer);
    if (CoreBlock* core = CoreHolding(pointer))
    {
        Chunk* fence = FenceOf(core);
        for (Chunk* c = core->firstChunk; c != fence && SizeOf(c) >= kMinChunk; c = NextOf(c))
        {
            if (Addr(c) + kChunkHeaderSize == user)
                return c;
            if (Addr(c) + kChunkHeaderSize > user)
                break;
        }
        return nullptr;
    }
    for (MappedTrailer* t = m_mapped.fd; t != &m_mapped; t = t->fd)
    {
        Chunk* c = At(t, -static_cast<ptrdiff_t>(t->chunkSize));
        if (Addr(c) + kChunkHeaderSize == user)
            return c;
    }
    return nullptr;
}

size_t GeneralAllocator::DescribeEntry(const WalkEntry& entry, char* buffer, size_t bufferSize,
                                       bool endOfLine)
{
    detail::FieldWriter out(buffer, bufferSize);
    const char sep = m_traceSeparator;
    const auto* chunk = static_cast<const Chunk*>(entry.chunk);
    const bool core = entry.type == kWalkCores;
    const bool free = entry.type == kWalkFree;
    const size_t shown = core ? entry.size : SizeOf(chunk) - kChunkHeaderSize;
    out.Field(detail::kRoomAddress, "addr: 0x%012llx%c",
              static_cast<unsigned long long>(Addr(entry.userAddress)), sep);
    out.Field(detail::kRoomSize, "size: %10u (%8x)%c", static_cast<uint32_t>(shown),
              static_cast<uint32_t>(shown), sep);
    if (!core)
    {
        char data[detail::kDataTextSize];
        detail::RenderBlockData(static_cast<const uint8_t*>(entry.userAddress), entry.usableSize,
                                data);
        out.Field(detail::kRoomData, "data: %s%c", data, sep);
        const bool internal = (chunk->sizeFlags & kIsInternal) && !free;
        const bool mapped = entry.mapped != 0;
        if (internal || mapped)
            out.Field(detail::kRoomAttributes, "attr: %s %s%c", internal ? "internal" : "",
                      mapped ? "mapped" : "", sep);
        if (free)
            out.Field(detail::kRoomFree, "<space>%c", sep);
    }
    if (endOfLine)
        out.EndOfLine(m_traceEndOfLine);
    return out.Length();
}

size_t GeneralAllocator::DescribeBlock(const void* pointer, char* buffer, size_t bufferSize,
                                       bool endOfLine)
{
    if (buffer && bufferSize)
        buffer[0] = '\0';
    if (!pointer || !buffer)
        return 0;
    Lock();
    size_t length = 0;
    if (Chunk* c = LocateChunk(pointer))
    {
        WalkEntry entry{};
        entry.chunk = c;
        entry.size = SizeOf(c);
        entry.userAddress = const_cast<void*>(pointer);
        if (c->sizeFlags & kIsMapped)
        {
            entry.mapped = 1;
            entry.type = static_cast<uint8_t>(kWalkInUse);
            entry.usableSize = SizeOf(c) - 8;
        }
        else
        {
            const bool inUse = c != m_top && IsInUse(c) && !(c->sizeFlags & kReservedBit);
            entry.type = static_cast<uint8_t>(inUse ? kWalkInUse : kWalkFree);
            entry.usableSize = SizeOf(c) - (inUse ? 4 : kChunkHeaderSize);
        }
        length = DescribeEntry(entry, buffer, bufferSize, endOfLine);
    }
    Unlock();
    return length;
}

void GeneralAllocator::TraceBlocks(TraceOutput output, void* context, uint32_t flags)
{
    if (!m_traceInternal)
        flags &= ~kWalkInternal;
    alignas(WalkContext) unsigned char storage[WalkContextSize(1)];
    WalkContext* walk = WalkBegin(flags, false, storage, sizeof(storage));
    if (!walk)
        return;
    char text[4000];
    while (const WalkEntry* entry = WalkNext(walk))
    {
        DescribeEntry(*entry, text, sizeof(text), true);
        if (output)
            output(context, text);
        else
            Trace(text);
    }
    WalkEnd(walk);
}

} // namespace Allocator
} // namespace Qv
