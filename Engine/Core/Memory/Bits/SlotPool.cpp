// Slot pool operations over the caller's bitmap (set bit = free, most significant bit first).
#include "Engine/Core/Memory/Bits/SlotPool.h"

namespace km
{

void SlotPool::init(void* base, uint32_t* bitmap, uint32_t stride, int32_t count)
{
    m_count = count > 0 ? count : 0;
    m_stride = stride;
    m_base = static_cast<uint8_t*>(base);
    m_wordCount = wordsFor(count);
    m_bitmap = bitmap;
    for (uint32_t i = 0; i < m_wordCount; ++i)
        m_bitmap[i] = 0xFFFFFFFFu;
}

int32_t SlotPool::allocateIndex()
{
    for (uint32_t w = 0; w < m_wordCount; ++w)
    {
        const uint32_t word = m_bitmap[w];
        if (word == 0)
            continue;
        const int32_t index = int32_t(w * 32 + uint32_t(__builtin_clz(word)));
        // The first free bit lies past the last slot: every real slot is used.
        if (index >= m_count)
            return kNone;
        m_bitmap[w] = word & ~maskOf(index);
        return index;
    }
    return kNone;
}

void* SlotPool::allocate()
{
    const int32_t index = allocateIndex();
    return index == kNone ? nullptr : element(index);
}

void SlotPool::claim(int32_t index)
{
    if (inside(index))
        m_bitmap[uint32_t(index) >> 5] &= ~maskOf(index);
}

void* SlotPool::claimElement(int32_t index)
{
    if (!inside(index))
        return nullptr;
    claim(index);
    return element(index);
}

void SlotPool::release(int32_t index)
{
    if (inside(index))
        m_bitmap[uint32_t(index) >> 5] |= maskOf(index);
}

int32_t SlotPool::indexOf(const void* address) const
{
    const uint8_t* p = static_cast<const uint8_t*>(address);
    if (m_stride == 0 || m_count == 0 || p < m_base)
        return kNone;
    const uint64_t offset = uint64_t(p - m_base);
    if (offset % m_stride != 0 || offset / m_stride >= uint64_t(m_count))
        return kNone;
    return int32_t(offset / m_stride);
}

void SlotPool::releaseElement(const void* address)
{
    release(indexOf(address));
}

bool SlotPool::isFree(int32_t index) const
{
    return inside(index) && (m_bitmap[uint32_t(index) >> 5] & maskOf(index)) != 0;
}

bool SlotPool::isEmpty() const
{
    for (uint32_t w = 0; w < m_wordCount; ++w)
        if (m_bitmap[w] != 0xFFFFFFFFu)
            return false;
    return true;
}

uint32_t SlotPool::usedElements(void** out, uint32_t max) const
{
    uint32_t n = 0;
    for (uint32_t w = 0; w < m_wordCount && n < max; ++w)
    {
        uint32_t usedBits = ~m_bitmap[w];
        while (usedBits && n < max)
        {
            const int32_t index = int32_t(w * 32 + uint32_t(__builtin_clz(usedBits)));
            if (index >= m_count)
                break;
            usedBits &= ~maskOf(index);
            out[n++] = element(index);
        }
    }
    return n;
}

} // namespace km
