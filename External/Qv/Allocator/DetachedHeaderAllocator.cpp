// DetachedHeaderAllocator: cores, block records, size lists, the user-address hash table,
// allocation (low best fit by size class, high from the newest core's top), release with
// merging, reallocation through the copy function, walks and descriptions.
//
// The managed memory is read only by the copy function (reallocation) and by the optional data
// rendering of DescribeBlock; everything else works on records. Every public operation takes
// the lock when there is one; the failure handler runs with the lock fully released.
#include "External/Qv/Allocator/DetachedHeaderAllocator.h"

#include "External/Qv/Allocator/GeneralAllocator.h"
#include "External/Qv/Allocator/detail/BlockText.h"

#include "Platform/System/System.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Qv
{
namespace Allocator
{

namespace
{

using Address = DetachedHeaderAllocator::Address;
using Block = DetachedHeaderAllocator::Block;

inline size_t RoundUp16(size_t n)
{
    return (n + 15) & ~size_t(15);
}
inline Address AlignUp(Address value, size_t alignment)
{
    return (value + alignment - 1) & ~Address(alignment - 1);
}
inline size_t BlockSizeFor(size_t n)
{
    return n <= 16 ? 16 : RoundUp16(n);
}

void* HeapRecordAllocate(size_t size, void*)
{
    return LibraryHeap().Allocate(size);
}
void HeapRecordRelease(void* record, size_t, void*)
{
    LibraryHeap().Release(record);
}

void PlainCopy(Address destination, Address source, size_t size, void*)
{
    std::memmove(reinterpret_cast<void*>(destination), reinterpret_cast<const void*>(source), size);
}
void PlainFill(Address destination, uint8_t value, size_t size, void*)
{
    std::memset(reinterpret_cast<void*>(destination), value, size);
}
bool PlainFillCheck(Address source, uint8_t value, size_t size, void*)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(source);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != value)
            return false;
    return true;
}

void DefaultAssert(void*, const char* message)
{
    Platform::debugOutput(message);
    Platform::debugOutput("\n");
    Platform::debugBreak();
}

} // namespace

// ---- Life ----------------------------------------------------------------------------------

DetachedHeaderAllocator::DetachedHeaderAllocator()
{
    SetDefaults();
    CreateLock();
}

DetachedHeaderAllocator::DetachedHeaderAllocator(RecordAllocateFunction allocate,
                                                 RecordReleaseFunction release, void* context,
                                                 Address coreBase, size_t coreSize,
                                                 CoreReleaseFunction coreRelease,
                                                 void* coreReleaseContext, size_t initialBuckets)
    : DetachedHeaderAllocator()
{
    Init(allocate, release, context, coreBase, coreSize, coreRelease, coreReleaseContext,
         initialBuckets);
}

DetachedHeaderAllocator::~DetachedHeaderAllocator()
{
    if (m_initialized)
        Shutdown();
    DeleteLock();
}

void DetachedHeaderAllocator::SetDefaults()
{
    m_cores.prev = m_cores.next = &m_cores;
    for (Block& list : m_sizeLists)
    {
        list = Block{};
        list.prevFree = list.nextFree = &list;
    }
    m_copy = PlainCopy;
    m_fill = PlainFill;
    m_fillCheck = PlainFillCheck;
    m_assertHandler = DefaultAssert;
}

void DetachedHeaderAllocator::CreateLock()
{
    m_lock.Create();
}

void DetachedHeaderAllocator::DeleteLock()
{
    m_lock.Delete();
}

void DetachedHeaderAllocator::Lock()
{
    m_lock.Enter();
}

void DetachedHeaderAllocator::Unlock()
{
    m_lock.Leave();
}

void DetachedHeaderAllocator::ReportAssert(const char* message)
{
    if (m_assertHandler)
        m_assertHandler(m_assertContext, message);
}

