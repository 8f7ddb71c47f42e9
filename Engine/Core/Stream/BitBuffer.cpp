// The bit buffer's word moves and its less frequent operations. Words are loaded and stored
// most significant byte first; a last word that the attached memory holds only in part is
// loaded with zeros for the missing bytes and stored byte by byte, so nothing beyond the
// attached size is ever touched.
#include "Engine/Core/Stream/BitBuffer.h"

#include <cstring>

namespace km
{

void BitBuffer::reset()
{
    m_start = nullptr;
    m_capacity = 0;
    m_end = 0;
    m_word = 0;
    m_wordOffset = 0;
    m_position = 0;
    m_flags = 0;
}

uint32_t BitBuffer::loadWord(uint32_t offset) const
{
    if (offset >= m_end)
        return 0;
    if (m_end - offset >= 4)
    {
        uint32_t word;
        std::memcpy(&word, m_start + offset, 4);
        return __builtin_bswap32(word);
    }
    uint32_t word = 0;
    for (uint32_t i = 0; offset + i < m_end; ++i)
        word |= uint32_t(m_start[offset + i]) << (24 - 8 * i);
    return word;
}

void BitBuffer::storeWord(uint32_t offset, uint32_t word)
{
    if (offset >= m_end)
        return;
    if (m_end - offset >= 4)
    {
        const uint32_t swapped = __builtin_bswap32(word);
        std::memcpy(m_start + offset, &swapped, 4);
        return;
    }
    for (uint32_t i = 0; offset + i < m_end; ++i)
        m_start[offset + i] = uint8_t(word >> (24 - 8 * i));
}

void BitBuffer::attachWords(const void* words, uint32_t bitCount)
{
    m_start = static_cast<uint8_t*>(const_cast<void*>(words));
    m_capacity = bitCount;
    // Only the bytes that hold the bits are ours to read, padded to a word or not.
    m_end = uint32_t((uint64_t(bitCount) + 7) / 8);
    m_position = 0;
    if (bitCount > 0)
    {
        m_word = loadWord(0);
        m_wordOffset = 4;
        m_flags = 0;
    }
    else
    {
        m_word = 0;
        m_wordOffset = 0;
    }
}

void BitBuffer::attach(void* bytes, uint32_t byteSize)
{
    // The capacity in bits must fit 32 bits.
    if (byteSize > 0x1FFFFFFFu)
        byteSize = 0x1FFFFFFFu;
    m_start = static_cast<uint8_t*>(bytes);
    m_capacity = byteSize * 8;
    m_end = byteSize;
    m_position = 0;
    m_flags = 0;
    m_wordOffset = 0;
    m_word = loadWord(0);
}

uint32_t BitBuffer::readSlow(uint32_t n, uint32_t left)
{
    // n >= left: the rest of the current word, then the top of the next one.
    const uint32_t high = m_word >> (32 - left);
    const uint32_t next = m_wordOffset < m_end ? loadWord(m_wordOffset) : m_word;
    m_wordOffset += 4;
    const uint32_t rest = n - left;
    if (rest == 0)
    {
        m_word = next;
        return high;
    }
    m_word = next << rest;
    return (high << rest) | (next >> (32 - rest));
}

void BitBuffer::writeSlow(uint32_t value, uint32_t n, uint32_t left)
{
    // n >= left: the top bits of the value complete the current word.
    const uint32_t rest = n - left;
    const uint32_t top = (n == 32 ? value : value & ((1u << n) - 1)) >> rest;
    const uint32_t lowMask = left == 32 ? 0xFFFFFFFFu : (1u << left) - 1;
    m_word = (m_word & ~lowMask) | (top & lowMask);
    storeWord(m_wordOffset, m_word);
    m_wordOffset += 4;
    if (m_wordOffset < m_end)
        m_word = loadWord(m_wordOffset);
    if (rest > 0)
    {
        const uint32_t mask = (1u << rest) - 1;
        const uint32_t shift = 32 - rest;
        m_word = (m_word & ~(mask << shift)) | ((value & mask) << shift);
    }
}

void BitBuffer::readBytes(void* dst, uint32_t count)
{
    uint8_t* out = static_cast<uint8_t*>(dst);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = uint8_t(readBits(8));
}

void BitBuffer::seekRead(uint32_t pos)
{
    if (pos < m_capacity)
    {
        m_position = pos;
        const uint32_t offset = (pos / 32) * 4;
        m_word = loadWord(offset) << (pos & 31);
        m_wordOffset = offset + 4;
        m_flags = 0;
        return;
    }
    if (pos > m_capacity)
        m_flags |= BitBufferFlags_Overflow;
    m_position = m_capacity;
}

bool BitBuffer::prepareBlob16(uint32_t& count)
{
    if (bitsLeft() < 16)
    {
        m_position = m_capacity;
        m_flags = BitBufferFlags_Overflow;
        return false;
    }
    count = readBits(16);
    if (count == 0)
        return true;
    if (bitsLeft() / 8 < count)
    {
        m_position = m_capacity;
        m_flags = BitBufferFlags_Overflow;
        return false;
    }
    return true;
}

bool BitBuffer::readBlob16(TextBuffer& out)
{
    uint32_t count = 0;
    if (!prepareBlob16(count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        out.appendChar(char(readBits(8)));
    return true;
}

bool BitBuffer::readString16(TextBuffer& out)
{
    uint32_t count = 0;
    if (!prepareBlob16(count))
        return false;
    out.clear();
    for (uint32_t i = 0; i < count; ++i)
        out.appendChar(char(readBits(8)));
    return true;
}

void BitBuffer::writeBytes(const void* src, uint32_t count)
{
    const uint8_t* in = static_cast<const uint8_t*>(src);
    for (uint32_t i = 0; i < count; ++i)
        writeBits(in[i], 8);
}

void BitBuffer::seekWrite(uint32_t pos)
{
    m_flags &= uint8_t(~BitBufferFlags_Overflow);
    storeWord(m_wordOffset, m_word);
    m_position = pos;
    const uint64_t offset = uint64_t(pos / 32) * 4;
    m_wordOffset = uint32_t(offset);
    m_word = loadWord(m_wordOffset);
}

void BitBuffer::flush()
{
    m_flags |= BitBufferFlags_Flushed;
    storeWord(m_wordOffset, m_word);
}

void BitBuffer::copyBits(BitBuffer& reader, uint32_t n)
{
    while (n >= 32)
    {
        writeBits(reader.readBits(32), 32);
        n -= 32;
    }
    if (n > 0)
        writeBits(reader.readBits(n), n);
}

void BitBuffer::copyRemaining(BitBuffer& reader)
{
    copyBits(reader, reader.bitsLeft());
}

void BitBuffer::writeBlob16(const void* bytes, uint32_t count)
{
    writeBits(count & 0xFFFFu, 16);
    writeBytes(bytes, count);
}

void BitBuffer::writeCString16(const char* text)
{
    const uint32_t length = text ? uint32_t(std::strlen(text)) : 0;
    writeBits(length & 0xFFFFu, 16);
    writeBytes(text, length);
}

} // namespace km
