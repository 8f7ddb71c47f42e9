// Uploaders, the report context's passes and the report server settings.
#include "External/Qv/CrashReport/ReportUploaders.h"

#include "External/Qv/CrashReport/ReportStreams.h"
#include "External/Qv/CrashReport/ReportWriters.h"
#include "External/Qv/StdC/Format.h"

#include <cstring>

namespace Qv::Crashel
{

namespace
{
constexpr size_t kServerUrlCapacity = 256;
// Settings: one base URL per environment, each ending in "/crashel".
char s_serverUrls[3][kServerUrlCapacity] = {
    "http://crashel.dev.kelmor.internal/crashel",
    "http://10.20.30.40/crashel",
    "https://crashel.kelmor.net/crashel",
};

int32_t serverIndex(int32_t environment)
{
    return environment == 0 ? 0 : environment == 1 ? 1 : 2;
}
} // namespace

bool SetReportServerUrl(int32_t environment, const char* baseUrl)
{
    if (!baseUrl)
        return false;
    size_t length = strlen(baseUrl);
    if (length >= kServerUrlCapacity)
        return false;
    memcpy(s_serverUrls[serverIndex(environment)], baseUrl, length + 1);
    return true;
}

const char* ReportServerUrl(int32_t environment)
{
    return s_serverUrls[serverIndex(environment)];
}

void ComposeReportUrl(int32_t environment, const char* kindPath, char* out, size_t size)
{
    Qv::Support::FormatToBuffer(out, size, "%s/%s/", ReportServerUrl(environment), kindPath);
}

bool UrlAllowed(const char* url, bool httpsOnly)
{
    if (!url || !url[0])
        return false;
    return !httpsOnly || strncmp(url, "https://", 8) == 0;
}

bool HttpsOnly()
{
#if defined(NDEBUG)
    return true; // release configurations
#else
    return false;
#endif
}

// ---- Report context -------------------------------------------------------------------------

size_t ReportContext::Measure()
{
    if (!data || !writer || !m_config)
        return 0;
    CountingReportStream counter;
    if (!writer->Write(counter, *data, *m_config))
        return 0;
    return counter.Count();
}

bool ReportContext::WriteToBuffer(char* buffer, size_t capacity, size_t& written)
{
    written = 0;
    if (!data || !writer || !m_config || !buffer)
        return false;
    MemoryReportStream stream(buffer, capacity);
    bool ok = writer->Write(stream, *data, *m_config);
    written = stream.Used();
    return ok;
}

bool ReportContext::WriteToFile(const char* path)
{
    if (!data || !writer || !m_config)
        return false;
    FileReportStream stream(path);
    return writer->Write(stream, *data, *m_config);
}

bool ReportContext::Upload()
{
    if (!data || !uploader || !m_config)
        return false;
    return uploader->Upload(*this);
}

// ---- Uploaders ------------------------------------------------------------------------------

bool ReportUploader::Prepare(ReportContext& context, const char* kindPath)
{
    if (!context.data || !context.writer || !context.config())
        return false;
    ComposeReportUrl(context.config()->environment, kindPath, m_url, sizeof(m_url));
    memset(m_buffer, 0, sizeof(m_buffer));
    size_t written = 0;
    // A write that stopped early is sent as far as it went.
    context.WriteToBuffer(m_buffer, sizeof(m_buffer), written);
    m_reportText = m_buffer;
    m_reportLength = uint32_t(strnlen(m_buffer, sizeof(m_buffer)));
    return m_transport && UrlAllowed(m_url, HttpsOnly());
}

bool SessionReportUploader::Upload(ReportContext& context)
{
    if (!Prepare(context, "session"))
        return false;
    return m_transport->Send(m_url, m_reportText, nullptr, m_reportLength, 0, nullptr);
}

bool AttachmentReportUploader::Upload(ReportContext& context)
{
    if (!Prepare(context, "submit"))
        return false;
    m_insertPosition = context.writer->InsertPosition();
    m_attachment = Attachment(*context.data);
    m_attachmentLength = 0;
    if (m_attachment && m_insertPosition)
    {
        size_t length = strlen(m_attachment);
        m_attachmentLength = length > UINT32_MAX ? UINT32_MAX : uint32_t(length);
    }
    return m_transport->Send(m_url, m_reportText, m_attachment, m_reportLength, m_attachmentLength,
                             m_insertPosition);
}

const char* ServerReportUploader::Attachment(const ReportData& data) const
{
    return static_cast<const ServerReportData&>(data).contextData;
}

const char* CrashReportUploader::Attachment(const ReportData& data) const
{
    return static_cast<const CrashReportData&>(data).contextData;
}

const char* DesyncReportUploader::Attachment(const ReportData& data) const
{
    return static_cast<const DesyncReportData&>(data).desyncData;
}

} // namespace Qv::Crashel
