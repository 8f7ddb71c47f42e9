// Hash maps whose memory comes from a database's block arena: buckets and nodes are cut from the
// arena and never freed one by one; the arena is rewound as a whole when the database unloads,
// and the map is then started afresh (restart). Chains are singly linked, new nodes in front.
//
// A bucket array holds bucket count + 1 words: the chain heads, null at first, then the end
// marker with every bit set, so a walk over the buckets can stop at it.
//
// Also here: the case-blind name hash (hashNameNoCase), findWord, the engine-heap blocks of node
// pools (poolBlockAlloc, poolBlockFree) and PointerMap257, the fixed 257-bucket pointer map with a
// pool of nodes that instance cloning uses to remember what it has cloned.
#pragma once

#include "Engine/Core/Memory/Linear/BlockLinearAllocator.h"
#include "External/Qv/qvstl/Hashtable.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace km
{

class Allocator;

constexpr uintptr_t kBucketEndMarker = ~uintptr_t(0);

// The shared pieces of arena maps.
struct ArenaBuckets
{
    // A zeroed array of n words followed by the end marker, cut from the arena's current block
    // (a new block when it has less than the array and a word to spare); null when no block
    // can be had.
    static void** allocateBuckets(BlockLinearAllocator& arena, uint32_t n);
    // Sets each bucket to null; the nodes stay in the arena.
    static void clearBuckets(void** buckets, uint32_t n);
    // Returns every node of every bucket to the allocator and sets each bucket to null. next is
    // the offset of a node's next word.
    static void releaseNodes(void** buckets, uint32_t n, Allocator& allocator, uint32_t nodeSize,
                             size_t nextOffset);
};

// The djb2-xor hash with 'A'-'Z' folded to lower case: h = 5381; h = (h * 33) ^ c per byte.
uint32_t hashNameNoCase(const char* name);

// The first of [first, last) equal to value, or last.
const uint32_t* findWord(const uint32_t* first, const uint32_t* last, uint32_t value);

// Hash and equality for zero-terminated names compared without regard to ASCII case.
struct NameNoCaseHash
{
    uint32_t operator()(const char* name) const { return hashNameNoCase(name); }
};
struct NameNoCaseEqual
{
    bool operator()(const char* a, const char* b) const;
};

template <class Key> struct PlainHash
{
    uint32_t operator()(const Key& key) const
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &key, sizeof(key) < sizeof(bits) ? sizeof(key) : sizeof(bits));
        return uint32_t(bits ^ (bits >> 32));
    }
};
template <class Key> struct PlainEqual
{
    bool operator()(const Key& a, const Key& b) const { return a == b; }
};

template <class Key, class Value, class Hash = PlainHash<Key>, class Equal = PlainEqual<Key>>
class ArenaHashMap
{
public:
    struct Node
    {
        Key key;
        Value value;
        Node* next;
    };

    explicit ArenaHashMap(BlockLinearAllocator* arena) : m_arena(arena) {}
    ArenaHashMap(const ArenaHashMap&) = delete;
    ArenaHashMap& operator=(const ArenaHashMap&) = delete;

    // Forgets every bucket and node (after the arena was rewound, or to start over) and sizes
    // the buckets for expected elements; false when the arena has no memory.
    bool restart(uint32_t expected)
    {
        m_policy = qvstl::PrimeRehashPolicy();
        m_elementCount = 0;
        m_bucketCount = m_policy.getBucketCountForElements(expected);
        m_buckets =
            reinterpret_cast<Node**>(ArenaBuckets::allocateBuckets(*m_arena, m_bucketCount));
        if (!m_buckets)
            m_bucketCount = 0;
        return m_buckets != nullptr;
    }

    // Empties the map and keeps its buckets.
    void clear()
    {
        if (m_buckets)
            ArenaBuckets::clearBuckets(reinterpret_cast<void**>(m_buckets), m_bucketCount);
        m_elementCount = 0;
    }

    Value* find(const Key& key) const
    {
        if (!m_bucketCount)
            return nullptr;
        for (Node* node = m_buckets[Hash()(key) % m_bucketCount]; node; node = node->next)
            if (Equal()(node->key, key))
                return &node->value;
        return nullptr;
    }

