// BitSet and SlidingBitSet. Every SlidingBitSet resize goes through relayout, which keeps each
// word that lies inside the new window at its number's place; the growth rules only choose
// windows that drop words holding no member.
#include "Engine/Core/Stream/BitSet.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/PageTable.h"
#include "Engine/Core/Stream/BitStream.h"

#include <cstring>

namespace km
{

// ---- BitSet ------------------------------------------------------------------------------------

BitSet::BitSet() : m_words(&m_inlineWord), m_inlineWord(0), m_bitCount(0), m_wordCount(1) {}

BitSet::BitSet(uint32_t bitCount, Allocator* allocator)
    : m_words(nullptr), m_inlineWord(0), m_bitCount(0), m_wordCount(0)
{
    init(allocator ? allocator : defaultAllocator(), bitCount, nullptr, 0);
}

BitSet::BitSet(uint32_t bitCount, void* buffer, uint32_t bufferBytes)
    : m_words(nullptr), m_inlineWord(0), m_bitCount(0), m_wordCount(0)
{
    init(&g_nullAllocator, bitCount, buffer, bufferBytes);
}

BitSet::BitSet(const BitSet& other)
    : m_words(nullptr), m_inlineWord(0), m_bitCount(0), m_wordCount(0)
{
    init(defaultAllocator(), other.m_bitCount, nullptr, 0);
    orWith(other);
}

BitSet& BitSet::operator=(const BitSet& other)
{
    if (this != &other)
    {
        init(defaultAllocator(), other.m_bitCount, nullptr, 0);
        orWith(other);
    }
    return *this;
}

BitSet::~BitSet()
{
    releaseWords();
}

Allocator* BitSet::defaultAllocator() const
{
    Allocator* owner = allocatorOfPointer(this);
    return owner ? owner : &g_defaultAllocator;
}

void BitSet::releaseWords()
{
    if (ownsHeapWords())
    {
        Allocator* owner = m_allocator ? m_allocator : allocatorOfPointer(m_words);
        if (owner)
            owner->free(m_words);
    }
    m_words = nullptr;
    m_allocator = nullptr;
}

void BitSet::init(Allocator* allocator, uint32_t bits, void* buffer, uint32_t bufferBytes)
{
    releaseWords();
    const uint32_t wordCount = bits <= 32 ? 1 : uint32_t((uint64_t(bits) + 31) / 32);
    if (buffer && bufferBytes > 0 && uint64_t(bufferBytes) >= uint64_t(wordCount) * 4)
    {
        m_words = static_cast<uint32_t*>(buffer);
        m_inlineWord = bufferBytes;
    }
    else if (wordCount == 1)
    {
        m_words = &m_inlineWord;
        m_inlineWord = 0;
    }
    else
    {
        m_inlineWord = 0;
        m_words = allocator ? static_cast<uint32_t*>(allocator->alloc(wordCount * 4, 4)) : nullptr;
        m_allocator = m_words ? allocator : nullptr;
    }
    if (!m_words)
    {
        // No storage: a set of no words and no bits.
        m_bitCount = 0;
        m_wordCount = 0;
        return;
    }
    m_bitCount = bits;
    m_wordCount = wordCount;
    std::memset(m_words, 0, size_t(wordCount) * 4);
}

void BitSet::reset(uint32_t bitCount, Allocator* allocator)
{
    init(allocator ? allocator : defaultAllocator(), bitCount, nullptr, 0);
}

void BitSet::resetOverBuffer(uint32_t bitCount, void* buffer, uint32_t bufferBytes)
{
    init(&g_nullAllocator, bitCount, buffer, bufferBytes);
}

void BitSet::adoptWords(uint32_t* words, uint32_t bitCount, uint32_t wordCount, bool owned)
{
    releaseWords();
    m_words = words;
    m_bitCount = bitCount;
    m_wordCount = wordCount;
    m_inlineWord = owned ? 0 : 1;
}

bool BitSet::readFromBitStream(BitStreamReader& reader)
{
    BitBuffer& buffer = reader.buffer();
    const uint32_t width = buffer.readBits(6) + 1;
    if (width > 32)
    {
        // The reader gives at most 32 bits at once; no writer sends a wider count.
        buffer.setOverflow();
        return false;
    }
    const uint32_t bits = buffer.readBits(width);
    if (buffer.overflowed() || bits > buffer.bitsLeft())
    {
        // A count beyond the message cannot be real: refuse it before allocating.
        buffer.setOverflow();
        return false;
    }
    init(defaultAllocator(), bits, nullptr, 0);
    if (m_wordCount == 0)
        return false;
    const uint32_t whole = bits / 32;
    for (uint32_t i = 0; i < whole; ++i)
        m_words[i] = buffer.readBits(32);
    if (bits % 32 != 0)
        m_words[whole] = buffer.readBits(bits % 32);
    return !buffer.overflowed();
}

void BitSet::write(BitStreamWriter& writer) const
{
    const uint32_t width = m_bitCount <= 1 ? 1 : 32 - uint32_t(__builtin_clz(m_bitCount));
    writer.writeBitsFast(width - 1, 6);
    writer.writeBitsFast(m_bitCount, width);
    const uint32_t whole = m_bitCount / 32;
    for (uint32_t i = 0; i < whole; ++i)
        writer.writeBitsFast(m_words[i], 32);
    const uint32_t rest = m_bitCount % 32;
    if (rest != 0)
        writer.writeBitsFast(m_words[whole] & ((1u << rest) - 1), rest);
}

void BitSet::orWith(const BitSet& other)
{
    const uint32_t count = m_wordCount < other.m_wordCount ? m_wordCount : other.m_wordCount;
    for (uint32_t i = 0; i < count; ++i)
        m_words[i] |= other.m_words[i];
    // Keep the bits past the count clear.
    if (count == m_wordCount && m_wordCount > 0 && (m_bitCount & 31) != 0)
        m_words[m_wordCount - 1] &= (1u << (m_bitCount & 31)) - 1;
    else if (count == m_wordCount && m_wordCount > 0 && m_bitCount == 0)
        m_words[0] = 0;
}

void BitSet::setAll()
{
    if (m_wordCount == 0)
        return;
    std::memset(m_words, 0xFF, size_t(m_wordCount) * 4);
    if (m_bitCount == 0)
        m_words[0] = 0;
    else if ((m_bitCount & 31) != 0)
        m_words[m_wordCount - 1] = (1u << (m_bitCount & 31)) - 1;
}

void BitSet::clearAll()
{
    if (m_wordCount > 0)
        std::memset(m_words, 0, size_t(m_wordCount) * 4);
}

bool BitSet::isEmpty() const
{
    for (uint32_t i = 0; i < m_wordCount; ++i)
        if (m_words[i] != 0)
            return false;
    return true;
}

int32_t BitSet::findFirstClear() const
{
    for (uint32_t i = 0; i < m_wordCount; ++i)
    {
        if (m_words[i] == 0xFFFFFFFFu)
            continue;
        const uint32_t index = i * 32 + uint32_t(__builtin_ctz(~m_words[i]));
        return index < m_bitCount ? int32_t(index) : -1;
    }
    return -1;
}

int32_t BitSet::findFirstSet() const
{
    for (uint32_t i = 0; i < m_wordCount; ++i)
        if (m_words[i] != 0)
            return int32_t(i * 32 + uint32_t(__builtin_ctz(m_words[i])));
    return -1;
}

uint32_t BitSet::listSet(uint32_t* out, uint32_t max) const
{
    return listSetFrom(0, out, max);
}

uint32_t BitSet::listSetFrom(uint32_t start, uint32_t* out, uint32_t max) const
{
    uint32_t written = 0;
    for (uint32_t i = start / 32; i < m_wordCount && written < max; ++i)
    {
        uint32_t word = m_words[i];
        if (i == start / 32)
            word &= ~((1u << (start & 31)) - 1);
        while (word != 0 && written < max)
        {
            out[written++] = i * 32 + uint32_t(__builtin_ctz(word));
            word &= word - 1;
        }
    }
    return written;
}

uint32_t BitSet::listMissing(const BitSet& other, uint32_t* out, uint32_t max) const
{
    uint32_t written = 0;
    for (uint32_t i = 0; i < m_wordCount && written < max; ++i)
    {
        uint32_t word = m_words[i] & ~(i < other.m_wordCount ? other.m_words[i] : 0u);
        while (word != 0 && written < max)
        {
            out[written++] = i * 32 + uint32_t(__builtin_ctz(word));
            word &= word - 1;
        }
    }
    return written;
}

uint32_t BitSet::countSet() const
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_wordCount; ++i)
        count += uint32_t(__builtin_popcount(m_words[i]));
    return count;
}

