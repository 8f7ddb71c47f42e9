// Buffered input and output over another stream, and the stream window.
#include "Engine/Core/Stream/BufferedStreams.h"

#include "Engine/Core/Memory/Allocator.h"

#include <cstring>

namespace km
{

// ---- BufferedInStream ------------------------------------------------------------------------

BufferedInStream::BufferedInStream(Stream* inner, bool owned, uint64_t blockSize)
    : InBuffer(inner ? inner->getName() : nullptr), m_inner(inner), m_owned(owned ? 1 : 0),
      m_blockSize(blockSize)
{
}

BufferedInStream::~BufferedInStream()
{
    delete[] m_block;
    if (m_owned)
        delete m_inner;
}

int BufferedInStream::readBytes(void* buffer, uint64_t count)
{
    uint8_t* dst = static_cast<uint8_t*>(buffer);
    for (;;)
    {
        const uint64_t take = count < m_left ? count : m_left;
        if (take)
        {
            std::memcpy(dst, m_block + (m_filled - m_left), size_t(take));
            m_left -= take;
            dst += take;
            count -= take;
        }
        if (count == 0)
            return 0;

        if (count > m_blockSize)
        {
            // The block no longer describes the bytes before the inner position.
            m_filled = m_left = 0;
            return m_inner->read(dst, count);
        }

        const uint64_t innerLeft = m_inner->remaining();
        const uint64_t size = innerLeft < m_blockSize ? innerLeft : m_blockSize;
        if (size == 0)
            return -1; // the inner stream ended with the request unfilled
        if (!m_block)
            m_block = new uint8_t[m_blockSize];
        const int result = m_inner->read(m_block, size);
        if (result != 0)
        {
            m_filled = m_left = 0;
            return result;
        }
        m_filled = m_left = size;
    }
}

uint64_t BufferedInStream::remaining()
{
    return m_inner->remaining() + m_left;
}

void BufferedInStream::skip(uint64_t count)
{
    if (count <= m_left)
    {
        m_left -= count;
        return;
    }
    count -= m_left;
    m_filled = m_left = 0;
    m_inner->skip(count);
}

void BufferedInStream::seek(uint64_t position)
{
    const uint64_t innerPosition = m_inner->tell();
    if (m_filled && innerPosition >= m_filled && position >= innerPosition - m_filled &&
        position < innerPosition)
    {
        m_left = innerPosition - position;
        return;
    }
    m_inner->seek(position);
    m_filled = m_left = 0;
}

uint64_t BufferedInStream::tell()
{
    return m_inner->tell() - m_left;
}

// ---- BufferedOutStream -----------------------------------------------------------------------

BufferedOutStream::BufferedOutStream(Allocator* allocator, Stream* inner, bool owned,
                                     uint64_t blockSize, bool lineMode)
    : OutBuffer(inner ? inner->getName() : nullptr), m_allocator(allocator), m_inner(inner),
      m_owned(owned ? 1 : 0), m_lineMode(lineMode ? 1 : 0), m_blockSize(blockSize)
{
    if (m_allocator && blockSize && blockSize <= 0xFFFFFFF0u)
        m_block = static_cast<uint8_t*>(m_allocator->alloc(uint32_t(blockSize), 4));
    if (!m_block)
        m_blockSize = 0;
}

BufferedOutStream::~BufferedOutStream()
{
    if (m_inner)
        flushBlock();
    if (m_block)
        m_allocator->free(m_block);
    if (m_owned)
        delete m_inner;
}

int BufferedOutStream::flushBlock()
{
    if (m_error != 0 || m_used == 0)
        return m_error;
    const int result = m_inner->write(m_block, m_used);
    if (result != 0)
        m_error = result; // the bytes stay: nothing is dropped without a word
    else
        m_used = 0;
    return result;
}

int BufferedOutStream::writeUnbuffered(const uint8_t* src, uint64_t count)
{
    if (m_error != 0)
        return m_error;
    for (;;)
    {
        if (m_used == m_blockSize)
        {
            const int result = flushBlock();
            if (result != 0)
                return result;
        }
        if (count > m_blockSize)
        {
            const int result = flushBlock();
            if (result != 0)
                return result;
            m_error = m_inner->write(src, count);
            return m_error;
        }
        const uint64_t room = m_blockSize - m_used;
        if (count <= room)
        {
            if (count)
                std::memcpy(m_block + m_used, src, size_t(count));
            m_used += count;
            return 0;
        }
        std::memcpy(m_block + m_used, src, size_t(room));
        m_used += room;
        src += room;
        count -= room;
    }
}

int BufferedOutStream::writeBytes(const void* buffer, uint64_t count)
{
    const uint8_t* src = static_cast<const uint8_t*>(buffer);
    const int result = writeUnbuffered(src, count);
    if (result != 0 || !m_lineMode || count == 0)
        return result;
    if (std::memchr(src, '\n', size_t(count)))
        return flushBlock();
    return 0;
}

void BufferedOutStream::seek(uint64_t position)
{
    if (flushBlock() == 0)
        m_inner->seek(position);
}

uint64_t BufferedOutStream::tell()
{
    flushBlock();
    return m_inner->tell() + m_used;
}

void BufferedOutStream::flush()
{
    flushBlock();
    m_inner->flush();
}

int BufferedOutStream::close()
{
    if (!m_inner)
        return m_error;
    flushBlock();
    m_inner->flush();
    return m_error;
}

// ---- StreamWindow ----------------------------------------------------------------------------

StreamWindow::StreamWindow(Stream* inner, uint64_t offset, uint64_t size, bool owned)
    : NamedStream(StreamMode_Window, inner->getName()), m_inner(inner), m_offset(offset),
      m_size(size), m_owned(owned ? 1 : 0)
{
    m_inner->seek(offset);
}

StreamWindow::~StreamWindow()
{
    if (m_owned)
        delete m_inner;
}

int StreamWindow::readBytes(void* buffer, uint64_t count)
{
    if (count > remaining())
        return -1;
    return m_inner->read(buffer, count);
}

int StreamWindow::writeBytes(const void* buffer, uint64_t count)
{
    if (count > remaining())
        return -1;
    return m_inner->write(buffer, count);
}

uint64_t StreamWindow::remaining()
{
    const uint64_t position = m_inner->tell();
    const uint64_t end = m_offset + m_size;
    if (position < m_offset || position >= end)
        return 0;
    return end - position;
}

} // namespace km
