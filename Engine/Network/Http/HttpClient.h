// The engine's HTTP client as its users see it: socket pools shared per host and port, one
// request object per exchange, and the response body as a stream. The client itself is not built
// yet: the process's request factory is NullHttpRequestFactory, whose requests all fail; tests and
// tools install a factory of their own with setHttpRequestFactory.
//
// Pools are counted: whoever holds one took a reference and releases it when done.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Stream/Stream.h"

#include <atomic>
#include <cstdint>

namespace km
{

class HttpSocketPool
{
public:
    HttpSocketPool(const char* host, uint16_t port);
    virtual ~HttpSocketPool();
    HttpSocketPool(const HttpSocketPool&) = delete;
    HttpSocketPool& operator=(const HttpSocketPool&) = delete;

    void addRef() { m_references.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the pool with the last reference.
    void release();
    int32_t referenceCount() const { return m_references.load(std::memory_order_acquire); }
    const char* host() const { return m_host.c_str(); }
    uint16_t port() const { return m_port; }

private:
    std::atomic<int32_t> m_references{1};
    String m_host;
    uint16_t m_port;
};

// A stream over a response body; remaining() is the number of body bytes not read yet.
class HttpResponseStream : public Stream
{
public:
    HttpResponseStream() : Stream(StreamMode_In) {}
};

// One exchange with the server of its pool.
class HttpSocketRequest
{
public:
    virtual ~HttpSocketRequest() = default;
    // Sends method ("GET", "PUT", "HEAD", "DELETE") for the percent-encoded address with an
    // optional body; false when nothing could be sent.
    virtual bool send(const char* method, const char* address, const void* body,
                      uint64_t length) = 0;
    // Waits for the response; true for a successful status.
    virtual bool perform() = 0;
    virtual uint64_t contentLength() const = 0;
    // The server reports the address as a folder.
    virtual bool isDirectory() const = 0;
    // The body of a performed request as an owned stream, or null.
    virtual HttpResponseStream* openResponse() = 0;
};

class HttpRequestFactory
{
public:
    virtual ~HttpRequestFactory() = default;
    virtual HttpSocketRequest* createRequest(HttpSocketPool& pool) = 0;
};

// Every request fails.
class NullHttpRequestFactory final : public HttpRequestFactory
{
public:
    HttpSocketRequest* createRequest(HttpSocketPool& pool) override;
};

// The process's factory (never null); a null argument restores the null factory.
HttpRequestFactory& httpRequestFactory();
void setHttpRequestFactory(HttpRequestFactory* factory);

// Appends the path percent-encoded: letters, digits and "-._~/!$&'()*+,;=:@" stay, every other
// byte becomes "%XX" with upper-case hexadecimal digits.
void encodeHttpPath(const char* path, String& out);

} // namespace km
