// The node pool of the fixed-capacity containers and their node allocator.
//
// A FixedPool hands out equal nodes from caller memory: first from its free list of returned
// nodes (last in, first out; a free node's first word links to the next), then from the untouched
// part of the buffer in address order. FixedNodeAllocator puts such a pool over a buffer inside
// the container object and sends nodes beyond the buffer to an overflow allocator; a node goes
// back to the pool when its address lies in [buffer start, capacity), else to the overflow
// allocator. Its hash-table form also answers the bucket-array allocation with an inline bucket
// buffer. These allocators live inside their container and are neither copied nor moved.
//
// Entry points: FixedPool (init, free list first, then the untouched buffer), fixedPoolBufferSize,
// FixedNodeAllocator (pool over an inline buffer, overflow allocator, optional inline bucket
// buffer).
#pragma once

#include "External/Qv/qvstl/Allocator.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qvstl
{

// The smallest node: room for the free-list link.
constexpr size_t kFixedPoolMinNodeSize = sizeof(void*);

struct FixedPool
{
    void* m_head = nullptr;     // free list of returned nodes
    char* m_next = nullptr;     // start of the untouched part of the buffer
    char* m_capacity = nullptr; // end of the last whole node of the buffer
    size_t m_nodeSize = 0;      // bytes per node, at least one free-list link

    // Prepares the pool over memory and answers the capacity end; null memory answers 0 and
    // changes nothing. alignmentOffset is accepted and ignored.
    char* init(void* memory, size_t memorySize, size_t nodeSize, size_t alignment,
               size_t alignmentOffset = 0);

    // A node from the free list or the untouched buffer; null when both are used up.
    void* allocate()
    {
        if (m_head)
        {
            void* node = m_head;
            std::memcpy(&m_head, node, sizeof(void*));
            return node;
        }
        if (m_next != m_capacity)
        {
            void* node = m_next;
            m_next += m_nodeSize;
            return node;
        }
        return nullptr;
    }

    // Pushes a node onto the free list.
    void deallocate(void* node)
    {
        std::memcpy(node, &m_head, sizeof(void*));
        m_head = node;
    }

    bool canAllocate() const { return m_head || m_next != m_capacity; }
};

// The buffer holds the node count plus one node less one byte, so that rounding its start up
// to the node alignment never costs a node.
constexpr size_t fixedPoolBufferSize(size_t nodeSize, size_t nodeCount)
{
    return (nodeCount + 1) * nodeSize - 1;
}

// Node allocator of the fixed-capacity containers. BucketCount > 0 adds a bucket buffer of
// BucketCount + 1 words for hash tables.
template <size_t NodeSize, size_t NodeCount, size_t NodeAlignment, bool EnableOverflow,
          class OverflowAllocator = DefaultAllocator, size_t BucketCount = 0>
class FixedNodeAllocator
{
public:
    static constexpr size_t kNodeSize = NodeSize;
    static constexpr size_t kNodeCount = NodeCount;
    static constexpr size_t kBucketCount = BucketCount;

    FixedNodeAllocator()
    {
        m_bufferStart = m_buffer;
        m_pool.init(m_buffer, sizeof(m_buffer), NodeSize, NodeAlignment);
    }
    explicit FixedNodeAllocator(const OverflowAllocator& overflow) : m_overflow(overflow)
    {
        m_bufferStart = m_buffer;
        m_pool.init(m_buffer, sizeof(m_buffer), NodeSize, NodeAlignment);
    }
    FixedNodeAllocator(const FixedNodeAllocator&) = delete;
    FixedNodeAllocator& operator=(const FixedNodeAllocator&) = delete;

    void* allocate(size_t n, int flags = 0) { return allocateAligned(n, NodeAlignment, flags); }

    void* allocateAligned(size_t n, size_t alignment, int flags = 0)
    {
        if constexpr (BucketCount > 0)
        {
            // The bucket buffer serves one bucket array at a time; a larger or second array
            // (a table pushed past its load limit through overflow nodes) comes from overflow.
            if ((flags & kAllocFlagBucketArray) && !m_bucketBufferInUse &&
                n <= sizeof(m_bucketBuffer))
            {
                m_bucketBufferInUse = true;
                return m_bucketBuffer;
            }
            if (flags & kAllocFlagBucketArray)
                return overflowAllocate(n, alignment, flags);
        }
        if (n <= NodeSize)
        {
            if (void* node = m_pool.allocate())
                return node;
        }
        return overflowAllocate(n, alignment, flags);
    }

    void deallocate(void* block, size_t n)
    {
        if (!block)
            return;
        if constexpr (BucketCount > 0)
        {
            if (block == static_cast<void*>(m_bucketBuffer))
            {
                m_bucketBufferInUse = false;
                return;
            }
        }
        char* p = static_cast<char*>(block);
        if (p >= m_bufferStart && p < m_pool.m_capacity)
            m_pool.deallocate(block);
        else if constexpr (EnableOverflow)
            m_overflow.deallocate(block, n);
    }

    // True when the next node still comes from the inline buffer.
    bool canAllocate() const { return m_pool.canAllocate(); }
    const FixedPool& pool() const { return m_pool; }
    const char* bufferStart() const { return m_bufferStart; }
    const void* bucketBuffer() const
    {
        if constexpr (BucketCount > 0)
            return m_bucketBuffer;
        else
            return nullptr;
    }
    OverflowAllocator& overflowAllocator() { return m_overflow; }

    bool operator==(const FixedNodeAllocator& other) const { return this == &other; }

private:
    void* overflowAllocate(size_t n, size_t alignment, int flags)
    {
        if constexpr (EnableOverflow)
            return alignment > 8 ? m_overflow.allocateAligned(n, alignment, flags)
                                 : m_overflow.allocate(n, flags);
        else
            detail::capacityExceeded("fixed container");
    }

    FixedPool m_pool;
    [[no_unique_address]] OverflowAllocator m_overflow;
    char* m_bufferStart;
    bool m_bucketBufferInUse = false;
    alignas(BucketCount > 0
                ? alignof(void*)
                : 1) char m_bucketBuffer[BucketCount > 0 ? (BucketCount + 1) * sizeof(void*) : 1];
    char m_buffer[fixedPoolBufferSize(NodeSize, NodeCount)];
};

} // namespace qvstl
