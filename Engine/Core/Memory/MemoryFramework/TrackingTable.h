// The allocation tracker's table: one node per live block, keyed by the block's address, in a
// fixed prime number of buckets whose chains stay sorted by key (equal keys after the ones
// already present), guarded by 128 striped platform locks (bucket b by lock b mod 128). Ordered
// iteration merges the sorted chains. Beside it, a reference-counted pool of interned byte
// strings (callers serialise the pool).
#pragma once

#include "Platform/System/System.h"

#include <cstddef>
#include <cstdint>

namespace km
{

// The memory a table or pool takes its nodes from.
class NodeAllocator
{
public:
    virtual ~NodeAllocator() = default;
    virtual void* allocate(size_t size) = 0;
    virtual void release(void* block) = 0;
    virtual size_t size(const void* block) const = 0;
};

class TrackingTable
{
public:
    static constexpr uint32_t kBucketCount = 7919;
    static constexpr uint32_t kLockCount = 128;

    using Visitor = bool (*)(void* context, uint64_t key, void* payload);

    TrackingTable();
    ~TrackingTable();
    TrackingTable(const TrackingTable&) = delete;
    TrackingTable& operator=(const TrackingTable&) = delete;

    void setNodeAllocator(NodeAllocator* allocator) { m_nodeAllocator = allocator; }
    static uint32_t bucketOf(uint64_t key)
    {
        return static_cast<uint32_t>((key / 16) % kBucketCount);
    }

    bool insert(uint64_t key, const void* payload, size_t payloadSize);
    bool remove(uint64_t key, void* out, size_t outSize);
    void* find(uint64_t key);
    void clear();

    void lockKey(uint64_t key) { lockOf(bucketOf(key)).enter(); }
    void unlockKey(uint64_t key) { lockOf(bucketOf(key)).leave(); }

    // Holds every lock from begin to end; only the iteration may touch the table meanwhile.
    bool beginIteration(bool ordered);
    bool next(uint64_t& key, void*& payload);
    void endIteration();

    // Visits every node bucket by bucket; a true answer stops the walk.
    void forEach(Visitor visitor, void* context);

private:
    struct Node
    {
        uint64_t key;
        Node* next;
        // payload follows
    };
    static constexpr size_t kHeader = sizeof(Node);

    Platform::CriticalSection& lockOf(uint32_t bucket) { return m_locks[bucket % kLockCount]; }
    static void* payloadOf(Node* node) { return reinterpret_cast<uint8_t*>(node) + kHeader; }

    Platform::CriticalSection m_locks[kLockCount];
    Node* m_buckets[kBucketCount];
    Node* m_snapshot[kBucketCount];
    int32_t m_iterationBucket;
    int32_t m_ordered;
    NodeAllocator* m_nodeAllocator;
};

class StringPool
{
public:
    void init(NodeAllocator* allocator, uint32_t bucketCount);
    void destroy();
    const uint8_t* intern(const void* bytes, uint32_t length);
    void release(const uint8_t* pooledBytes);
    void releaseAll();
    static uint32_t hashBytes(const void* bytes, uint32_t length);

    uint32_t entryCount() const { return m_entryCount; }
    static int32_t referenceCount(const uint8_t* pooledBytes)
    {
        return entryOfBytes(pooledBytes)->references;
    }

private:
    struct Entry
    {
        Entry* next;
        uint32_t hash;
        uint32_t length;
        int32_t references;
        // bytes follow
    };

    static uint8_t* bytesOfEntry(Entry* entry) { return reinterpret_cast<uint8_t*>(entry + 1); }
    static Entry* entryOfBytes(const uint8_t* bytes)
    {
        return reinterpret_cast<Entry*>(const_cast<uint8_t*>(bytes)) - 1;
    }

    NodeAllocator* m_allocator = nullptr;
    uint32_t m_entryCount = 0;
    uint32_t m_bucketCount = 0;
    Entry** m_buckets = nullptr;
};

} // namespace km
