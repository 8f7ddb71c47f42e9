// The tracking table and the string pool.
#include "Engine/Core/Memory/MemoryFramework/TrackingTable.h"

#include <cstring>

namespace km
{

TrackingTable::TrackingTable()
    : m_buckets{}, m_snapshot{}, m_iterationBucket(0), m_ordered(0), m_nodeAllocator(nullptr)
{
}

TrackingTable::~TrackingTable()
{
    m_nodeAllocator = nullptr;
}

bool TrackingTable::insert(uint64_t key, const void* payload, size_t payloadSize)
{
    if (!m_nodeAllocator)
        return false;
    Node* node = static_cast<Node*>(m_nodeAllocator->allocate(payloadSize + kHeader));
    if (!node)
        return false;
    node->key = key;
    node->next = nullptr;
    if (payloadSize)
        memcpy(payloadOf(node), payload, payloadSize);

    uint32_t bucket = bucketOf(key);
    Platform::CriticalSection& lock = lockOf(bucket);
    lock.enter();
    Node** link = &m_buckets[bucket];
    while (*link && (*link)->key <= key)
        link = &(*link)->next;
    node->next = *link;
    *link = node;
    lock.leave();
    return true;
}

bool TrackingTable::remove(uint64_t key, void* out, size_t outSize)
{
    uint32_t bucket = bucketOf(key);
    Platform::CriticalSection& lock = lockOf(bucket);
    Node* found = nullptr;
    lock.enter();
    for (Node** link = &m_buckets[bucket]; *link && (*link)->key <= key; link = &(*link)->next)
        if ((*link)->key == key)
        {
            found = *link;
            *link = found->next;
            if (out)
            {
                size_t stored = m_nodeAllocator->size(found) - kHeader;
                memcpy(out, payloadOf(found), outSize < stored ? outSize : stored);
            }
            break;
        }
    lock.leave();
    if (!found)
        return false;
    m_nodeAllocator->release(found);
    return true;
}

void* TrackingTable::find(uint64_t key)
{
    uint32_t bucket = bucketOf(key);
    Platform::CriticalSection& lock = lockOf(bucket);
    void* payload = nullptr;
    lock.enter();
    for (Node* node = m_buckets[bucket]; node && node->key <= key; node = node->next)
        if (node->key == key)
        {
            payload = payloadOf(node);
            break;
        }
    lock.leave();
    return payload;
}

void TrackingTable::clear()
{
    for (uint32_t bucket = 0; bucket < kBucketCount; ++bucket)
    {
        Platform::CriticalSection& lock = lockOf(bucket);
        lock.enter();
        for (Node* node = m_buckets[bucket]; node;)
        {
            Node* next = node->next;
            m_nodeAllocator->release(node);
            node = next;
        }
        m_buckets[bucket] = nullptr;
        lock.leave();
    }
}

bool TrackingTable::beginIteration(bool ordered)
{
    for (Platform::CriticalSection& lock : m_locks)
        lock.enter();
    memcpy(m_snapshot, m_buckets, sizeof(m_snapshot));
    m_iterationBucket = 0;
    m_ordered = ordered ? 1 : 0;
    return ordered;
}

bool TrackingTable::next(uint64_t& key, void*& payload)
{
    while (m_iterationBucket < int32_t(kBucketCount) && !m_snapshot[m_iterationBucket])
        ++m_iterationBucket;
    if (m_iterationBucket >= int32_t(kBucketCount))
        return false;
    uint32_t chosen = uint32_t(m_iterationBucket);
    if (m_ordered)
        for (uint32_t b = chosen + 1; b < kBucketCount; ++b)
            if (m_snapshot[b] && m_snapshot[b]->key < m_snapshot[chosen]->key)
                chosen = b;
    Node* node = m_snapshot[chosen];
    m_snapshot[chosen] = node->next;
    key = node->key;
    payload = payloadOf(node);
    return true;
}

void TrackingTable::endIteration()
{
    for (Platform::CriticalSection& lock : m_locks)
        lock.leave();
}

void TrackingTable::forEach(Visitor visitor, void* context)
{
    for (uint32_t bucket = 0; bucket < kBucketCount; ++bucket)
    {
        Platform::CriticalSection& lock = lockOf(bucket);
        lock.enter();
        for (Node* node = m_buckets[bucket]; node; node = node->next)
            if (visitor(context, node->key, payloadOf(node)))
            {
                lock.leave();
                return;
            }
        lock.leave();
    }
}

uint32_t StringPool::hashBytes(const void* bytes, uint32_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t h = 5381;
    for (uint32_t i = 0; i < length; ++i)
        h = h * 33 + p[i];
    return h;
}

void StringPool::init(NodeAllocator* allocator, uint32_t bucketCount)
{
    m_allocator = allocator;
    m_bucketCount = bucketCount;
    m_entryCount = 0;
    m_buckets = static_cast<Entry**>(allocator->allocate(sizeof(Entry*) * bucketCount));
    memset(m_buckets, 0, sizeof(Entry*) * bucketCount);
}

void StringPool::destroy()
{
    if (!m_buckets)
        return;
    releaseAll();
    m_allocator->release(m_buckets);
    m_buckets = nullptr;
}

const uint8_t* StringPool::intern(const void* bytes, uint32_t length)
{
    uint32_t hash = hashBytes(bytes, length);
    Entry*& head = m_buckets[hash & (m_bucketCount - 1)];
    for (Entry* e = head; e; e = e->next)
        if (e->hash == hash && e->length == length && memcmp(bytesOfEntry(e), bytes, length) == 0)
        {
            ++e->references;
            return bytesOfEntry(e);
        }
    ++m_entryCount;
    Entry* entry = static_cast<Entry*>(m_allocator->allocate(sizeof(Entry) + length));
    entry->references = 1;
    entry->hash = hash;
    entry->length = length;
    memcpy(bytesOfEntry(entry), bytes, length);
    entry->next = head;
    head = entry;
    return bytesOfEntry(entry);
}

void StringPool::release(const uint8_t* pooledBytes)
{
    Entry* entry = entryOfBytes(pooledBytes);
    if (--entry->references > 0)
        return;
    for (Entry** link = &m_buckets[entry->hash & (m_bucketCount - 1)]; *link; link = &(*link)->next)
        if (*link == entry)
        {
            *link = entry->next;
            break;
        }
    m_allocator->release(entry);
}

void StringPool::releaseAll()
{
    for (uint32_t b = 0; b < m_bucketCount; ++b)
        while (Entry* head = m_buckets[b])
            for (int32_t n = head->references; n > 0; --n)
                release(bytesOfEntry(head));
}

} // namespace km