bool DetachedHeaderAllocator::Init(RecordAllocateFunction allocate, RecordReleaseFunction release,
                                   void* context, Address coreBase, size_t coreSize,
                                   CoreReleaseFunction coreRelease, void* coreReleaseContext,
                                   size_t initialBuckets)
{
    if (m_relockOnInit)
    {
        CreateLock();
        m_relockOnInit = false;
    }
    Lock();
    m_recordAllocate = allocate ? allocate : HeapRecordAllocate;
    m_recordRelease = release ? release : HeapRecordRelease;
    m_recordContext = context;
    m_initialized = true;
    if (initialBuckets && !m_buckets)
    {
        const size_t count = std::max(initialBuckets, kMinBuckets);
        if (auto** buckets =
                static_cast<Block**>(m_recordAllocate(count * sizeof(Block*), m_recordContext)))
        {
            std::memset(buckets, 0, count * sizeof(Block*));
            m_buckets = buckets;
            m_bucketCount = count;
        }
    }
    const bool added = coreSize && AddCore(coreBase, coreSize, coreRelease, coreReleaseContext);
    Unlock();
    return added;
}

void DetachedHeaderAllocator::Shutdown()
{
    Lock();
    while (m_cores.next != &m_cores)
    {
        Core* core = m_cores.next;
        for (Block* b = core->lowest; b;)
        {
            Block* higher = b->higher;
            FreeBlockRecord(b);
            b = higher;
        }
        UnlinkCore(core);
    }
    if (m_buckets)
        m_recordRelease(m_buckets, m_bucketCount * sizeof(Block*), m_recordContext);
    m_buckets = nullptr;
    m_bucketCount = 0;
    m_hashEntries = 0;
    for (Block& list : m_sizeLists)
        list.prevFree = list.nextFree = &list;
    m_initialized = false;
    Unlock();
    m_relockOnInit = m_lock.Exists();
    DeleteLock();
}

// ---- Records -------------------------------------------------------------------------------

DetachedHeaderAllocator::Block* DetachedHeaderAllocator::NewBlock()
{
    if (!m_recordAllocate)
        return nullptr;
    void* memory = m_recordAllocate(sizeof(Block), m_recordContext);
    return memory ? new (memory) Block{} : nullptr;
}

void DetachedHeaderAllocator::FreeBlockRecord(Block* block)
{
    m_recordRelease(block, sizeof(Block), m_recordContext);
}

uint32_t DetachedHeaderAllocator::SizeClass(size_t size)
{
    if (size < 128)
        return 0;
    const int log2 = 63 - __builtin_clzll(static_cast<unsigned long long>(size));
    return static_cast<uint32_t>(std::min(log2 - 6, 7));
}

void DetachedHeaderAllocator::InsertFree(Block* block)
{
    Block* list = &m_sizeLists[SizeClass(SizeOf(block))];
    Block* position = list->nextFree;
    while (position != list && SizeOf(position) < SizeOf(block))
        position = position->nextFree;
    // In front of the first block that is not smaller.
    block->nextFree = position;
    block->prevFree = position->prevFree;
    position->prevFree->nextFree = block;
    position->prevFree = block;
}

void DetachedHeaderAllocator::RemoveFree(Block* block)
{
    block->prevFree->nextFree = block->nextFree;
    block->nextFree->prevFree = block->prevFree;
    block->prevFree = block->nextFree = nullptr;
}

// ---- Hash table ----------------------------------------------------------------------------

bool DetachedHeaderAllocator::EnsureHashRoom()
{
    if (m_bucketCount && 4 * m_hashEntries + 4 < 2 * m_bucketCount)
        return true;
    const size_t count = std::max(2 * m_bucketCount + 1, kMinBuckets);
    auto** buckets =
        static_cast<Block**>(m_recordAllocate(count * sizeof(Block*), m_recordContext));
    if (!buckets)
        return m_bucketCount != 0; // the old table still works, only more loaded
    std::memset(buckets, 0, count * sizeof(Block*));
    Block** old = m_buckets;
    const size_t oldCount = m_bucketCount;
    m_buckets = buckets;
    m_bucketCount = count;
    m_hashEntries = 0;
    for (size_t i = 0; i < oldCount; ++i)
        for (Block* b = old[i]; b;)
        {
            Block* next = b->nextFree;
            HashInsert(b);
            b = next;
        }
    if (old)
        m_recordRelease(old, oldCount * sizeof(Block*), m_recordContext);
    return true;
}

