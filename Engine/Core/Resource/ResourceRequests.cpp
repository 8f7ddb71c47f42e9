// Request records, class FIFOs, the status map and the bundle-chunk read index.
#include "Engine/Core/Resource/ResourceRequests.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Thread/Sync.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace km
{

namespace
{

class LockScope
{
public:
    explicit LockScope(CriticalSection& lock) : m_lock(lock) { m_lock.lock(); }
    ~LockScope() { m_lock.unlock(); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    CriticalSection& m_lock;
};

uint32_t statusKey(uint32_t cls, uint16_t id)
{
    return cls << 20 | id;
}

uint32_t firstWord(const ChunkId& id)
{
    uint32_t word;
    std::memcpy(&word, id.bytes, sizeof word);
    return word;
}

} // namespace

// ---- Requests --------------------------------------------------------------------------------

RequestQueue::RequestQueue(Allocator* allocator) : m_allocator(allocator) {}

RequestQueue::~RequestQueue()
{
    for (Fifo& fifo : m_fifos)
    {
        for (Block* block : fifo.blocks)
        {
            for (uint32_t i = block->read; i < block->count; ++i)
                if (block->entries[i])
                    freeRecord(block->entries[i]);
            m_allocator->free(block);
        }
    }
}

ResourceRequest* RequestQueue::newRecord(uint32_t kind, uint32_t cls)
{
    void* memory = m_allocator->alloc(sizeof(ResourceRequest), 16);
    if (!memory)
        return nullptr;
    auto* request = new (memory) ResourceRequest;
    request->kind = kind;
    request->priorityClass = uint8_t(cls);
    return request;
}

void RequestQueue::freeRecord(ResourceRequest* request)
{
    if (request->names)
    {
        for (uint32_t i = 0; i < request->count; ++i)
            m_allocator->free(request->names[i]);
        m_allocator->free(request->names);
    }
    m_allocator->free(request->extra);
    m_allocator->free(request->chunk);
    m_allocator->free(request->ranges);
    m_allocator->free(request);
}

ResourceRequest* RequestQueue::queueLoad(int32_t slot, const char* const* names, uint32_t count,
                                         const uint32_t* extra, uint32_t extraCount, uint32_t cls)
{
    ResourceRequest* request = newRecord(RequestKind_Load, cls ? 1 : 0);
    if (!request)
        return nullptr;
    request->compartment = slot;
    if (count)
    {
        request->names = static_cast<char**>(m_allocator->alloc(count * sizeof(char*), 8));
        if (!request->names)
        {
            freeRecord(request);
            return nullptr;
        }
        for (uint32_t i = 0; i < count; ++i)
            request->names[i] =
                names && names[i] ? Allocator::strdupText(m_allocator, names[i]) : nullptr;
        request->count = count;
    }
    if (extra && extraCount)
    {
        request->extra =
            static_cast<uint32_t*>(Allocator::allocCopy(m_allocator, extra, extraCount * 4, 4));
        request->extraCount = request->extra ? extraCount : 0;
    }
    return enqueue(request);
}

ResourceRequest* RequestQueue::queueUnload(int32_t slot)
{
    ResourceRequest* request = newRecord(RequestKind_Unload, 0);
    if (!request)
        return nullptr;
    request->compartment = slot;
    return enqueue(request);
}

ResourceRequest* RequestQueue::queueRead(const ChunkId& chunk, const ReadRange* ranges,
                                         uint32_t count, uint32_t cls)
{
    ResourceRequest* request = newRecord(RequestKind_Read, cls ? 1 : 0);
    if (!request)
        return nullptr;
    request->count = 1;
    request->chunk =
        static_cast<ChunkId*>(Allocator::allocCopy(m_allocator, &chunk, sizeof chunk, 4));
    if (count)
    {
        request->ranges = static_cast<ReadRange*>(
            Allocator::allocCopy(m_allocator, ranges, count * uint32_t(sizeof(ReadRange)), 8));
        request->rangeCount = request->ranges ? count : 0;
    }
    if (!request->chunk || (count && !request->ranges))
    {
        freeRecord(request);
        return nullptr;
    }
    return enqueue(request);
}

ResourceRequest* RequestQueue::enqueue(ResourceRequest* request)
{
    LockScope scope(m_lock);
    Fifo& fifo = m_fifos[request->priorityClass & 1];
    if (fifo.blocks.empty() || fifo.blocks[fifo.blocks.size() - 1]->count == kRequestFifoBlockSize)
    {
        auto* block = static_cast<Block*>(m_allocator->alloc(sizeof(Block), 8));
        if (!block)
        {
            freeRecord(request);
            return nullptr;
        }
        block->read = 0;
        block->count = 0;
        fifo.blocks.pushBack(block);
    }
    ++m_counter;
    ++m_requestCount;
    request->id = m_counter;
    Block* last = fifo.blocks[fifo.blocks.size() - 1];
    last->entries[last->count++] = request;
    // A status entry left by an uncollected request of the same id is replaced.
    m_status[statusKey(request->priorityClass, request->id)] = uintptr_t(request);
    ++m_pending;
    return request;
}

ResourceRequest* RequestQueue::front(Fifo& fifo)
{
    if (fifo.blocks.empty())
        return nullptr;
    Block* block = fifo.blocks[0];
    return block->read < block->count ? block->entries[block->read] : nullptr;
}

bool RequestQueue::complete(ResourceRequest* request)
{
    LockScope scope(m_lock);
    Fifo& fifo = m_fifos[request->priorityClass & 1];
    // Out of order: the request stays queued and the counts stay as they are.
    if (front(fifo) != request)
        return false;
    if (m_pending)
        --m_pending;
    if (m_handover == request)
        m_handover = nullptr;
    Block* block = fifo.blocks[0];
    block->entries[block->read] = nullptr;
    m_status[statusKey(request->priorityClass, request->id)] =
        (request->flags & (RequestFlag_Cancelled | RequestFlag_Failed)) ? 1 : 0;
    freeRecord(request);
    ++block->read;
    if (block->read == block->count)
    {
        block->read = 0;
        block->count = 0;
        if (fifo.blocks.size() > 1)
        {
            m_allocator->free(block);
            fifo.blocks.eraseRange(fifo.blocks.begin(), fifo.blocks.begin() + 1);
        }
    }
    return true;
}

bool RequestQueue::isDone(uint32_t cls, uint16_t id)
{
    LockScope scope(m_lock);
    ResourceRequest* first = front(m_fifos[cls & 1]);
    if (!first || int16_t(uint16_t(first->id - id)) > 0)
        return true;
    auto found = m_status.find(statusKey(cls & 1, id));
    return found != m_status.end() && found->second <= 1;
}

bool RequestQueue::collect(uint32_t cls, uint16_t id)
{
    LockScope scope(m_lock);
    auto found = m_status.find(statusKey(cls & 1, id));
    if (found == m_status.end())
        return false;
    const uintptr_t value = found->second;
    m_status.erase(found);
    return value == 0;
}

bool RequestQueue::cancel(uint32_t cls, uint16_t id)
{
    LockScope scope(m_lock);
    for (Block* block : m_fifos[cls & 1].blocks)
        for (uint32_t i = block->read; i < block->count; ++i)
        {
            ResourceRequest* request = block->entries[i];
            if (!request || request->id != id)
                continue;
            if (request->flags & RequestFlag_InProgress)
                return false;
            request->flags |= RequestFlag_Cancelled;
            return true;
        }
    return false;
}

ResourceRequest* RequestQueue::pick()
{
    LockScope scope(m_lock);
    for (uint32_t cls : {1u, 0u})
        if (ResourceRequest* first = front(m_fifos[cls]))
            if (first->flags & RequestFlag_Cancelled)
                return first;
    if (m_handover)
        return m_handover;
    for (uint32_t cls : {1u, 0u})
        if (ResourceRequest* first = front(m_fifos[cls]))
        {
            first->flags |= RequestFlag_InProgress;
            m_handover = first;
            return first;
        }
    return nullptr;
}

uint32_t RequestQueue::pendingCount()
{
    LockScope scope(m_lock);
    return m_pending;
}

bool RequestQueue::hasHighPriorityPending()
{
    LockScope scope(m_lock);
    return front(m_fifos[1]) != nullptr;
}

uint32_t RequestQueue::statusEntries()
{
    LockScope scope(m_lock);
    return uint32_t(m_status.size());
}

// ---- Bundle-chunk reads ----------------------------------------------------------------------

BundleChunkReads::BundleChunkReads(Allocator* allocator) : m_allocator(allocator) {}

BundleChunkReads::~BundleChunkReads()
{
    useStorage(nullptr, nullptr);
}

void BundleChunkReads::useStorage(ChunkRangeRecord* ranges, void* bitmap)
{
    end();
    if (m_ownsStorage)
    {
        m_allocator->free(m_ranges);
        m_allocator->free(m_bitmap);
    }
    m_ownsStorage = !ranges || !bitmap;
    m_ranges = m_ownsStorage ? nullptr : ranges;
    m_bitmap = m_ownsStorage ? nullptr : static_cast<std::atomic<uint32_t>*>(bitmap);
}

bool BundleChunkReads::begin(const BundleChunkRecord* chunks, uint32_t count)
{
    end();
    if (count >= 0xFFFF)
        return false;
    if (!m_ranges)
        m_ranges = static_cast<ChunkRangeRecord*>(
            m_allocator->alloc(kMaxChunkRanges * uint32_t(sizeof(ChunkRangeRecord)), 16));
    if (!m_bitmap)
        m_bitmap = static_cast<std::atomic<uint32_t>*>(m_allocator->alloc(kMaxChunkRanges / 8, 16));
    uint32_t size = 16;
    while (size < count + count / 2)
        size *= 2;
    m_table = static_cast<uint16_t*>(m_allocator->alloc(size * 2, 16));
    m_chunkItems = static_cast<std::atomic<uint32_t>*>(
        m_allocator->alloc((count ? count : 1) * uint32_t(sizeof(std::atomic<uint32_t>)), 16));
    if (!m_ranges || !m_bitmap || !m_table || !m_chunkItems)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        new (&m_chunkItems[i]) std::atomic<uint32_t>(0);
    for (uint32_t i = 0; i < kMaxChunkRanges / 32; ++i)
        m_bitmap[i].store(0);
    std::fill(m_table, m_table + size, uint16_t(0xFFFF));
    m_tableSize = size;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t word = firstWord(chunks[i].id);
        uint32_t slot = word & (size - 1);
        while (m_table[slot] != 0xFFFF)
            slot = (slot + ((word & 0x3E) | 1)) & (size - 1);
        m_table[slot] = uint16_t(i);
    }
    m_chunks = chunks;
    m_chunkCount = count;
    m_rangeCount.store(0);
    m_published.store(0);
    m_active.store(1);
    return true;
}

void BundleChunkReads::end()
{
    m_active.store(0);
    m_allocator->free(m_table);
    m_table = nullptr;
    m_allocator->free(m_chunkItems);
    m_chunkItems = nullptr;
    m_tableSize = 0;
    m_chunks = nullptr;
    m_chunkCount = 0;
    m_rangeCount.store(0);
    m_published.store(0);
    if (m_bitmap)
        for (uint32_t i = 0; i < kMaxChunkRanges / 32; ++i)
            m_bitmap[i].store(0);
}

int32_t BundleChunkReads::find(const ChunkId& id) const
{
    if (!m_table)
        return -1;
    const uint32_t word = firstWord(id);
    uint32_t slot = word & (m_tableSize - 1);
    // An odd step visits every slot once, so tableSize probes end the search for an absent chunk.
    for (uint32_t probe = 0; probe < m_tableSize; ++probe)
    {
        const uint16_t entry = m_table[slot];
        if (entry == 0xFFFF)
            return -1;
        if (entry < m_chunkCount && std::memcmp(&m_chunks[entry].id, &id, sizeof id) == 0)
            return entry;
        slot = (slot + ((word & 0x3E) | 1)) & (m_tableSize - 1);
    }
    return -1;
}

uint32_t BundleChunkReads::add(const ChunkId& id, const ReadRange* ranges, uint32_t count)
{
    const int32_t chunk = find(id);
    if (chunk < 0 || (count && !ranges) || !m_chunkItems)
        return kRefusedChunkReadHandle;
    // The chunk's items must fit in one read list: the loader streams a chunk once.
    uint64_t items = 0;
    for (uint32_t i = 0; i < count; ++i)
        items += ranges[i].stride == ranges[i].blockSize ? 1 : ranges[i].blockCount;
    if (items > kMaxReadItems)
        return kRefusedChunkReadHandle;
    std::atomic<uint32_t>& chunkItems = m_chunkItems[chunk];
    if (chunkItems.fetch_add(uint32_t(items)) + items > kMaxReadItems)
    {
        chunkItems.fetch_sub(uint32_t(items));
        return kRefusedChunkReadHandle;
    }
    uint32_t first = m_rangeCount.load();
    do
    {
        if (first + uint64_t(count) > kMaxChunkRanges)
        {
            chunkItems.fetch_sub(uint32_t(items));
            return kRefusedChunkReadHandle;
        }
    } while (!m_rangeCount.compare_exchange_weak(first, first + count));
    for (uint32_t i = 0; i < count; ++i)
        m_ranges[first + i] = ChunkRangeRecord{
            uint16_t(first + i), uint16_t(chunk),      ranges[i].sourceOffset, ranges[i].blockSize,
            ranges[i].stride,    ranges[i].blockCount, ranges[i].destination};
    // The loader sees records only once they are written: writers publish in the order they
    // took their places.
    uint32_t expected = first;
    while (!m_published.compare_exchange_weak(expected, first + count))
    {
        expected = first;
        threadSleep(0);
    }
    return 0x4000000u | first;
}

uint32_t BundleChunkReads::rangeCount() const
{
    return std::min(m_published.load(), kMaxChunkRanges);
}

void BundleChunkReads::markBelow(uint32_t chunkIndex)
{
    const uint32_t n = rangeCount();
    for (uint32_t i = 0; i < n; ++i)
        if (m_ranges[i].chunkIndex < chunkIndex)
        {
            const uint32_t bit = m_ranges[i].sequence;
            m_bitmap[bit / 32].fetch_or(1u << (bit % 32));
        }
}

bool BundleChunkReads::isComplete(uint32_t record) const
{
    if (!m_bitmap || record >= kMaxChunkRanges || !active())
        return false;
    return (m_bitmap[record / 32].load() >> (record % 32)) & 1;
}

void BundleChunkReads::sortByChunk()
{
    std::stable_sort(m_ranges, m_ranges + rangeCount(),
                     [](const ChunkRangeRecord& a, const ChunkRangeRecord& b)
                     { return int16_t(uint16_t(a.chunkIndex - b.chunkIndex)) < 0; });
}

} // namespace km