// ---- SlidingBitSet -----------------------------------------------------------------------------

namespace
{

uint32_t wordsFor(uint64_t bits)
{
    return uint32_t((bits + 31) / 32);
}

} // namespace

SlidingBitSet::SlidingBitSet(uint32_t frontSlackBits, uint32_t backSlackBits, uint32_t initialBits)
    : m_words(&m_inlineWord), m_frontSlack(wordsFor(frontSlackBits)),
      m_backSlack(wordsFor(backSlackBits))
{
    const uint32_t count = initialBits <= 32 ? 1 : wordsFor(initialBits);
    layFresh(0, count);
}

SlidingBitSet::~SlidingBitSet()
{
    freeWords();
}

void SlidingBitSet::freeWords()
{
    if (!usesInlineWord())
        delete[] m_words;
    m_words = &m_inlineWord;
    m_inlineWord = 0;
}

void SlidingBitSet::layFresh(uint64_t newBase, uint32_t count)
{
    freeWords();
    if (count <= 1)
    {
        count = 1;
        m_words = &m_inlineWord;
        m_inlineWord = 0;
    }
    else
    {
        m_words = new uint32_t[count]();
    }
    m_base = uint32_t(newBase);
    m_wordCount = count;
    m_capacity = uint64_t(count) * 32;
}

