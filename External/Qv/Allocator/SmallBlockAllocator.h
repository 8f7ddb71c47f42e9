// SmallBlockAllocator: blocks of 1 to 256 bytes from 19 size classes, each class owning whole
// 64 KB pages of one address range that the owner has reserved (and registered with whatever
// finds owners by address). Pages are committed on demand, carved into equal blocks and kept on
// one free list per class; a page goes back to the system only when a trim finds all of its
// blocks free.
//
// Invariants:
// - Blocks carry no header. The first block-sized slot of a page is its header, whose first
//   32-bit word holds the page's class size; the allocator also keeps that size in a per-page
//   table, so that a lookup never touches a page that is not committed.
// - A free block's first 32-bit word links to the next free block of its class as a byte offset
//   from the range start (4-byte blocks cannot hold a pointer). Offset 0 ends a list: it is the
//   header slot of page 0, and page 0 (the bottom of the page stack) is never handed out.
// - Every page commit attempt adds 65536 to g_virtualCommitCounter ("Virtual Commit"), whether
//   or not it succeeded; decommits do not lower it.
// - Lock order: a pool lock, then the allocator lock (the page stack).
//
// SmallBlockAllocator (SmallBlockAllocator.h): blocks of 1 to 256 bytes from 19 size classes (4, 8,
// 12, 16, then steps of 16 up to 256), each class owning whole 64 KB pages of a range the owner has
// reserved (and registered with the page ownership table). Pages are committed on demand (each
// attempt adds 65536 to g_virtualCommitCounter), carved into equal blocks and kept on one locked
// free list per class; ReleaseEmptyPages decommits pages whose blocks are all free and reorders
// each list so the fullest pages serve first. A range of N pages (at most 1024 are used) yields N -
// 1 pages: 1023 for the default 64 MB. RoundedClassSize is the shared rounding: power-of-two
// alignment (else a debugger break), at least 16 above 15 bytes, size rounded up to it, refused
// above 256 (257 bytes, or 200 bytes at alignment 512).
//
// 64-bit layout: free blocks link through their first 32-bit word as offsets from the range start
// (4-byte blocks cannot hold a pointer; 0 ends a list, being page 0's header slot, which is never
// handed out). The class of a block is read from a per-page table as well as being written to the
// page's header word, so a stale pointer into a decommitted page reads as foreign instead of
// faulting. Thread-local storage holds one slot per live allocator (up to 8), matched by a
// generation so that a slot left by an allocator that has shut down is never used.
#pragma once

