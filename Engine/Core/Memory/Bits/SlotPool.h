// SlotPool: a fixed array of equal-sized slots over caller memory, with free slots tracked in a
// caller-owned bitmap. No free list: allocation scans the bitmap 32 slots per word.
//
// Bitmap: a set bit means the slot is free; slot i is bit 31 - (i % 32) of word i / 32 (most
// significant bit first). Bits past the slot count in the last word stay set and are never
// handed out. Not locked: one owner thread, or the owner's lock.
//
// Entry points: SlotPool over caller memory and a caller bitmap (set bit = free, most significant
// bit first): init, allocateIndex (SlotPool::kNone, -1, when full), allocate (null when full),
// claim, claimElement, release, releaseElement, isFree, isEmpty, usedElements, forEachUsed,
// indexOf. Indexes and addresses outside the pool are ignored.
#pragma once

#include <cstdint>

namespace km
{

class SlotPool
{
public:
    // allocateIndex's answer when every slot is used.
    static constexpr int32_t kNone = -1;

    static constexpr uint32_t wordsFor(int32_t count)
    {
        return count > 0 ? (uint32_t(count) + 31) / 32 : 0;
    }

    // Stores the layout and marks every slot free. bitmap holds wordsFor(count) words.
    void init(void* base, uint32_t* bitmap, uint32_t stride, int32_t count);

    // The lowest free slot, now used; kNone when the pool is full.
    int32_t allocateIndex();
    // The address of allocateIndex's slot; null when the pool is full.
    void* allocate();
    // Marks the slot used; nothing for an index outside the pool.
    void claim(int32_t index);
    // The same, answering the slot's address (null outside the pool).
    void* claimElement(int32_t index);
    // Marks the slot free; nothing for an index outside the pool.
    void release(int32_t index);
    // Releases the slot at address; nothing for an address that is not a slot of this pool.
    void releaseElement(const void* address);

    // False for an index outside the pool.
    bool isFree(int32_t index) const;
    // True when no slot is used (also for a pool of no slots).
    bool isEmpty() const;
    // Addresses of used slots in index order, at most max; answers how many.
    uint32_t usedElements(void** out, uint32_t max) const;
    // Calls function (address) for each used slot in index order. The used slots are collected
    // before the calls, a run of 1024 at a time, so the function may release the slot it is
    // given.
    template <class Function> void forEachUsed(Function&& function) const;

    void* element(int32_t index) const { return m_base + int64_t(index) * m_stride; }
    // The slot index of an address in the pool, or kNone.
    int32_t indexOf(const void* address) const;

    int32_t count() const { return m_count; }
    uint32_t stride() const { return m_stride; }
    uint32_t wordCount() const { return m_wordCount; }
    const uint32_t* bitmap() const { return m_bitmap; }

private:
    static uint32_t maskOf(int32_t index) { return 0x80000000u >> (uint32_t(index) & 31); }
    bool inside(int32_t index) const { return index >= 0 && index < m_count; }

    int32_t m_count = 0;
    uint32_t m_stride = 0;
    uint8_t* m_base = nullptr;
    uint32_t m_wordCount = 0;
    uint32_t* m_bitmap = nullptr;
};

template <class Function> void SlotPool::forEachUsed(Function&& function) const
{
    constexpr uint32_t kRunWords = 32;
    for (uint32_t first = 0; first < m_wordCount; first += kRunWords)
    {
        const uint32_t words = m_wordCount - first < kRunWords ? m_wordCount - first : kRunWords;
        void* used[kRunWords * 32];
        uint32_t n = 0;
        for (uint32_t w = 0; w < words; ++w)
        {
            uint32_t usedBits = ~m_bitmap[first + w];
            while (usedBits)
            {
                const int32_t index = int32_t((first + w) * 32 + uint32_t(__builtin_clz(usedBits)));
                usedBits &= ~maskOf(index);
                if (index >= m_count)
                    break;
                used[n++] = element(index);
            }
        }
        for (uint32_t i = 0; i < n; ++i)
            function(used[i]);
    }
}

} // namespace km
