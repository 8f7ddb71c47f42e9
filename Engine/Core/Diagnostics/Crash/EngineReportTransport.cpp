// The engine's crash-report transport over an HTTP request object.
#include "Engine/Core/Diagnostics/Crash/EngineReportTransport.h"

#include "Engine/Core/Diagnostics/Crash/HttpRequest.h"
#include "External/Qv/CrashReport/ReportBody.h"

#include <cstring>

namespace km
{

EngineReportTransport::~EngineReportTransport()
{
    delete m_request;
}

void EngineReportTransport::setRequestObject(HttpRequest* request)
{
    if (request == m_request)
        return;
    delete m_request;
    m_request = request;
}

void EngineReportTransport::setIdentityText(const char* text)
{
    size_t length = text ? strnlen(text, kIdentityCapacity - 1) : 0;
    if (length)
        memcpy(m_identity, text, length);
    m_identity[length] = 0;
}

bool EngineReportTransport::Send(const char* url, const char* reportText, const char* attachment,
                                 uint32_t reportLength, uint32_t attachmentLength,
                                 const char* insertPosition)
{
    if (!m_request || !url || !reportText)
        return false;
    const Qv::Crashel::ReportBody body = Qv::Crashel::MakeReportBody(
        reportText, reportLength, attachment, attachmentLength, insertPosition);
    if (!m_request->begin(url, Qv::Crashel::ReportBodyLength(body)))
        return false;
    const bool written = Qv::Crashel::WriteReportBody(
        body,
        [](const void* data, size_t length, void* context)
        { return static_cast<HttpRequest*>(context)->write(data, length); },
        m_request);
    const bool finished = m_request->finish();
    return written && finished;
}

} // namespace km
