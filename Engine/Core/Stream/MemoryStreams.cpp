// Memory streams: reads and writes are plain copies; only the growing writers allocate.
#include "Engine/Core/Stream/MemoryStreams.h"

#include "Engine/Core/Memory/Allocator.h"

#include <cstring>

namespace km
{

// ---- MemoryInBuffer --------------------------------------------------------------------------

MemoryInBuffer::MemoryInBuffer(const void* data, uint64_t size, const char* name) : InBuffer(name)
{
    attach(data, size);
}

void MemoryInBuffer::attach(const void* data, uint64_t size)
{
    m_start = static_cast<const uint8_t*>(data);
    m_end = m_start ? m_start + size : m_start;
    m_cursor = m_start;
}

int MemoryInBuffer::fillFrom(Stream& stream)
{
    const uint64_t count = uint64_t(m_cursor - m_start);
    if (count == 0)
        return 0;
    return stream.read(const_cast<uint8_t*>(m_start), count);
}

int MemoryInBuffer::readBytes(void* buffer, uint64_t count)
{
    if (count > remaining())
        return -1;
    if (count)
        std::memcpy(buffer, m_cursor, size_t(count));
    m_cursor += count;
    return 0;
}

void MemoryInBuffer::skip(uint64_t count)
{
    m_cursor += count < remaining() ? count : remaining();
}

void MemoryInBuffer::seek(uint64_t position)
{
    const uint64_t size = uint64_t(m_end - m_start);
    m_cursor = m_start + (position < size ? position : size);
}

// ---- MemoryOutBuffer -------------------------------------------------------------------------

MemoryOutBuffer::MemoryOutBuffer(void* memory, uint64_t capacity, bool clamp)
    : OutStream("MemoryOutBuffer"), m_start(static_cast<uint8_t*>(memory)),
      m_end(m_start ? m_start + capacity : m_start), m_cursor(m_start), m_owned(0),
      m_clamp(clamp ? 1 : 0)
{
}

MemoryOutBuffer::MemoryOutBuffer(uint64_t capacity, bool clamp)
    : OutStream("MemoryOutBuffer"), m_start(capacity ? new uint8_t[capacity]() : nullptr),
      m_end(m_start ? m_start + capacity : m_start), m_cursor(m_start), m_owned(1),
      m_clamp(clamp ? 1 : 0)
{
}

MemoryOutBuffer::~MemoryOutBuffer()
{
    if (m_owned)
        delete[] m_start;
}

void MemoryOutBuffer::copyTo(void* dst) const
{
    if (m_cursor != m_start)
        std::memcpy(dst, m_start, size_t(m_cursor - m_start));
}

int MemoryOutBuffer::writeBytes(const void* buffer, uint64_t count)
{
    if (count == 0)
        return 0;
    const uint64_t room = uint64_t(m_end - m_cursor);
    if (count > room)
    {
        if (!m_clamp)
            return -1;
        count = room;
    }
    if (count)
        std::memcpy(m_cursor, buffer, size_t(count));
    m_cursor += count;
    return 0;
}

void MemoryOutBuffer::seek(uint64_t position)
{
    m_cursor = position > capacity() ? m_end : m_start + position;
}

bool MemoryOutBuffer::growTo(uint64_t newCapacity, uint64_t keep)
{
    uint8_t* block = new uint8_t[newCapacity];
    const uint64_t cursor = memoryBufferSize();
    if (keep > newCapacity)
        keep = newCapacity;
    if (keep)
        std::memcpy(block, m_start, size_t(keep));
    std::memset(block + keep, 0, size_t(newCapacity - keep));
    if (m_owned)
        delete[] m_start;
    m_start = block;
    m_end = block + newCapacity;
    m_cursor = block + (cursor < newCapacity ? cursor : newCapacity);
    m_owned = 1;
    return true;
}

// ---- GrowingMemoryOutBuffer ------------------------------------------------------------------

GrowingMemoryOutBuffer::GrowingMemoryOutBuffer(void* memory, uint64_t capacity, uint32_t step)
    : MemoryOutBuffer(memory, capacity, false), m_step(step)
{
}

GrowingMemoryOutBuffer::GrowingMemoryOutBuffer(void* memory, uint64_t capacity)
    : MemoryOutBuffer(memory, capacity, false), m_step(uint32_t(capacity))
{
}

GrowingMemoryOutBuffer::GrowingMemoryOutBuffer(uint64_t capacity, uint32_t step)
    : MemoryOutBuffer(capacity, false), m_step(step)
{
}

GrowingMemoryOutBuffer::GrowingMemoryOutBuffer(uint64_t capacity)
    : MemoryOutBuffer(capacity, false), m_step(uint32_t(capacity))
{
}

int GrowingMemoryOutBuffer::writeBytes(const void* buffer, uint64_t count)
{
    if (count > uint64_t(m_end - m_cursor))
    {
        const uint64_t written = memoryBufferSize();
        const uint64_t needed = written + count;
        const uint64_t stepped = written + m_step;
        growTo(needed > stepped ? needed : stepped, m_extent);
    }
    const int result = MemoryOutBuffer::writeBytes(buffer, count);
    if (memoryBufferSize() > m_extent)
        m_extent = memoryBufferSize();
    return result;
}

void GrowingMemoryOutBuffer::seek(uint64_t position)
{
    if (position > capacity())
    {
        const uint64_t stepped = memoryBufferSize() + m_step;
        growTo(position > stepped ? position : stepped, m_extent); // the gap comes zeroed
    }
    else if (position > m_extent)
        std::memset(m_start + m_extent, 0, size_t(position - m_extent));
    MemoryOutBuffer::seek(position);
    if (position > m_extent)
        m_extent = position;
}

// ---- AllocatingBuffer ------------------------------------------------------------------------

AllocatingBuffer::AllocatingBuffer(Allocator* allocator, const char* name)
    : OutBuffer(name), m_allocator(allocator)
{
}

AllocatingBuffer::~AllocatingBuffer()
{
    release();
}

void AllocatingBuffer::release()
{
    if (m_data)
        m_allocator->free(m_data);
    m_data = nullptr;
    m_position = m_size = m_capacity = 0;
}

uint8_t* AllocatingBuffer::detachData()
{
    uint8_t* data = m_data;
    m_data = nullptr;
    m_position = m_size = m_capacity = 0;
    return data;
}

int AllocatingBuffer::readBytes(void* buffer, uint64_t count)
{
    if (count > remaining())
        return -1;
    if (count)
        std::memcpy(buffer, m_data + m_position, size_t(count));
    m_position += count;
    return 0;
}

void AllocatingBuffer::skip(uint64_t count)
{
    m_position += count;
}

int AllocatingBuffer::writeBytes(const void* buffer, uint64_t count)
{
    const uint64_t end = m_position + count;
    if (end < m_position)
        return -1;
    if (end > m_capacity)
    {
        uint64_t newCapacity = end > 2 * m_capacity ? end : 2 * m_capacity;
        if (newCapacity < m_minimumCapacity)
            newCapacity = m_minimumCapacity;
        // The allocator interface counts in 32 bits.
        if (newCapacity > 0xFFFFFFF0u)
            return -1;
        uint8_t* block = static_cast<uint8_t*>(m_allocator->alloc(uint32_t(newCapacity), 4));
        if (!block)
            return -1;
        const uint64_t keep = m_position < m_size ? m_position : m_size;
        if (keep)
            std::memcpy(block, m_data, size_t(keep));
        if (m_data)
            m_allocator->free(m_data);
        m_data = block;
        m_capacity = newCapacity;
    }
    // A seek past the end leaves a gap; it reads back as zeros.
    if (m_position > m_size)
        std::memset(m_data + m_size, 0, size_t(m_position - m_size));
    if (count)
        std::memcpy(m_data + m_position, buffer, size_t(count));
    m_position = end;
    if (end > m_size)
        m_size = end;
    return 0;
}

} // namespace km
