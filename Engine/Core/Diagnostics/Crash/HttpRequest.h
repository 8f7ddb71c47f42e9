// The HTTP request object the crash-report transport sends through. The network layer supplies
// the implementation; this module only uses it, one request at a time.
#pragma once

#include <cstdint>

namespace km
{

class HttpRequest
{
public:
    virtual ~HttpRequest() = default;
    // Starts a POST to url announcing a body of contentLength bytes.
    virtual bool begin(const char* url, uint64_t contentLength) = 0;
    // Sends the next bytes of the body.
    virtual bool write(const void* data, uint64_t size) = 0;
    // Ends the request; true when the server accepted it.
    virtual bool finish() = 0;
};

} // namespace km
