// Text, console, null and broadcast output streams.
#include "Engine/Core/Stream/TextStreams.h"

#include "Platform/System/File.h"

#include <cstring>

namespace km
{

int StringOutBuffer::writeBytes(const void* buffer, uint64_t count)
{
    if (count == 0)
        return 0;
    const char* text = static_cast<const char*>(buffer);
    m_text.reserve(size_t(m_text.length() + count + 1));
    m_text.appendRange(text, text + count);
    return 0;
}

int ConsoleOutStream::writeBytes(const void* buffer, uint64_t count)
{
    // All bytes go out, also for requests above 4 GB.
    int result = 0;
    if (count != 0 && Platform::fileWrite(Platform::standardOutput(), buffer, count) < 0)
        result = 1;
    m_bytesWritten += count;
    return result;
}

BroadcastStream::~BroadcastStream()
{
    m_allocator.deallocate(m_begin, 0);
}

bool BroadcastStream::addStream(Stream* stream)
{
    if (m_end == m_capacityEnd)
    {
        const size_t count = size_t(m_end - m_begin);
        const size_t capacity = count ? 2 * count : 1;
        Stream** block = static_cast<Stream**>(m_allocator.allocate(capacity * sizeof(Stream*)));
        if (!block)
            return false;
        if (count)
            std::memcpy(block, m_begin, count * sizeof(Stream*));
        m_allocator.deallocate(m_begin, 0);
        m_begin = block;
        m_end = block + count;
        m_capacityEnd = block + capacity;
    }
    *m_end++ = stream;
    return true;
}

bool BroadcastStream::removeStream(Stream* stream)
{
    for (Stream** p = m_begin; p != m_end; ++p)
    {
        if (*p == stream)
        {
            std::memmove(p, p + 1, size_t(m_end - p - 1) * sizeof(Stream*));
            --m_end;
            return true;
        }
    }
    return false;
}

int BroadcastStream::writeBytes(const void* buffer, uint64_t count)
{
    for (Stream** p = m_begin; p != m_end; ++p)
    {
        const int result = (*p)->write(buffer, count);
        if (result != 0)
            return result;
    }
    return 0;
}

void BroadcastStream::flush()
{
    for (Stream** p = m_begin; p != m_end; ++p)
        (*p)->flush();
}

} // namespace km
