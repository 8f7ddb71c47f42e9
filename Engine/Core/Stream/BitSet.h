// Bit containers for the network layer and game code.
//
// BitSet: a fixed-size set of bits numbered from 0 (bit i in word i / 32 at bit i mod 32) with
// one inline word, words in a caller buffer, or heap words from an Allocator. Word count =
// max(ceil(bits / 32), 1); bits beyond the bit count in the last word stay 0. Its compact
// bit-stream form is: width - 1 in 6 bits, the count in width bits, the whole words, then the
// remaining bits of the last word.
//
// SlidingBitSet: a set of unsigned 32-bit numbers living in a moving range. Only a window of
// words starting at a base number (a multiple of 32) is stored; numbers outside the window are
// absent. The window grows toward new numbers, slides when the far end holds nothing, and keeps
// front and back slack so steadily increasing numbers cause few reallocations. Resizing only
// ever drops words that hold no member.
#pragma once

#include <cstdint>

namespace km
{

class Allocator;
class BitStreamReader;
class BitStreamWriter;

class BitSet
{
public:
    // Inline storage, 0 bits, one word.
    BitSet();
    // Heap words from allocator, or from the allocator owning this object's memory (the default
    // heap when none) when allocator is null. One word or less stays inline.
    explicit BitSet(uint32_t bitCount, Allocator* allocator = nullptr);
    // Words in a caller buffer of bufferBytes (non-zero) bytes; a buffer too small for more than
    // one word gives no words.
    BitSet(uint32_t bitCount, void* buffer, uint32_t bufferBytes);
    BitSet(const BitSet& other);
    BitSet& operator=(const BitSet& other);
    virtual ~BitSet();

    // Frees heap words, then lays out storage for bits: a given buffer when it is big enough,
    // else the inline word for one word, else heap words from allocator. All words zero.
    void init(Allocator* allocator, uint32_t bits, void* buffer, uint32_t bufferBytes);
    void reset(uint32_t bitCount, Allocator* allocator = nullptr);
    void resetOverBuffer(uint32_t bitCount, void* buffer, uint32_t bufferBytes);

    // Reads the compact form. Refuses (false, the overflow flag set, the set unchanged) a
    // width above 32 or a count beyond the bits left in the reader.
    bool readFromBitStream(BitStreamReader& reader);
    void write(BitStreamWriter& writer) const;

    bool test(uint32_t i) const { return i < m_bitCount && (m_words[i >> 5] >> (i & 31) & 1) != 0; }
    void set(uint32_t i)
    {
        if (i < m_bitCount)
            m_words[i >> 5] |= 1u << (i & 31);
    }
    void clear(uint32_t i)
    {
        if (i < m_bitCount)
            m_words[i >> 5] &= ~(1u << (i & 31));
    }

    // ORs the other set's words into this one's (over the words both have).
    void orWith(const BitSet& other);
    // Every bit below the bit count set.
    void setAll();
    void clearAll();
    bool isEmpty() const;
    // The lowest clear bit below the bit count, or -1.
    int32_t findFirstClear() const;
    // The lowest set bit, or -1.
    int32_t findFirstSet() const;
    // Indices of set bits in ascending order, at most max; answers how many were written.
    uint32_t listSet(uint32_t* out, uint32_t max) const;
    uint32_t listSetFrom(uint32_t start, uint32_t* out, uint32_t max) const;
    // Indices set here and clear in other, ascending, at most max.
    uint32_t listMissing(const BitSet& other, uint32_t* out, uint32_t max = 0xFFFFFFFFu) const;
    uint32_t countSet() const;

    uint32_t* words() { return m_words; }
    const uint32_t* words() const { return m_words; }
    uint32_t bitCount() const { return m_bitCount; }
    uint32_t wordCount() const { return m_wordCount; }
    bool usesInlineWord() const { return m_words == &m_inlineWord; }
    bool ownsHeapWords() const { return m_words && !usesInlineWord() && m_inlineWord == 0; }