#include "Platform/System/System.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Qv
{
namespace Allocator
{

class SmallBlockAllocator
{
public:
    static constexpr uint32_t kClassCount = 19;
    static constexpr uint32_t kMaxBlockSize = 256;
    static constexpr uint32_t kPageBytes = 65536;
    static constexpr uint32_t kPageShift = 16;
    // The page stack has room for 1024 page numbers (a 64 MB range); pages of a larger range
    // beyond the first 1024 are never used.
    static constexpr uint32_t kMaxPages = 1024;

    // Block size of class index i (0 to 18).
    static constexpr uint32_t ClassSize(uint32_t index)
    {
        return index < 3 ? 4 * (index + 1) : 16 * (index - 2);
    }
    // Class index of a block size n (1 to 256).
    static constexpr uint32_t ClassIndex(uint32_t size)
    {
        return size <= 12 ? (size - 1) / 4 : (size - 1) / 16 + 3;
    }
    // Blocks on one page of a class (the first slot is the page header).
    static constexpr uint32_t BlocksPerPage(uint32_t classSize)
    {
        return kPageBytes / classSize - 1;
    }
    // Bytes of a page that hold no block: the header slot and the tail after the last block.
    static constexpr uint32_t PageOverhead(uint32_t classSize)
    {
        return classSize + kPageBytes % classSize;
    }
    // True when the size is one of the 19 class sizes.
    static constexpr bool IsClassSize(uint32_t size)
    {
        return size >= 1 && size <= kMaxBlockSize && ClassSize(ClassIndex(size)) == size;
    }

    // The class size that serves (size, alignment), or 0 when the request is too large for the
    // small-block classes. The alignment must be a power of two (otherwise a debugger break and
    // 0); above 15 bytes it is at least 16; the size is rounded up to it. A size of 0 is served
    // as 1 byte.
    static uint32_t RoundedClassSize(size_t size, size_t alignment)
    {
        if (alignment == 0 || (alignment & (alignment - 1)) != 0)
            return BadAlignment();
        if (size > kMaxBlockSize || alignment > kMaxBlockSize)
            return 0;
        if (size == 0)
            size = 1;
        if (size > 15 && alignment < 16)
            alignment = 16;
        const size_t rounded = (size + alignment - 1) & ~(alignment - 1);
        return rounded > kMaxBlockSize ? 0 : ClassSize(ClassIndex(static_cast<uint32_t>(rounded)));
    }

    // Leaves the object inert: nothing is served until Init. Trivially destructible, so a static
    // instance is never torn down behind its users' backs at exit.
    constexpr SmallBlockAllocator() = default;
    SmallBlockAllocator(const SmallBlockAllocator&) = delete;
    SmallBlockAllocator& operator=(const SmallBlockAllocator&) = delete;

    // Takes over a reserved range; only its pages are ever committed or decommitted. The size
    // must be a multiple of 4096 (otherwise a debugger break and false) and the start must be
    // 256-byte aligned (reservations are 64 KB aligned). The flag is stored for the owner.
    bool Init(void* rangeStart, uint32_t rangeSize, uint32_t flag);
    // Deletes the locks (last pool first). Committed pages stay as they are: the range is the
    // owner's.
    void Shutdown();

    // A block of the class serving (size, alignment) whose first `size` bytes are zero, or null
    // (too large, range exhausted or commit failed). The class size goes to outClassSize.
    void* Allocate(size_t size, size_t alignment, uint32_t* outClassSize);
    // Pops up to `count` free blocks of the class as one chain linked through their first words
    // (see NextInChain) and ended by 0; new pages are taken as needed. Answers the first block
    // (null when none), the number obtained and the last block.
    void* AllocateBatch(uint32_t classSize, uint32_t count, uint32_t* outCount, void** outLast);
    // Frees a block: answers its class size, or 0 (and changes nothing) when the pointer lies
    // on no page of this allocator.
    uint32_t Release(void* block);
    // Splices a chain of `count` free blocks of the class (first to last, linked as
    // AllocateBatch links them) in front of the class's free list.
    void ReleaseChain(uint32_t classSize, void* first, void* last, uint32_t count);
    // Returns every page whose blocks are all free to the reserved state, and reorders each
    // free list so that the fullest pages serve first.
    void ReleaseEmptyPages();

    // The class size of the page holding the pointer, or 0 when it is not one of our blocks'
    // pages. One subtraction, one compare and one load.
    uint32_t ClassSizeOf(const void* pointer) const
    {
        uintptr_t offset = reinterpret_cast<uintptr_t>(pointer) - m_rangeStart;
        if (offset >= m_usableBytes)
            return 0;
        return m_pageClass[offset >> kPageShift].load(std::memory_order_relaxed);
    }
    bool Contains(const void* pointer) const
    {
        return reinterpret_cast<uintptr_t>(pointer) - m_rangeStart < m_usableBytes;
    }

    // Chains of free blocks (AllocateBatch, ReleaseChain).
    void* NextInChain(const void* block) const
    {
        uint32_t link = *static_cast<const uint32_t*>(block);
        return link ? reinterpret_cast<void*>(m_rangeStart + link) : nullptr;
    }
    void SetNextInChain(void* block, const void* next) const
    {
        *static_cast<uint32_t*>(block) = OffsetOf(next);
    }
    // The 32-bit link form of a block pointer (0 for null) and back.
    uint32_t OffsetOf(const void* block) const
    {
        return block ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block) - m_rangeStart) : 0;
    }
    void* BlockAtOffset(uint32_t offset) const
    {
        return offset ? reinterpret_cast<void*>(m_rangeStart + offset) : nullptr;
    }

    // Figures.
    void* RangeStart() const { return reinterpret_cast<void*>(m_rangeStart); }
    uint32_t RangeSize() const { return m_rangeSize; }
    uint32_t Flag() const { return m_flag; }
    uint32_t PageCount() const { return m_pageCount; }
    uint32_t PagesTaken() const { return m_pagesTaken.load(std::memory_order_relaxed); }
    // (pages taken) x 65536.
    uint64_t UsedPageBytes() const { return uint64_t(PagesTaken()) * kPageBytes; }
    // Per-page overhead of the pages taken.
    uint32_t OverheadBytes() const { return m_overhead.load(std::memory_order_relaxed); }
    // Bytes of block space on the pages taken: used page bytes less the overhead.
    uint64_t BlockBytes() const { return UsedPageBytes() - OverheadBytes(); }
    // Bytes on the shared free lists (kept as counts; no list is walked).
    uint64_t FreeBytes() const;
    uint32_t FreeBlockCount(uint32_t classSize) const;
    // Block bytes handed out and not released to the shared lists.
    uint64_t InUseBytes() const { return BlockBytes() - FreeBytes(); }
    // Walks every free list under its lock and answers whether the lists hold exactly the block
    // bytes of the pages taken (true only while no block is handed out).
    bool CheckFreeLists() const;

private:
    // Debugger break for an alignment that is not a power of two; answers 0.
    static uint32_t BadAlignment();

    // Padded so that two pools rarely share a cache line; no alignment beyond 8 is asked, so
    // that an owner may place the allocator in any 16-byte aligned block.
    struct PoolFields
    {
        alignas(8) unsigned char lockStorage[sizeof(Platform::CriticalSection)] = {};
        char* head = nullptr;
        uint32_t blockSize = 0;
        uint32_t freeCount = 0;
    };
    struct Pool : PoolFields
    {
        unsigned char padding[128 - sizeof(PoolFields) % 128] = {};
    };

    Platform::CriticalSection& PoolLock(uint32_t index) const;
    Platform::CriticalSection& PageLock() const;
    // Takes a page for the pool (pool lock held) and makes its blocks the pool's free list.
    bool TakeNewPage(Pool& pool);
    void TrimClass(uint32_t index);

    uintptr_t m_rangeStart = 0;
    uint32_t m_rangeSize = 0;
    uint32_t m_flag = 0;
    // Bytes of the range that pages may use: min(range size / 64 KB, 1024) pages.
    uintptr_t m_usableBytes = 0;
    uint32_t m_pageCount = 0;
    bool m_initialized = false;

    Pool m_pools[kClassCount];

    alignas(8) unsigned char m_pageLockStorage[sizeof(Platform::CriticalSection)] = {};
    std::atomic<uint32_t> m_overhead{0};
    std::atomic<uint32_t> m_pagesTaken{0};
    // Free-page stack: entries 0..m_stackTop are free page numbers; the bottom entry is never
    // handed out.
    int32_t m_stackTop = -1;
    uint16_t m_pageStack[kMaxPages] = {};
    // Class size of each page taken, 0 for pages not in use.
    std::atomic<uint16_t> m_pageClass[kMaxPages] = {};
};

static_assert(alignof(SmallBlockAllocator) <= 16, "placed in 16-byte aligned blocks");

} // namespace Allocator
} // namespace Qv