void DetachedHeaderAllocator::HashInsert(Block* block)
{
    Block*& head = m_buckets[(block->user / 16) % m_bucketCount];
    block->prevFree = nullptr;
    block->nextFree = head;
    if (head)
        head->prevFree = block;
    head = block;
    ++m_hashEntries;
}

void DetachedHeaderAllocator::HashRemove(Block* block)
{
    Block*& head = m_buckets[(block->user / 16) % m_bucketCount];
    if (block->prevFree)
        block->prevFree->nextFree = block->nextFree;
    else
        head = block->nextFree;
    if (block->nextFree)
        block->nextFree->prevFree = block->prevFree;
    block->prevFree = block->nextFree = nullptr;
    --m_hashEntries;
}

DetachedHeaderAllocator::Block* DetachedHeaderAllocator::HashFind(Address user) const
{
    if (!m_bucketCount)
        return nullptr;
    for (Block* b = m_buckets[(user / 16) % m_bucketCount]; b; b = b->nextFree)
        if (b->user == user)
            return b;
    return nullptr;
}

// ---- Cores ---------------------------------------------------------------------------------

DetachedHeaderAllocator::Core* DetachedHeaderAllocator::CoreHolding(Address address)
{
    for (Core* core = m_cores.next; core != &m_cores; core = core->next)
        if (address >= core->base && address - core->base < (core->sizeFlags & ~size_t(15)))
            return core;
    return nullptr;
}

DetachedHeaderAllocator::Core* DetachedHeaderAllocator::CoreAt(Address base)
{
    for (Core* core = m_cores.next; core != &m_cores; core = core->next)
        if (core->base == base)
            return core;
    return nullptr;
}

DetachedHeaderAllocator::Core* DetachedHeaderAllocator::CoreOf(Block* block)
{
    return CoreHolding(block->start);
}

DetachedHeaderAllocator::Block* DetachedHeaderAllocator::BlockHolding(Core* core, Address address)
{
    for (Block* b = core->lowest; b; b = b->higher)
        if (address >= b->start && address < EndOf(b))
            return b;
    return nullptr;
}

void DetachedHeaderAllocator::LinkAfter(Core* core, Block* lower, Block* block)
{
    block->lower = lower;
    block->higher = lower ? lower->higher : core->lowest;
    if (block->higher)
        block->higher->lower = block;
    else
        core->highest = block;
    if (lower)
        lower->higher = block;
    else
        core->lowest = block;
}

void DetachedHeaderAllocator::UnlinkBlock(Core* core, Block* block)
{
    if (block->lower)
        block->lower->higher = block->higher;
    else
        core->lowest = block->higher;
    if (block->higher)
        block->higher->lower = block->lower;
    else
        core->highest = block->lower;
}

bool DetachedHeaderAllocator::AddCore(Address base, size_t size, CoreReleaseFunction release,
                                      void* context)
{
    size &= ~size_t(15);
    if (!size || base + size < base)
        return false;
    Lock();
    bool added = false;
    for (Core* core = m_cores.next; core != &m_cores; core = core->next)
    {
        const size_t coreSize = core->sizeFlags & ~size_t(15);
        if (base < core->base + coreSize && core->base < base + size)
        {
            Unlock();
            return false; // overlaps a core already managed
        }
    }
    if (Block* block = NewBlock())
    {
        Core* core = nullptr;
        if (!m_builtInUsed)
        {
            core = &m_builtInCore;
            m_builtInUsed = true;
        }
        else if (void* memory = m_recordAllocate(sizeof(Core), m_recordContext))
            core = new (memory) Core{};
        if (!core)
            FreeBlockRecord(block);
        else
        {
            core->sizeFlags = size | 1;
            core->base = base;
            core->release = release;
            core->releaseContext = context;
            core->prev = m_cores.prev;
            core->next = &m_cores;
            m_cores.prev->next = core;
            m_cores.prev = core;
            block->start = base;
            block->sizeFlags = size;
            block->user = base;
            core->lowest = core->highest = block;
            InsertFree(block);
            added = true;
        }
    }
    Unlock();
    return added;
}

