// The bit buffer's word moves and its less frequent operations. Words are loaded and stored
// most significant byte first; a last word that the attached memory holds only in part is
// loaded with zeros for the missing bytes and stored byte by byte, so nothing beyond the
// attached size is ever touched. The per-value paths are inline in the header.
#include "Engine/Core/Stream/BitBuffer.h"

#include <cstring>

namespace km
{

void BitBuffer::reset()
{
    m_start = nullptr;
    m_acc = 0;
    m_capacity = 0;
    m_end = 0;
    m_heldPosition = 0;
    m_position = 0;
    m_flags = 0;
    m_flushed = 0;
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
    m_acc = 0;
    if (bitCount > 0)
    {
        m_flags = 0;
        m_flushed = 0;
    }
}

uint64_t BitBuffer::loadTail(uint64_t byte) const
{
    uint64_t window = 0;
    for (uint64_t i = 0; i < 8; ++i)
        window = window << 8 | (byte + i < m_end ? m_start[byte + i] : 0);
    return window;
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
    m_flushed = 0;
    m_acc = 0;
}

void BitBuffer::holdPartialWord()
{
    if ((m_flags & BitBufferFlags_Overflow) == 0)
        m_heldPosition = m_position;
}

void BitBuffer::storePartialWord()
{
    const uint64_t position =
        (m_flags & BitBufferFlags_Overflow) != 0 ? m_heldPosition : m_position;
    const uint32_t filled = uint32_t(position & 31);
    if (filled == 0)
        return; // nothing written into it: memory holds the word as it is
    const uint32_t offset = uint32_t((position >> 5) << 2);
    const uint32_t written = ~0u << (32 - filled);
    storeWord(offset, (uint32_t(m_acc >> 32) & written) | (loadWord(offset) & ~written));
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
        m_flags = 0;
        m_flushed = 0;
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
        m_flushed = 0;
        return false;
    }
    count = readBits(16);
    if (count == 0)
        return true;
    if (bitsLeft() / 8 < count)
    {
        m_position = m_capacity;
        m_flags = BitBufferFlags_Overflow;
        m_flushed = 0;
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
    storePartialWord();
    m_flags &= ~uint64_t(BitBufferFlags_Overflow);
    m_position = pos;
    // Memory's bits before the cursor belong to the word being filled.
    const uint32_t filled = pos & 31;
    m_acc = filled ? uint64_t(loadWord((pos / 32) * 4) & (~0u << (32 - filled))) << 32 : 0;
}

void BitBuffer::flush()
{
    m_flushed = BitBufferFlags_Flushed;
    storePartialWord();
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