void SlidingBitSet::relayout(uint64_t newBase, uint32_t newCount)
{
    if (newCount == 0)
        newCount = 1;
    // Old word i lands at new word i + shift.
    const int64_t shift = (int64_t(m_base) - int64_t(newBase)) / 32;
    if (newCount == m_wordCount)
    {
        // Slide in place.
        if (shift < 0)
        {
            const uint64_t by = uint64_t(-shift);
            for (uint32_t i = 0; i < newCount; ++i)
                m_words[i] = i + by < m_wordCount ? m_words[i + by] : 0;
        }
        else if (shift > 0)
        {
            const uint64_t by = uint64_t(shift);
            for (uint32_t i = newCount; i-- > 0;)
                m_words[i] = i >= by ? m_words[i - by] : 0;
        }
        m_base = uint32_t(newBase);
        return;
    }
    uint32_t* fresh = newCount == 1 ? nullptr : new uint32_t[newCount]();
    uint32_t inlineValue = 0;
    for (uint32_t i = 0; i < m_wordCount; ++i)
    {
        const int64_t target = int64_t(i) + shift;
        if (target < 0 || target >= int64_t(newCount) || m_words[i] == 0)
            continue;
        if (fresh)
            fresh[target] = m_words[i];
        else
            inlineValue = m_words[i];
    }
    freeWords();
    if (fresh)
        m_words = fresh;
    else
        m_inlineWord = inlineValue;
    m_base = uint32_t(newBase);
    m_wordCount = newCount;
    m_capacity = uint64_t(newCount) * 32;
}