    // Owners that lay out storage themselves: words of wordCount words holding bitCount bits.
    // With owned set the words are released through their owning allocator like heap words.
    void adoptWords(uint32_t* words, uint32_t bitCount, uint32_t wordCount, bool owned);

private:
    void releaseWords();
    Allocator* defaultAllocator() const;

    uint32_t* m_words;
    // The bits when m_words points here; otherwise the caller buffer's size in bytes, or 0 for
    // heap words.
    uint32_t m_inlineWord;
    uint32_t m_bitCount;
    uint32_t m_wordCount;
    // The allocator of heap words (null: find it from the words' address).
    Allocator* m_allocator = nullptr;
};

class SlidingBitSet
{
public:
    // Base 0, a window of max(ceil(initialBits / 32), 1) words; the slacks in words, rounded up.
    SlidingBitSet(uint32_t frontSlackBits, uint32_t backSlackBits, uint32_t initialBits);
    ~SlidingBitSet();
    SlidingBitSet(const SlidingBitSet&) = delete;
    SlidingBitSet& operator=(const SlidingBitSet&) = delete;

    // With a window check: outside the window a test answers false and a clear does nothing.
    bool testChecked(uint32_t x) const;
    void clearChecked(uint32_t x);
    // x must lie inside the window.
    bool testUnchecked(uint32_t x) const
    {
        const uint32_t d = x - m_base;
        return (m_words[d >> 5] >> (d & 31) & 1) != 0;
    }
    void setUnchecked(uint32_t x)
    {
        const uint32_t d = x - m_base;
        m_words[d >> 5] |= 1u << (d & 31);
    }
    void clearUnchecked(uint32_t x)
    {
        const uint32_t d = x - m_base;
        m_words[d >> 5] &= ~(1u << (d & 31));
    }
    void assignUnchecked(uint32_t x, bool value)
    {
        if (value)
            setUnchecked(x);
        else
            clearUnchecked(x);
    }

    // Sets x, growing or sliding the window when x lies outside it.
    void set(uint32_t x);
    // Inside the window sets or clears; outside sets with growth when value is true.
    void assign(uint32_t x, bool value);
    // Zeroes every word and moves the base to 0 (the window keeps its size).
    void clearAll();
    bool isEmpty() const;
    // The smallest / largest member, 0xFFFFFFFF when empty.
    uint32_t firstSetBit() const;
    uint32_t lastSetBit() const;
    // Members in ascending order, at most capacity; answers how many were written.
    uint32_t listSetBits(uint32_t* out, uint32_t capacity) const;
    void ensureRange(uint32_t lo, uint32_t hi);
    void ensureContains(uint32_t x);
    void unionWith(const SlidingBitSet& other);
    // Shrinks the window to the members plus slack.
    void compact();

    uint32_t base() const { return m_base; }
    uint64_t capacity() const { return m_capacity; }
    uint32_t wordCount() const { return m_wordCount; }
    bool usesInlineWord() const { return m_words == &m_inlineWord; }
    const uint32_t* words() const { return m_words; }

private:
    bool contains(uint32_t x) const { return uint64_t(x) - m_base < m_capacity && x >= m_base; }
    void growBack(uint64_t n);
    void growFront(uint64_t n);
    void reserveRange(uint32_t lo, uint32_t hi);
    // Moves the window to newCount words starting at newBase, keeping every word that still
    // lies inside it (in place when the count stays, the inline word for one word).
    void relayout(uint64_t newBase, uint32_t newCount);
    // Fresh zeroed storage of count words at base.
    void layFresh(uint64_t newBase, uint32_t count);
    void freeWords();
    uint32_t leadingZeroWords() const;
    uint32_t trailingZeroWords() const;

    uint32_t* m_words;
    uint32_t m_inlineWord = 0;
    uint32_t m_base = 0;
    uint64_t m_capacity = 32;
    uint32_t m_wordCount = 1;
    uint32_t m_frontSlack;
    uint32_t m_backSlack;
};

} // namespace km
