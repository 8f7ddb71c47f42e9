// Socket pools, the null request factory and path encoding.
#include "Engine/Network/Http/HttpClient.h"

#include <cstring>

namespace km
{

HttpSocketPool::HttpSocketPool(const char* host, uint16_t port) : m_port(port)
{
    m_host.assignCString(host ? host : "");
}

HttpSocketPool::~HttpSocketPool() = default;

void HttpSocketPool::release()
{
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

namespace
{

class NullHttpSocketRequest final : public HttpSocketRequest
{
public:
    bool send(const char*, const char*, const void*, uint64_t) override { return false; }
    bool perform() override { return false; }
    uint64_t contentLength() const override { return 0; }
    bool isDirectory() const override { return false; }
    HttpResponseStream* openResponse() override { return nullptr; }
};

NullHttpRequestFactory s_nullFactory;
std::atomic<HttpRequestFactory*> s_factory{&s_nullFactory};

} // namespace

HttpSocketRequest* NullHttpRequestFactory::createRequest(HttpSocketPool&)
{
    return new NullHttpSocketRequest();
}

HttpRequestFactory& httpRequestFactory()
{
    return *s_factory.load(std::memory_order_acquire);
}

void setHttpRequestFactory(HttpRequestFactory* factory)
{
    s_factory.store(factory ? factory : &s_nullFactory, std::memory_order_release);
}

void encodeHttpPath(const char* path, String& out)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (const char* p = path ? path : ""; *p; ++p)
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || (c && std::strchr("-._~/!$&'()*+,;=:@", c));
        if (plain)
            out.append(reinterpret_cast<const char*>(&c), 1);
        else
        {
            const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 15]};
            out.append(escaped, 3);
        }
    }
}

} // namespace km
