#include "External/Qv/QvIO/StreamBuffer.h"

#include <cstring>

namespace Qv::IO
{
namespace
{
constexpr const char* kLabel = "QvIO/StreamBuffer";
}

StreamBuffer::StreamBuffer(uint32_t readSize, uint32_t writeSize, IStream* stream,
                           ICoreAllocator* allocator)
    : m_allocator(allocator ? allocator : GetAllocator())
{
    SetBufferSizes(readSize, writeSize);
    SetStream(stream);
}

StreamBuffer::~StreamBuffer()
{
    m_cachedSize = kSizeTypeError;
    if (m_stream)
    {
        detach();
        m_stream->Release();
        m_stream = nullptr;
    }
    FreeBuffers();
}

void StreamBuffer::detach()
{
    FlushWriteBuffer();
    m_read.used = 0;
    m_write.used = 0;
    m_position = m_underlyingPosition = 0;
}

uint32_t StreamBuffer::normaliseSize(uint32_t size)
{
    if (size == kBufferSizeDefault)
        return kDefaultBufferSize;
    size &= ~1u;
    if (size == 2)
        size = kMinBufferSize;
    if (size > kMaxBufferSize)
        size = kMaxBufferSize;
    return size;
}

uint8_t* StreamBuffer::reallocBuffer(uint8_t* old, uint32_t oldSize, uint32_t newSize)
{
    if (!m_allocator)
        return nullptr;
    if (!old)
        return newSize ? static_cast<uint8_t*>(m_allocator->Alloc(newSize, kLabel, 0)) : nullptr;
    if (newSize == 0)
        return nullptr;
    uint8_t* memory = static_cast<uint8_t*>(m_allocator->Alloc(newSize, kLabel, 0));
    if (!memory)
        return nullptr;
    std::memcpy(memory, old, oldSize < newSize ? oldSize : newSize);
    m_allocator->Free(old, oldSize);
    return memory;
}

bool StreamBuffer::SetBufferSizes(uint32_t readSize, uint32_t writeSize)
{
    if (readSize != kBufferSizeUnchanged)
    {
        const uint32_t size = normaliseSize(readSize);
        if (size < m_read.capacity)
            m_read.used = 0;
        if (uint8_t* memory = reallocBuffer(m_read.memory, m_read.capacity, size))
        {
            m_read.memory = memory;
            m_read.capacity = size;
        }
    }
    if (writeSize != kBufferSizeUnchanged)
    {
        const uint32_t size = normaliseSize(writeSize);
        if (size < m_write.capacity)
            FlushWriteBuffer();
        if (uint8_t* memory = reallocBuffer(m_write.memory, m_write.capacity, size))
        {
            m_write.memory = memory;
            m_write.capacity = size;
        }
    }
    return true;
}

bool StreamBuffer::SetBuffers(void* readMemory, uint32_t readCapacity, void* writeMemory,
                              uint32_t writeCapacity)
{
    m_allocator = nullptr;
    if (readMemory && !m_read.memory)
        m_read = {static_cast<uint8_t*>(readMemory), readCapacity, 0, 0};
    if (writeMemory && !m_write.memory)
        m_write = {static_cast<uint8_t*>(writeMemory), writeCapacity, 0, 0};
    return true;
}

void StreamBuffer::FreeBuffers()
{
    if (m_allocator)
    {
        if (m_read.memory)
            m_allocator->Free(m_read.memory, m_read.capacity);
        if (m_write.memory)
            m_allocator->Free(m_write.memory, m_write.capacity);
    }
    m_read = {};
    m_write = {};
}

void StreamBuffer::SetOption(int32_t option, int32_t value)
{
    if (option == int32_t(kOptionCacheSize))
        m_cacheSize = value != 0;
}

bool StreamBuffer::SetStream(IStream* stream)
{
    if (stream == m_stream)
        return true;
    m_cachedSize = kSizeTypeError;
    IStream* previous = m_stream;
    if (previous)
        detach();
    m_stream = stream;
    bool result = true;
    if (stream)
    {
        stream->AddRef();
        if (stream->GetAccessFlags() != 0)
            m_position = m_underlyingPosition = uint32_t(stream->GetPosition(PositionBegin));
        else
            result = false;
    }
    if (previous)
        previous->Release();
    return result;
}

uint32_t StreamBuffer::GetAccessFlags() const
{
    return m_stream ? m_stream->GetAccessFlags() : 0;
}

int32_t StreamBuffer::GetState() const
{
    return m_stream ? m_stream->GetState() : 0;
}

bool StreamBuffer::Close()
{
    if (!m_stream)
        return false;
    detach();
    return m_stream->Close();
}

uint32_t StreamBuffer::GetSize() const
{
    if (!m_stream)
        return kSizeTypeError;
    if (m_cachedSize != kSizeTypeError)
        return m_cachedSize;
    uint32_t size = m_stream->GetSize();
    if (size != kSizeTypeError && m_write.used > 0 && size < m_position)
        size = m_position;
    if (m_cacheSize)
        m_cachedSize = size;
    return size;
}

void StreamBuffer::resyncPositions()
{
    m_position = m_underlyingPosition = uint32_t(m_stream->GetPosition(PositionBegin));
}

bool StreamBuffer::SetSize(uint32_t size)
{
    if (!m_stream)
        return false;
    m_read.used = 0;
    FlushWriteBuffer();
    const bool result = m_stream->SetSize(size);
    resyncPositions();
    return result;
}

int32_t StreamBuffer::GetPosition(PositionType type) const
{
    if (!m_stream)
        return int32_t(kSizeTypeError);
    switch (type)
    {
    case PositionBegin:
        return int32_t(m_position);
    case PositionEnd:
        return int32_t(m_position - GetSize());
    default:
        return 0;
    }
}

uint32_t StreamBuffer::GetAvailable() const
{
    return GetSize() - m_position;
}

bool StreamBuffer::SetPosition(int32_t offset, PositionType type)
{
    if (!m_stream)
        return false;
    int64_t target = offset;
    if (type == PositionCurrent)
        target += m_position;
    else if (type == PositionEnd)
        target += GetSize();
    if (m_read.used > 0 && target >= 0)
    {
        m_position = uint32_t(target);
        return true;
    }
    if (uint32_t(target) == m_position)
        return true;
    FlushWriteBuffer();
    if (!m_stream->SetPosition(int32_t(target), PositionBegin))
    {
        resyncPositions();
        return false;
    }
    m_underlyingPosition = uint32_t(target);
    m_position = uint32_t(target);
    return true;
}

uint32_t StreamBuffer::Read(void* buffer, uint32_t count)
{
    if (!m_stream)
        return kSizeTypeError;
    if (count == 0)
        return 0;
    FlushWriteBuffer();
    uint8_t* out = static_cast<uint8_t*>(buffer);

    if (!m_read.memory)
    {
        const uint32_t got = m_stream->Read(out, count);
        if (got == kSizeTypeError)
            resyncPositions();
        else
        {
            m_position += got;
            m_underlyingPosition += got;
        }
        return got;
    }

    uint32_t wanted = count;
    if (m_read.used > 0 && m_position >= m_read.start && m_position < m_read.start + m_read.used)
    {
        const uint32_t offset = m_position - m_read.start;
        const uint32_t take = wanted < m_read.used - offset ? wanted : m_read.used - offset;
        std::memcpy(out, m_read.memory + offset, take);
        out += take;
        wanted -= take;
        m_position += take;
    }
    while (wanted > 0)
    {
        m_read.used = 0;
        if (m_position != m_underlyingPosition)
        {
            if (!m_stream->SetPosition(int32_t(m_position), PositionBegin))
                break;
            m_underlyingPosition = m_position;
        }
        if (wanted > 2 * uint64_t(m_read.capacity))
        {
            const uint32_t got = m_stream->Read(out, wanted);
            if (got != kSizeTypeError)
            {
                m_position += got;
                m_underlyingPosition += got;
                wanted -= got;
            }
            break;
        }
        const uint32_t got = m_stream->Read(m_read.memory, m_read.capacity);
        if (got == kSizeTypeError || got == 0)
            break;
        m_read.start = m_underlyingPosition;
        m_read.used = got;
        m_underlyingPosition += got;
        const uint32_t take = wanted < got ? wanted : got;
        std::memcpy(out, m_read.memory, take);
        out += take;
        wanted -= take;
        m_position += take;
    }
    return count - wanted;
}

bool StreamBuffer::FlushWriteBuffer()
{
    if (m_write.used == 0)
        return true;
    if (m_stream && m_stream->Write(m_write.memory, m_write.used))
    {
        m_underlyingPosition += m_write.used;
        m_write.start = m_underlyingPosition;
        m_write.used = 0;
        return true;
    }
    // The pending bytes are dropped and the positions taken again from the underlying stream.
    if (m_stream)
        m_underlyingPosition = uint32_t(m_stream->GetPosition(PositionBegin));
    m_write.start = m_underlyingPosition;
    m_write.used = 0;
    return false;
}

bool StreamBuffer::Flush()
{
    if (!m_stream)
        return false;
    return FlushWriteBuffer();
}

bool StreamBuffer::writeBuffered(const uint8_t* data, uint32_t count)
{
    if (count == 0)
        return true;
    if (m_write.used == 0)
        m_write.start = m_underlyingPosition;
    if (count <= m_write.capacity - m_write.used)
    {
        std::memcpy(m_write.memory + m_write.used, data, count);
        m_write.used += count;
        return true;
    }
    bool result = true;
    while (count > 0)
    {
        const uint32_t room = m_write.capacity - m_write.used;
        const uint32_t take = count < room ? count : room;
        std::memcpy(m_write.memory + m_write.used, data, take);
        m_write.used += take;
        data += take;
        count -= take;
        if (m_write.used == m_write.capacity)
        {
            result = FlushWriteBuffer();
            if (!result)
                break;
        }
    }
    return result;
}

bool StreamBuffer::Write(const void* data, uint32_t count)
{
    if (!m_stream)
        return false;
    if (m_read.used > 0)
    {
        m_read.used = 0;
        if (m_position != m_underlyingPosition)
        {
            m_stream->SetPosition(int32_t(m_position), PositionBegin);
            m_underlyingPosition = m_position;
        }
    }
    if (m_write.memory && m_write.capacity > 0)
    {
        const bool result = writeBuffered(static_cast<const uint8_t*>(data), count);
        m_position += count;
        return result;
    }
    if (m_stream->Write(data, count))
    {
        m_underlyingPosition += count;
        m_position = m_underlyingPosition;
        return true;
    }
    resyncPositions();
    return false;
}

} // namespace Qv::IO