bool DetachedHeaderAllocator::ExtendCore(Address base, size_t extraSize)
{
    if (extraSize & 15)
        return false;
    Lock();
    Core* core = CoreAt(base);
    bool extended = core != nullptr;
    if (core && extraSize)
    {
        const size_t size = core->sizeFlags & ~size_t(15);
        const Address from = base + size;
        if (from + extraSize < from)
            extended = false;
        for (Core* other = m_cores.next; extended && other != &m_cores; other = other->next)
            if (other != core && from < other->base + (other->sizeFlags & ~size_t(15)) &&
                other->base < from + extraSize)
                extended = false; // the added range belongs to another core
        Block* highest = core->highest;
        if (extended && !InUse(highest))
        {
            RemoveFree(highest);
            highest->sizeFlags += extraSize;
            InsertFree(highest);
        }
        else if (extended)
        {
            Block* block = NewBlock();
            if (!block)
                extended = false;
            else
            {
                block->start = EndOf(highest);
                block->sizeFlags = extraSize;
                block->user = block->start;
                LinkAfter(core, highest, block);
                InsertFree(block);
            }
        }
        if (extended)
            core->sizeFlags = (size + extraSize) | 1;
    }
    Unlock();
    return extended;
}

bool DetachedHeaderAllocator::RemoveCoreLocked(Core* core)
{
    Block* block = core->lowest;
    if (!block || block != core->highest || InUse(block))
        return false;
    RemoveFree(block);
    FreeBlockRecord(block);
    UnlinkCore(core);
    return true;
}

void DetachedHeaderAllocator::UnlinkCore(Core* core)
{
    core->prev->next = core->next;
    core->next->prev = core->prev;
    if (core->release)
        core->release(this, core->base, core->sizeFlags & ~size_t(15), core->releaseContext);
    if (core == &m_builtInCore)
    {
        m_builtInCore = Core{};
        m_builtInUsed = false;
    }
    else
        m_recordRelease(core, sizeof(Core), m_recordContext);
}

int32_t DetachedHeaderAllocator::RemoveCore(Address base)
{
    Lock();
    int32_t removed = 0;
    if (base == 0)
    {
        for (Core* core = m_cores.next; core != &m_cores;)
        {
            Core* next = core->next;
            removed += RemoveCoreLocked(core) ? 1 : 0;
            core = next;
        }
    }
    else if (Core* core = CoreAt(base))
        removed = RemoveCoreLocked(core) ? 1 : 0;
    Unlock();
    return removed;
}

size_t DetachedHeaderAllocator::CoreCount()
{
    Lock();
    size_t count = 0;
    for (Core* core = m_cores.next; core != &m_cores; core = core->next)
        ++count;
    Unlock();
    return count;
}

// ---- Allocation ----------------------------------------------------------------------------

DetachedHeaderAllocator::Block* DetachedHeaderAllocator::Carve(Block* block, Address from,
                                                               size_t size, Address user)
{
    // The block is off its size list. Gaps of at least the minimum split get records of their
    // own; smaller gaps, or gaps for which no record can be had, stay inside the block.
    Core* core = CoreOf(block);
    const size_t lead = from - block->start;
    if (lead && lead >= m_minimumSplit)
    {
        if (Block* gap = NewBlock())
        {
            gap->start = block->start;
            gap->sizeFlags = lead;
            gap->user = gap->start;
            LinkAfter(core, block->lower, gap);
            InsertFree(gap);
            block->start = from;
            block->sizeFlags -= lead;
        }
    }
    const Address end = EndOf(block);
    const size_t trail = end - (from + size);
    if (trail && trail >= m_minimumSplit)
    {
        if (Block* rest = NewBlock())
        {
            rest->start = from + size;
            rest->sizeFlags = trail;
            rest->user = rest->start;
            LinkAfter(core, block, rest);
            InsertFree(rest);
            block->sizeFlags -= trail;
        }
    }
    block->user = user;
    return block;
}

