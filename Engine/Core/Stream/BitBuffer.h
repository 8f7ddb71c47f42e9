// A cursor that reads or writes unsigned values of 0 to 32 bits over caller-owned memory, most
// significant bit first, with a sticky overflow flag instead of failures.
//
// Bit order (the wire format): the memory is a sequence of 32-bit words stored most significant
// byte first; bit position p lies in word p / 32 at bit 31 - (p mod 32). That is the same as a
// plain MSB-first stream over bytes: byte k holds positions 8k .. 8k + 7.
//
// Invariants: the cursor never touches memory at or beyond `end` (the attached byte size, so a
// last partial word is loaded and stored byte by byte); a read past the capacity returns 0, a
// write past it is dropped, and either sets the overflow flag, which only a seek, an attach or
// reset clears. A writer never clears bits it does not write: memory outside the written range
// keeps its contents, and the last partial word reaches memory only through flush or a seek.
//
// A reader takes each value from the eight bytes starting at the byte that holds its first bit,
// so its only state is the position. A writer collects bits in a 64-bit accumulator with the
// current word in its top half and stores that half as soon as it is complete; the position says
// which word that is and how much of it is filled. A word the writer
// starts mid-way (after a seek) begins with memory's own bits before the cursor; the bits after
// the cursor are taken from memory only when a partial word is stored.
#pragma once

#include "Engine/Core/Text/TextBuffer.h"

#include <cstdint>

namespace km
{

enum BitBufferFlags : uint8_t
{
    BitBufferFlags_Overflow = 1,
    BitBufferFlags_Flushed = 2,
};

class BitBuffer
{

public:
    BitBuffer() { reset(); }

    // Every field zero: no memory, capacity 0.
    void reset();

    // Reading over bitCount bits of words (the memory must hold at least ceil(bitCount / 8)
    // bytes). With bitCount 0 the flags are kept.
    void attachWords(const void* words, uint32_t bitCount);
    // Writing over byteSize bytes; the capacity is 8 x byteSize bits.
    void attach(void* bytes, uint32_t byteSize);

    // ---- Reading --------------------------------------------------------------------------
    // The next n bits (n from 0 to 32) as an unsigned value; 0 past the capacity.
    inline uint32_t readBits(uint32_t n);
    void readBytes(void* dst, uint32_t count);
    // To pos when pos < capacity (clearing the flags); otherwise to the capacity, with the
    // overflow flag set when pos > capacity.
    void seekRead(uint32_t pos);
    void skipRead(uint32_t n) { seekRead(m_position + n); }
    // A 16-bit count, then that many bytes appended to out. Fewer than 16 bits, or fewer whole
    // bytes than the count, left: the rest is consumed and the overflow flag set. Answers
    // false on overflow.
    bool readBlob16(TextBuffer& out);
    // The same, replacing out's text.
    bool readString16(TextBuffer& out);

    // ---- Writing --------------------------------------------------------------------------
    // The low n bits of value (n from 0 to 32); n = 0 changes nothing at all.
    inline void writeBits(uint32_t value, uint32_t n);
    void writeBytes(const void* src, uint32_t count);
    // Moves the write cursor (no capacity test; the next write past the capacity overflows).
    void seekWrite(uint32_t pos);
    // Stores the word being assembled.
    void flush();
    void flushOnce()
    {
        if (m_flushed == 0)
            flush();
    }
    // Moves n bits from a reading buffer to this writing buffer.
    void copyBits(BitBuffer& reader, uint32_t n);
    // Everything the reader has not consumed.
    void copyRemaining(BitBuffer& reader);
    // A 16-bit byte count, then each byte (callers keep such data under 65,536 bytes).
    void writeBlob16(const void* bytes, uint32_t count);
    // The string length in 16 bits, then each character (no terminator).
    void writeCString16(const char* text);

