// HTTP response body stream.
#include "Engine/Core/Services/HttpBodyInStream.h"

namespace km
{

HttpBodyInStream::HttpBodyInStream(const char* requestName, Stream* connection, uint64_t bodyLength,
                                   bool ownsConnection)
    : InStream(requestName), m_connection(connection), m_bodyLength(bodyLength),
      m_ownsConnection(ownsConnection ? 1 : 0)
{
}

HttpBodyInStream::~HttpBodyInStream()
{
    if (m_ownsConnection)
        delete m_connection;
}

int HttpBodyInStream::readBytes(void* buffer, uint64_t count)
{
    if (!m_connection || count > remaining())
        return -1;
    const int result = m_connection->read(buffer, count);
    if (result == 0)
        m_bytesRead += count;
    return result;
}

void HttpBodyInStream::seek(uint64_t position)
{
    if (position > m_bytesRead)
        skip(position - m_bytesRead);
}

} // namespace km