Address DetachedHeaderAllocator::Commit(Block* block)
{
    block->sizeFlags |= 1;
    block->tag = 0;
    HashInsert(block);
    return block->user;
}

bool DetachedHeaderAllocator::CallFailureHandler(uint32_t& calls, size_t requested,
                                                 size_t blockSize)
{
    if (!m_failureHandler || calls + 1 >= m_maxFailureRetries)
        return false;
    ++calls;
    const uint32_t held = m_lock.LeaveAll();
    const bool retry = m_failureHandler(this, requested, blockSize, m_failureContext);
    m_lock.Reenter(held);
    return retry;
}

Address DetachedHeaderAllocator::AllocateLocked(size_t n, uint32_t flags)
{
    if (n >= kMaxRequest)
        return m_null;
    const size_t c = BlockSizeFor(n);
    uint32_t calls = 0;
    for (;;)
    {
        if (EnsureHashRoom())
        {
            if (flags & kFlagHigh)
            {
                for (Core* core = m_cores.prev; core != &m_cores; core = core->prev)
                    for (Block* b = core->highest; b; b = b->lower)
                        if (!InUse(b) && SizeOf(b) >= c)
                        {
                            RemoveFree(b);
                            Carve(b, EndOf(b) - c, c, m_null);
                            b->user = b->start;
                            return Commit(b);
                        }
            }
            else
            {
                for (uint32_t cls = SizeClass(c); cls < kSizeLists; ++cls)
                {
                    Block* list = &m_sizeLists[cls];
                    for (Block* b = list->nextFree; b != list; b = b->nextFree)
                        if (SizeOf(b) >= c)
                        {
                            RemoveFree(b);
                            Carve(b, b->start, c, m_null);
                            b->user = b->start;
                            return Commit(b);
                        }
                }
            }
        }
        if (!CallFailureHandler(calls, n, c))
            return m_null;
    }
}

Address DetachedHeaderAllocator::AllocateAlignedLocked(size_t n, size_t alignment, size_t offset,
                                                       uint32_t flags)
{
    if (alignment <= 16 && offset == 0)
        return AllocateLocked(n, flags);
    if (n >= kMaxRequest || alignment > (size_t(1) << 30) || offset > (size_t(1) << 30))
        return m_null;
    const size_t d = BlockSizeFor(n);
    size_t a = 16;
    while (a < alignment)
        a <<= 1;
    const size_t f = RoundUp16(a + d + offset);
    // Takes the free block b for an object at x: the block is cut at 16-byte steps around it.
    auto place = [&](Block* b, Address x)
    {
        RemoveFree(b);
        const Address from = b->start + ((x - b->start) & ~Address(15));
        const Address to = b->start + RoundUp16(x + d - b->start);
        Carve(b, from, to - from, x);
        b->user = x;
        return Commit(b);
    };
    uint32_t calls = 0;
    for (;;)
    {
        if (EnsureHashRoom())
        {
            if (flags & kFlagHigh)
            {
                for (Core* core = m_cores.prev; core != &m_cores; core = core->prev)
                    for (Block* b = core->highest; b; b = b->lower)
                        if (!InUse(b) && SizeOf(b) >= f)
                        {
                            const Address end = EndOf(b);
                            Address x = AlignUp(end - d + offset, a) - offset;
                            if (x + d > end)
                                x = AlignUp(end - f + offset, a) - offset;
                            return place(b, x);
                        }
            }
            for (uint32_t cls = SizeClass(d); cls < kSizeLists; ++cls)
            {
                Block* list = &m_sizeLists[cls];
                for (Block* b = list->nextFree; b != list; b = b->nextFree)
                    if (SizeOf(b) >= d && ((b->start + offset) & (a - 1)) == 0)
                        return place(b, b->start);
            }
            for (uint32_t cls = SizeClass(f); cls < kSizeLists; ++cls)
            {
                Block* list = &m_sizeLists[cls];
                for (Block* b = list->nextFree; b != list; b = b->nextFree)
                    if (SizeOf(b) >= f)
                        return place(b, AlignUp(b->start + offset, a) - offset);
            }
        }
        if (!CallFailureHandler(calls, d, f))
            return m_null;
    }
}