uint32_t SlidingBitSet::leadingZeroWords() const
{
    uint32_t z = 0;
    while (z < m_wordCount && m_words[z] == 0)
        ++z;
    return z;
}

uint32_t SlidingBitSet::trailingZeroWords() const
{
    uint32_t z = 0;
    while (z < m_wordCount && m_words[m_wordCount - 1 - z] == 0)
        ++z;
    return z;
}

bool SlidingBitSet::testChecked(uint32_t x) const
{
    return contains(x) && testUnchecked(x);
}

void SlidingBitSet::clearChecked(uint32_t x)
{
    if (contains(x))
        clearUnchecked(x);
}

void SlidingBitSet::set(uint32_t x)
{
    if (!contains(x))
    {
        if (x < m_base)
            growFront(uint64_t(m_base) - x);
        else
            growBack(uint64_t(x) - m_base - m_capacity + 1);
    }
    setUnchecked(x);
}

void SlidingBitSet::assign(uint32_t x, bool value)
{
    if (contains(x))
        assignUnchecked(x, value);
    else if (value)
        set(x);
}

void SlidingBitSet::growBack(uint64_t n)
{
    if (n <= 32)
    {
        if (m_words[0] == 0)
            relayout(uint64_t(m_base) + 32, m_wordCount);
        else
            relayout(m_base, m_wordCount + m_backSlack + 1);
        return;
    }
    if (isEmpty())
    {
        // Nothing to keep: move the window so that it ends just past the number.
        if (usesInlineWord())
            m_base = uint32_t((uint64_t(m_base) + n + 31) & ~uint64_t(31));
        else
            relayout(uint64_t(m_base) + 32 * uint64_t(wordsFor(n)), m_wordCount);
        return;
    }
    const uint32_t k = wordsFor(n);
    uint32_t z = leadingZeroWords();
    if (z > k)
        z = k;
    if (z == k)
    {
        relayout(uint64_t(m_base) + 32 * uint64_t(k), m_wordCount);
        return;
    }
    const uint32_t extra = k + (m_backSlack > 1 ? m_backSlack - 1 : 0);
    relayout(uint64_t(m_base) + 32 * uint64_t(z), m_wordCount - z + extra);
}

void SlidingBitSet::growFront(uint64_t n)
{
    if (n <= 32)
    {
        if (m_words[m_wordCount - 1] == 0)
        {
            relayout(uint64_t(m_base) - 32, m_wordCount);
        }
        else
        {
            uint32_t add = m_frontSlack + 1;
            if (add > m_base / 32)
                add = m_base / 32;
            relayout(uint64_t(m_base) - 32 * uint64_t(add), m_wordCount + add);
        }
        return;
    }
    const uint32_t k = wordsFor(n);
    if (isEmpty())
    {
        if (usesInlineWord())
            m_base = uint32_t((uint64_t(m_base) - n) & ~uint64_t(31));
        else
            relayout(uint64_t(m_base) - 32 * uint64_t(k), m_wordCount);
        return;
    }
    uint32_t z = trailingZeroWords();
    if (z > k)
        z = k;
    if (z == k)
    {
        relayout(uint64_t(m_base) - 32 * uint64_t(k), m_wordCount);
        return;
    }
    uint32_t s = m_frontSlack > 1 ? m_frontSlack - 1 : 0;
    if (m_base / 32 < s + k)
        s = m_base / 32 - k;
    relayout(uint64_t(m_base) - 32 * uint64_t(s + k), s + k + m_wordCount - z);
}

void SlidingBitSet::clearAll()
{
    std::memset(m_words, 0, size_t(m_wordCount) * 4);
    m_base = 0;
}

bool SlidingBitSet::isEmpty() const
{
    for (uint32_t i = 0; i < m_wordCount; ++i)
        if (m_words[i] != 0)
            return false;
    return true;
}