    // ---- State ------------------------------------------------------------------------------
    uint32_t position() const { return uint32_t(m_position); }
    uint32_t capacity() const { return uint32_t(m_capacity); }
    // capacity - position, 0 once the cursor is past the end.
    uint32_t bitsLeft() const
    {
        return m_position < m_capacity ? uint32_t(m_capacity - m_position) : 0;
    }
    uint8_t flags() const { return uint8_t(m_flags | m_flushed); }
    bool overflowed() const { return (m_flags & BitBufferFlags_Overflow) != 0; }
    // Marks the input as malformed: the cursor moves to the end, so every later read gives 0
    // like any read past the end, and callers see the flag after the message.
    void setOverflow()
    {
        holdPartialWord();
        if (m_position < m_capacity)
            m_position = m_capacity;
        m_flags |= BitBufferFlags_Overflow;
    }
    const uint8_t* data() const { return m_start; }
    uint32_t byteSize() const { return uint32_t(m_end); }

private:
    uint32_t loadWord(uint32_t offset) const;
    void storeWord(uint32_t offset, uint32_t word);
    // Reading: up to eight bytes from byte on, most significant first, missing bytes as zeros.
    uint64_t loadTail(uint64_t byte) const;
    // Stores the writer's partial word: its filled bits, memory's bits after them.
    void storePartialWord();
    void holdPartialWord();
    bool prepareBlob16(uint32_t& count);

    // The fields are 64 bits wide so that a position past 2^32 - 1 is one comparison away. While
    // the position is in range, the writer's word is the one holding it and its filled bits are
    // the position modulo 32; once an overflow moves the position, m_heldPosition keeps it.
    uint8_t* m_start;
    uint64_t m_acc;      // writing: the current word in the top half
    uint64_t m_capacity; // bits
    uint64_t m_position; // below 2^32
    uint64_t m_end;      // bytes of memory that may be touched
    uint64_t m_heldPosition;
    uint64_t m_flags;   // BitBufferFlags_Overflow
    uint64_t m_flushed; // BitBufferFlags_Flushed or 0: apart, so a write clears it with one store
};

inline uint32_t BitBuffer::readBits(uint32_t n)
{
    const uint64_t position = m_position;
    const uint64_t newPosition = position + n;
    if (newPosition > m_capacity) [[unlikely]]
    {
        m_position = newPosition > 0xFFFFFFFFu ? 0xFFFFFFFFu : newPosition;
        m_flags = BitBufferFlags_Overflow;
        m_flushed = 0;
        return 0;
    }
    m_position = newPosition;
    // The eight bytes from the one holding the first bit, most significant first: at least 57
    // bits from that bit on, enough for any value.
    const uint64_t byte = position >> 3;
    uint64_t window;
    if (byte + 8 <= m_end) [[likely]]
    {
        __builtin_memcpy(&window, m_start + byte, 8);
        window = __builtin_bswap64(window);
    }
    else
        window = loadTail(byte);
    return uint32_t((window << (position & 7)) >> 32 >> (32 - n)); // n = 0 gives 0
}

inline void BitBuffer::writeBits(uint32_t value, uint32_t n)
{
    // Every path ends by storing the accumulator, position and flush mark after the word store,
    // and n = 0 takes the same path (changing nothing), so a loop of writes keeps them in
    // registers instead of reloading them after each word reaches memory (the bytes written may
    // alias this object as far as the compiler knows).
    const uint64_t position = m_position;
    uint64_t newPosition = position + n;
    uint64_t acc = m_acc;
    const uint64_t flushed = n == 0 ? m_flushed : 0;
    if (newPosition > m_capacity) [[unlikely]]
    {
        if (n != 0)
        {
            // Keeps where the partial word stands, then moves the position past the end.
            if ((m_flags & BitBufferFlags_Overflow) == 0)
                m_heldPosition = position;
            newPosition = newPosition > 0xFFFFFFFFu ? 0xFFFFFFFFu : newPosition;
            m_flags |= BitBufferFlags_Overflow;
        }
    }
    else
    {
        // The low n bits of value, placed right after the bits of the word already filled (two
        // shifts, so that n = 0 places nothing).
        const uint64_t filled = position & 31;
        acc |= (uint64_t(value) << 32 << (32 - n)) >> filled;
        if (filled + n >= 32)
        {
            // A whole word: within the capacity, so all four of its bytes are attached.
            const uint32_t word = __builtin_bswap32(uint32_t(acc >> 32));
            __builtin_memcpy(m_start + ((position >> 5) << 2), &word, 4);
            acc <<= 32;
        }
    }
    m_acc = acc;
    m_position = newPosition;
    m_flushed = flushed;
}

} // namespace km
