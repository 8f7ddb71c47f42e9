// The shared pieces of arena hash maps and the pointer map's node pool.
#include "Engine/Core/Partition/ArenaHashMap.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Text/TextUtil.h"

namespace km
{

void** ArenaBuckets::allocateBuckets(BlockLinearAllocator& arena, uint32_t n)
{
    constexpr uint32_t kWord = uint32_t(sizeof(void*));
    const uint64_t need = (uint64_t(n) + 1) * kWord;
    if (need > 0x7FFFFFF0u)
        return nullptr;
    BlockLinearAllocator::BlockHeader* block = arena.currentBlock();
    if (!block || uint64_t(block->capacity) - block->used < need + kWord)
    {
        block = arena.newBlock(uint32_t(need), kWord);
        if (!block)
            return nullptr;
    }
    const uint32_t start = (block->used + kWord - 1) & ~(kWord - 1);
    block->used = start + uint32_t(need);
    auto** buckets = reinterpret_cast<void**>(block->data() + start);
    for (uint32_t i = 0; i < n; ++i)
        buckets[i] = nullptr;
    buckets[n] = reinterpret_cast<void*>(kBucketEndMarker);
    return buckets;
}

void ArenaBuckets::clearBuckets(void** buckets, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        buckets[i] = nullptr;
}

void ArenaBuckets::releaseNodes(void** buckets, uint32_t n, Allocator& allocator, uint32_t nodeSize,
                                size_t nextOffset)
{
    for (uint32_t i = 0; i < n; ++i)
    {
        for (void* node = buckets[i]; node;)
        {
            void* next = *reinterpret_cast<void**>(static_cast<char*>(node) + nextOffset);
            allocator.freeRaw(node, nodeSize);
            node = next;
        }
        buckets[i] = nullptr;
    }
}

uint32_t hashNameNoCase(const char* name)
{
    return hashStringNoCase(name);
}

bool NameNoCaseEqual::operator()(const char* a, const char* b) const
{
    for (;; ++a, ++b)
    {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}

const uint32_t* findWord(const uint32_t* first, const uint32_t* last, uint32_t value)
{
    for (; first != last; ++first)
        if (*first == value)
            return first;
    return last;
}

void* poolBlockAlloc(size_t size, int)
{
    return engineAlloc(size < 4 ? 4 : size);
}

int poolBlockFree(void* block)
{
    if (block)
        generalHeapFree(block);
    return 0;
}

PointerMap257::PointerMap257(BlockAlloc blockAlloc) : m_blockAlloc(blockAlloc) {}

PointerMap257::~PointerMap257()
{
    while (m_blocks)
    {
        void* next = *static_cast<void**>(m_blocks);
        poolBlockFree(m_blocks);
        m_blocks = next;
    }
}

PointerMap257::Node* PointerMap257::allocateNode()
{
    if (!m_free)
    {
        // One node's room at the front chains the blocks for freeing.
        void* block = m_blockAlloc(sizeof(Node) * (kNodesPerBlock + 1), 0);
        if (!block)
            return nullptr;
        *static_cast<void**>(block) = m_blocks;
        m_blocks = block;
        Node* nodes = static_cast<Node*>(block) + 1;
        for (uint32_t i = 0; i < kNodesPerBlock; ++i)
            nodes[i].next = i + 1 < kNodesPerBlock ? &nodes[i + 1] : nullptr;
        m_free = nodes;
    }
    Node* node = m_free;
    m_free = node->next;
    return node;
}

void* PointerMap257::find(const void* key) const
{
    for (Node* node = m_buckets[bucketOf(key)]; node; node = node->next)
        if (node->key == key)
            return node->value;
    return nullptr;
}

bool PointerMap257::insert(const void* key, void* value)
{
    Node* node = allocateNode();
    if (!node)
        return false;
    Node*& head = m_buckets[bucketOf(key)];
    node->key = key;
    node->value = value;
    node->next = head;
    head = node;
    ++m_elementCount;
    return true;
}

} // namespace km