    // The value of key, inserted with value when absent; null when the arena has no memory.
    Value* insert(const Key& key, const Value& value)
    {
        if (Value* found = find(key))
            return found;
        if (!m_buckets && !restart(0))
            return nullptr;
        const auto rehash = m_policy.getRehashRequired(m_bucketCount, m_elementCount, 1);
        if (rehash.first && !rehashTo(rehash.second))
            return nullptr;
        Node* node = static_cast<Node*>(m_arena->alloc(uint32_t(sizeof(Node)), alignof(Node)));
        if (!node)
            return nullptr;
        new (node) Node{key, value, nullptr};
        Node*& head = m_buckets[Hash()(key) % m_bucketCount];
        node->next = head;
        head = node;
        ++m_elementCount;
        return &node->value;
    }

    // Unlinks key's node (its memory stays in the arena); false when absent.
    bool erase(const Key& key)
    {
        if (!m_bucketCount)
            return false;
        for (Node** link = &m_buckets[Hash()(key) % m_bucketCount]; *link; link = &(*link)->next)
            if (Equal()((*link)->key, key))
            {
                *link = (*link)->next;
                --m_elementCount;
                return true;
            }
        return false;
    }

    template <class Visit> void forEach(Visit&& visit) const
    {
        for (uint32_t b = 0; b < m_bucketCount; ++b)
            for (Node* node = m_buckets[b]; node; node = node->next)
                visit(node->key, node->value);
    }

    uint32_t size() const { return m_elementCount; }
    uint32_t bucketCount() const { return m_bucketCount; }
    Node* const* buckets() const { return m_buckets; }

private:
    bool rehashTo(uint32_t count)
    {
        auto** fresh = reinterpret_cast<Node**>(ArenaBuckets::allocateBuckets(*m_arena, count));
        if (!fresh)
            return false;
        for (uint32_t b = 0; b < m_bucketCount; ++b)
            for (Node* node = m_buckets[b]; node;)
            {
                Node* next = node->next;
                Node*& head = fresh[Hash()(node->key) % count];
                node->next = head;
                head = node;
                node = next;
            }
        m_buckets = fresh;
        m_bucketCount = count;
        return true;
    }

    Node** m_buckets = nullptr;
    uint32_t m_bucketCount = 0;
    uint32_t m_elementCount = 0;
    qvstl::PrimeRehashPolicy m_policy;
    BlockLinearAllocator* m_arena;
};

// Engine-heap memory of at least 4 bytes for node pools; the second argument is not used.
void* poolBlockAlloc(size_t size, int flags = 0);
// Returns a block to the heap that owns it; null is ignored. Answers 0.
int poolBlockFree(void* block);

// 257 buckets keyed by pointer value, an end marker, and a pool of nodes taken 128 at a time from
// poolBlockAlloc. Nodes are never freed alone; the pool's blocks go with the map.
class PointerMap257
{
public:
    static constexpr uint32_t kBucketCount = 257;
    static constexpr uint32_t kNodesPerBlock = 128;

    struct Node
    {
        Node* next;
        const void* key;
        void* value;
    };

    // The allocation hook of the pool's blocks; tests replace it to run out of memory.
    using BlockAlloc = void* (*)(size_t size, int flags);

    explicit PointerMap257(BlockAlloc blockAlloc = &poolBlockAlloc);
    ~PointerMap257();
    PointerMap257(const PointerMap257&) = delete;
    PointerMap257& operator=(const PointerMap257&) = delete;

    static uint32_t bucketOf(const void* key)
    {
        return uint32_t(reinterpret_cast<uintptr_t>(key) % kBucketCount);
    }

    // A node from the pool's free list, refilled with a new block when empty; null when no
    // block can be had.
    Node* allocateNode();
    // The value for key, or null.
    void* find(const void* key) const;
    // Puts key in front of its bucket; false when no node can be had.
    bool insert(const void* key, void* value);
    uint32_t size() const { return m_elementCount; }
    const Node* bucket(uint32_t index) const { return m_buckets[index]; }
    uintptr_t endMarker() const { return m_endMarker; }

private:
    Node* m_buckets[kBucketCount] = {};
    uintptr_t m_endMarker = kBucketEndMarker;
    uint32_t m_elementCount = 0;
    Node* m_free = nullptr;
    void* m_blocks = nullptr; // chained through each block's first word
    BlockAlloc m_blockAlloc;
};

} // namespace km
