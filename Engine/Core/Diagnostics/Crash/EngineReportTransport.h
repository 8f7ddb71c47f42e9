// The engine's transport for crash reports: posts each report through the network layer's HTTP
// request object, splicing the attachment into the body while sending (the attachment is never
// copied). Owns its request object; holds the identity text in a fixed buffer.
//
// Entry points: the IReportTransport over an HttpRequest (HttpRequest.h, an interface the network
// layer implements).
#pragma once

#include "External/Qv/CrashReport/Crashel.h"

#include <cstddef>
#include <cstdint>

namespace km
{

class HttpRequest;

class EngineReportTransport final : public Qv::Crashel::IReportTransport
{
public:
    static constexpr size_t kIdentityCapacity = 128;

    EngineReportTransport() = default;
    ~EngineReportTransport() override;
    EngineReportTransport(const EngineReportTransport&) = delete;
    EngineReportTransport& operator=(const EngineReportTransport&) = delete;

    // Takes ownership of the request object; a previous one is destroyed.
    void setRequestObject(HttpRequest* request);
    HttpRequest* requestObject() const { return m_request; }
    // Cut to 127 characters.
    void setIdentityText(const char* text);

    // One request to url with a body of reportLength + the spliced attachment's length.
    bool Send(const char* url, const char* reportText, const char* attachment,
              uint32_t reportLength, uint32_t attachmentLength,
              const char* insertPosition) override;
    const char* GetIdentityText() override { return m_identity; }

private:
    HttpRequest* m_request = nullptr;
    char m_identity[kIdentityCapacity] = {};
};

} // namespace km