Address DetachedHeaderAllocator::Allocate(size_t size, uint32_t flags)
{
    Lock();
    const Address result = AllocateLocked(size, flags);
    Unlock();
    return result;
}

Address DetachedHeaderAllocator::AllocateAligned(size_t size, size_t alignment, size_t offset,
                                                 uint32_t flags)
{
    Lock();
    const Address result = AllocateAlignedLocked(size, alignment, offset, flags);
    Unlock();
    return result;
}

Address* DetachedHeaderAllocator::AllocateMultiple(size_t count, const size_t* sizes,
                                                   const size_t* alignments, const size_t* offsets,
                                                   Address* results, uint32_t flags)
{
    if (!results || (count && !sizes))
        return nullptr;
    Lock();
    for (size_t i = 0; i < count; ++i)
    {
        results[i] = AllocateAlignedLocked(sizes[i], alignments ? alignments[i] : 0,
                                           offsets ? offsets[i] : 0, flags);
        if (results[i] == m_null)
        {
            for (size_t j = 0; j < i; ++j)
                if (Block* b = HashFind(results[j]))
                    ReleaseLocked(b);
            Unlock();
            return nullptr;
        }
    }
    Unlock();
    return results;
}

void DetachedHeaderAllocator::ReleaseLocked(Block* block)
{
    HashRemove(block);
    block->sizeFlags &= ~size_t(1);
    block->user = block->start;
    block->tag = 0;
    Core* core = CoreOf(block);
    if (Block* higher = block->higher; higher && !InUse(higher))
    {
        RemoveFree(higher);
        block->sizeFlags += SizeOf(higher);
        UnlinkBlock(core, higher);
        FreeBlockRecord(higher);
    }
    if (Block* lower = block->lower; lower && !InUse(lower))
    {
        RemoveFree(lower);
        lower->sizeFlags += SizeOf(block);
        UnlinkBlock(core, block);
        FreeBlockRecord(block);
        block = lower;
    }
    InsertFree(block);
}

void DetachedHeaderAllocator::Release(Address address)
{
    Lock();
    if (address != m_null)
        if (Block* block = HashFind(address))
            ReleaseLocked(block);
    Unlock();
}

Address DetachedHeaderAllocator::Reallocate(Address address, size_t size, uint32_t flags)
{
    Lock();
    Address result = m_null;
    if (address == m_null)
        result = AllocateLocked(size, flags);
    else if (Block* block = HashFind(address))
    {
        const size_t capacity = EndOf(block) - address;
        if (size <= capacity)
            result = address; // the block keeps its place (and its size)
        else if (size < kMaxRequest)
        {
            result = AllocateLocked(size, flags);
            // The failure handler may have run without the lock: look the old block up again.
            block = result != m_null ? HashFind(address) : nullptr;
            if (block)
            {
                HashFind(result)->tag = block->tag;
                m_copy(result, address, EndOf(block) - address, m_memoryContext);
                ReleaseLocked(block);
            }
        }
    }
    Unlock();
    return result;
}

int64_t DetachedHeaderAllocator::UsableSize(Address address)
{
    Lock();
    const Block* block = HashFind(address);
    const int64_t size = block ? static_cast<int64_t>(EndOf(block) - address) : -1;
    Unlock();
    return size;
}

size_t DetachedHeaderAllocator::LargestFreeBlock()
{
    Lock();
    size_t largest = 0;
    for (int32_t cls = kSizeLists - 1; cls >= 0; --cls)
    {
        Block* list = &m_sizeLists[cls];
        if (list->prevFree != list)
        {
            largest = SizeOf(list->prevFree);
            break;
        }
    }
    Unlock();
    return largest;
}

