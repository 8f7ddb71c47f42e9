// The input stream of an HTTP response body: reads from the connection's stream and counts what
// it has read against the body length the connection announced. A read never goes past the
// body (the connection's next bytes belong to the next response): asking for more than remains
// reads nothing and fails.
#pragma once

#include "Engine/Core/Stream/NamedStream.h"

#include <cstdint>

namespace km
{

class HttpBodyInStream : public InStream
{
public:
    // Named after the request. With ownsConnection the connection stream is deleted with this.
    HttpBodyInStream(const char* requestName, Stream* connection, uint64_t bodyLength,
                     bool ownsConnection);
    ~HttpBodyInStream() override;

    int readBytes(void* buffer, uint64_t count) override;
    uint64_t remaining() override { return m_bodyLength - m_bytesRead; }
    void skip(uint64_t count) override { skipByReading(count); }
    // Forward only: skips the difference to the current position.
    void seek(uint64_t position) override;
    uint64_t tell() override { return m_bytesRead; }

    uint64_t bytesRead() const { return m_bytesRead; }
    uint64_t bodyLength() const { return m_bodyLength; }

private:
    Stream* m_connection;
    uint64_t m_bodyLength;
    uint64_t m_bytesRead = 0;
    uint8_t m_ownsConnection;
    uint8_t m_flag = 0;
};

} // namespace km