uint32_t SlidingBitSet::firstSetBit() const
{
    for (uint32_t i = 0; i < m_wordCount; ++i)
        if (m_words[i] != 0)
            return m_base + i * 32 + uint32_t(__builtin_ctz(m_words[i]));
    return 0xFFFFFFFFu;
}

uint32_t SlidingBitSet::lastSetBit() const
{
    for (uint32_t i = m_wordCount; i-- > 0;)
        if (m_words[i] != 0)
            return m_base + i * 32 + 31 - uint32_t(__builtin_clz(m_words[i]));
    return 0xFFFFFFFFu;
}

uint32_t SlidingBitSet::listSetBits(uint32_t* out, uint32_t capacity) const
{
    uint32_t written = 0;
    for (uint32_t i = 0; i < m_wordCount && written < capacity; ++i)
    {
        uint32_t word = m_words[i];
        while (word != 0 && written < capacity)
        {
            out[written++] = m_base + i * 32 + uint32_t(__builtin_ctz(word));
            word &= word - 1;
        }
    }
    return written;
}

void SlidingBitSet::reserveRange(uint32_t lo, uint32_t hi)
{
    if (hi < lo)
    {
        const uint32_t t = lo;
        lo = hi;
        hi = t;
    }
    const uint64_t L = lo & ~31u;
    const uint64_t H = uint64_t(hi & ~31u) + 32;
    if (isEmpty())
    {
        if (H - L == 32)
        {
            layFresh(L, 1);
            return;
        }
        const uint32_t s = lo / 32 < m_frontSlack ? lo / 32 : m_frontSlack;
        layFresh(L - 32 * uint64_t(s), uint32_t(s + (H - L) / 32 + m_backSlack));
        return;
    }
    const uint64_t F = firstSetBit() & ~31u;
    const uint64_t E = L < F ? L : F;
    const uint64_t s = m_frontSlack < E / 32 ? m_frontSlack : E / 32;
    const uint64_t newBase = E - 32 * s;
    const uint64_t end = uint64_t(m_base) + m_capacity;
    const uint64_t newEnd = H > end ? H : end;
    relayout(newBase, uint32_t((newEnd - newBase) / 32 + m_backSlack));
}

void SlidingBitSet::ensureRange(uint32_t lo, uint32_t hi)
{
    if (!contains(lo) || !contains(hi))
        reserveRange(lo, hi);
}

void SlidingBitSet::ensureContains(uint32_t x)
{
    if (m_capacity == 0 || uint64_t(x) >= uint64_t(m_base) + m_capacity)
        reserveRange(m_base, x);
}

void SlidingBitSet::unionWith(const SlidingBitSet& other)
{
    const uint32_t first = other.firstSetBit();
    if (first == 0xFFFFFFFFu && other.isEmpty())
        return;
    const uint32_t last = other.lastSetBit();
    ensureRange(first, last);
    const uint32_t firstWord = (first - other.m_base) / 32;
    const uint32_t lastWord = (last - other.m_base) / 32;
    for (uint32_t i = firstWord; i <= lastWord; ++i)
    {
        const uint32_t number = other.m_base + i * 32;
        m_words[(number - m_base) / 32] |= other.m_words[i];
    }
}

void SlidingBitSet::compact()
{
    if (usesInlineWord())
        return;
    if (isEmpty())
    {
        const uint32_t w = m_frontSlack > m_backSlack ? m_frontSlack : m_backSlack;
        layFresh(m_base, w <= 1 ? 1 : w);
        return;
    }
    const uint32_t firstWord = (firstSetBit() - m_base) / 32;
    const uint32_t lastWord = (lastSetBit() - m_base) / 32;
    const uint32_t span = lastWord - firstWord + 1;
    const uint32_t s = m_frontSlack < firstWord ? m_frontSlack : firstWord;
    const uint32_t newCount = s + span + m_backSlack;
    if (newCount < m_wordCount)
        relayout(uint64_t(m_base) + 32 * uint64_t(firstWord - s), newCount);
}

} // namespace km