uintptr_t DetachedHeaderAllocator::Tag(Address address)
{
    Lock();
    const Block* block = address != m_null ? HashFind(address) : nullptr;
    const uintptr_t tag = block ? block->tag : 0;
    Unlock();
    return tag;
}

bool DetachedHeaderAllocator::SetTag(Address address, uintptr_t tag)
{
    Lock();
    Block* block = address != m_null ? HashFind(address) : nullptr;
    if (block)
        block->tag = tag;
    Unlock();
    return block != nullptr;
}

Address DetachedHeaderAllocator::FindBlock(Address address, int32_t mode)
{
    Lock();
    Address result = m_null;
    if (HashFind(address))
        result = address;
    else if (mode != 1)
    {
        if (Core* core = CoreHolding(address))
        {
            if (mode == -1)
                result = address;
            else if (Block* block = BlockHolding(core, address))
            {
                if (mode != 0 || InUse(block))
                    result = block->user;
            }
        }
    }
    Unlock();
    return result;
}

// ---- Options and handlers ------------------------------------------------------------------

void DetachedHeaderAllocator::SetOption(int32_t option, int64_t value)
{
    if (option == kOptionLock)
    {
        if (value)
            CreateLock();
        else
            DeleteLock();
        return;
    }
    Lock();
    switch (option)
    {
    case kOptionMaxFailureRetries:
        m_maxFailureRetries = static_cast<uint32_t>(value);
        break;
    case kOptionDescribeData:
        m_describeData = value != 0;
        break;
    case kOptionSecondFlag:
        m_secondFlag = value != 0;
        break;
    case kOptionMinimumSplit:
        m_minimumSplit = std::max<size_t>(static_cast<size_t>(value), 16);
        break;
    case kOptionNullAddress:
        m_null = static_cast<Address>(value);
        break;
    default:
        break;
    }
    Unlock();
}

int64_t DetachedHeaderAllocator::GetOption(int32_t option)
{
    Lock();
    int64_t value = 0;
    switch (option)
    {
    case kOptionLock:
        value = m_lock.Exists() ? 1 : 0;
        break;
    case kOptionReadOnlyOne:
        value = 1;
        break;
    case kOptionMaxFailureRetries:
        value = m_maxFailureRetries;
        break;
    case kOptionDescribeData:
        value = m_describeData;
        break;
    case kOptionSecondFlag:
        value = m_secondFlag;
        break;
    case kOptionMinimumSplit:
        value = static_cast<int64_t>(m_minimumSplit);
        break;
    case kOptionNullAddress:
        value = static_cast<int64_t>(m_null);
        break;
    default:
        break;
    }
    Unlock();
    return value;
}

void DetachedHeaderAllocator::SetFailureHandler(FailureHandler handler, void* context)
{
    Lock();
    m_failureHandler = handler;
    m_failureContext = context;
    Unlock();
}

void DetachedHeaderAllocator::SetAssertHandler(AssertHandler handler, void* context)
{
    Lock();
    m_assertHandler = handler ? handler : DefaultAssert;
    m_assertContext = context;
    Unlock();
}

void DetachedHeaderAllocator::SetTraceOutput(TraceOutput output, void* context)
{
    Lock();
    m_traceOutput = output;
    m_traceContext = context;
    Unlock();
}

void DetachedHeaderAllocator::SetMemoryFunctions(CopyFunction copy, FillFunction fill,
                                                 FillCheckFunction fillCheck, void* context)
{
    Lock();
    m_copy = copy ? copy : PlainCopy;
    m_fill = fill ? fill : PlainFill;
    m_fillCheck = fillCheck ? fillCheck : PlainFillCheck;
    m_memoryContext = context;
    Unlock();
}

void DetachedHeaderAllocator::LockBarrier()
{
    Lock();
    Unlock();
}

// ---- Walks and descriptions ----------------------------------------------------------------

void DetachedHeaderAllocator::WalkBegin(WalkContext& context, uint32_t flags)
{
    Lock();
    context.flags = flags;
    context.begun = true;
    context.core = m_cores.next; // the oldest core first
    context.block = nullptr;
    context.entry = WalkEntry{};
}

bool DetachedHeaderAllocator::StepWalk(WalkContext& context)
{
    while (context.core != &m_cores)
    {
        context.block = context.block ? context.block->higher : context.core->lowest;
        if (!context.block)
        {
            context.core = context.core->next;
            continue;
        }
        const Block* b = context.block;
        const uint8_t type = static_cast<uint8_t>(InUse(b) ? kWalkInUse : kWalkFree);
        if (!(context.flags & type))
            continue;
        context.entry.core = context.core->base;
        context.entry.record = b;
        context.entry.size = SizeOf(b);
        context.entry.userAddress = b->user;
        context.entry.usableSize = EndOf(b) - b->user;
        context.entry.type = type;
        return true;
    }
    return false;
}

const DetachedHeaderAllocator::WalkEntry* DetachedHeaderAllocator::WalkNext(WalkContext& context)
{
    if (!context.begun)
        return nullptr;
    return StepWalk(context) ? &context.entry : nullptr;
}

void DetachedHeaderAllocator::WalkEnd(WalkContext& context)
{
    if (!context.begun)
        return;
    context.begun = false;
    Unlock();
}

void DetachedHeaderAllocator::ForEachBlock(BlockFunction function, void* context, uint32_t flags)
{
    if (!function)
        return;
    WalkContext walk{};
    WalkBegin(walk, flags);
    while (const WalkEntry* entry = WalkNext(walk))
        if (!function(*entry, context))
            break;
    WalkEnd(walk);
}

size_t DetachedHeaderAllocator::DescribeRecord(const Block* block, Address user, char* buffer,
                                               size_t bufferSize, bool endOfLine)
{
    detail::FieldWriter out(buffer, bufferSize);
    const bool inUse = InUse(block);
    const size_t shown = inUse ? EndOf(block) - user : SizeOf(block);
    out.Field(detail::kRoomAddress, "addr: 0x%012llx%c", static_cast<unsigned long long>(user),
              m_traceSeparator);
    out.Field(detail::kRoomSize, "size: %10u (%8x)%c", static_cast<uint32_t>(shown),
              static_cast<uint32_t>(shown), m_traceSeparator);
    if (m_describeData)
    {
        char data[detail::kDataTextSize];
        detail::RenderBlockData(reinterpret_cast<const uint8_t*>(user), EndOf(block) - user, data);
        out.Field(detail::kRoomData, "data: %s%c", data, m_traceSeparator);
    }
    if (!inUse)
        out.Field(detail::kRoomFree, "<space>%c", m_traceSeparator);
    if (endOfLine)
        out.EndOfLine(m_traceEndOfLine);
    return out.Length();
}

size_t DetachedHeaderAllocator::DescribeBlock(Address address, char* buffer, size_t bufferSize,
                                              bool endOfLine)
{
    if (buffer && bufferSize)
        buffer[0] = '\0';
    if (!buffer)
        return 0;
    Lock();
    size_t length = 0;
    const Block* block = HashFind(address);
    if (!block)
        if (Core* core = CoreHolding(address))
            block = BlockHolding(core, address);
    if (block)
        length = DescribeRecord(block, block->user, buffer, bufferSize, endOfLine);
    Unlock();
    return length;
}

void DetachedHeaderAllocator::TraceBlocks(TraceOutput output, void* context, uint32_t flags)
{
    WalkContext walk{};
    WalkBegin(walk, flags);
    char text[4000];
    while (const WalkEntry* entry = WalkNext(walk))
    {
        DescribeRecord(entry->record, entry->userAddress, text, sizeof(text), true);
        if (output)
            output(context, text);
        else if (m_traceOutput)
            m_traceOutput(m_traceContext, text);
        else
            Platform::debugOutput(text);
    }
    WalkEnd(walk);
}

} // namespace Allocator
} // namespace Qv
