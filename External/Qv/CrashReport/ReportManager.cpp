// The report manager: one report at a time, measured until it fits, optionally saved to a file
// and uploaded. Session and crash reports finish within their call; server-error and desync
// reports keep their uploader (and the manager busy) until FinishPendingReport.
#include "External/Qv/CrashReport/Crashel.h"

#include "External/Qv/CrashReport/ReportUploaders.h"
#include "External/Qv/CrashReport/ReportWriters.h"
#include "External/Qv/StdC/DateTime.h"
#include "External/Qv/StdC/Hash.h"
#include "External/Qv/StdC/NumberText.h"

#include <cstring>
#include <new>

namespace Qv::Crashel
{

namespace
{
char s_sessionId[kSessionIdSize] = {};

void copySessionId(char* out)
{
    memcpy(out, s_sessionId, kSessionIdSize);
    out[kSessionIdSize - 1] = 0;
}
} // namespace

const char* SessionId()
{
    return s_sessionId;
}

void ResetSessionId()
{
    s_sessionId[0] = 0;
}

void ComposeSessionId(const char* identityText, int64_t timeSeconds, char* out)
{
    // The identity's value is read from its second character on; an empty or one-character
    // text has none and counts as 0.
    uint32_t identity = 0;
    if (identityText && identityText[0] && identityText[1])
        identity = uint32_t(Qv::Support::ParseUInt64(identityText + 1, nullptr, 16));
    const uint8_t bytes[4] = {uint8_t(identity), uint8_t(identity >> 8), uint8_t(identity >> 16),
                              uint8_t(identity >> 24)};
    const uint32_t checksum = Qv::Support::Crc32Msb(bytes, sizeof(bytes), 0xFFFFFFFFu, true);
    char crcText[66];
    char timeText[66];
    Qv::Support::UInt32ToText(checksum, crcText, 16);
    Qv::Support::Int32ToText(int32_t(uint32_t(uint64_t(timeSeconds))), timeText, 16);
    // Both are at most 8 characters: the id always fits its 16 characters.
    size_t a = strnlen(crcText, 8);
    size_t b = strnlen(timeText, 8);
    memcpy(out, crcText, a);
    memcpy(out + a, timeText, b);
    out[a + b] = 0;
}

ReportManager::ReportManager(const ReportConfig& config) : m_config(config), m_context(&m_config)
{
    if (s_sessionId[0] == 0)
        GenerateSessionId(s_sessionId);
}

ReportManager::~ReportManager()
{
    if (m_state == State_Desync || m_state == State_ServerError)
        ReleaseUploader();
}

void ReportManager::GenerateSessionId(char* out)
{
    const char* identity = m_config.transport ? m_config.transport->GetIdentityText() : nullptr;
    ComposeSessionId(identity, Qv::Support::GetTime64(), out);
}

template <typename Uploader> Uploader* ReportManager::NewUploader(const char* allocationName)
{
    if (!m_config.allocator)
        return nullptr;
    void* memory = m_config.allocator->Alloc(sizeof(Uploader), allocationName, 0);
    return memory ? new (memory) Uploader(m_config.transport) : nullptr;
}

void ReportManager::ReleaseUploader()
{
    if (m_context.uploader)
    {
        m_context.uploader->~ReportUploader();
        m_config.allocator->Free(m_context.uploader, 0);
        m_context.uploader = nullptr;
    }
}

bool ReportManager::FinishPendingReport()
{
    if (m_context.uploader)
    {
        if (m_state == State_Desync || m_state == State_ServerError)
            ReleaseUploader();
        m_state = State_Idle;
    }
    else if (m_state == State_Desync || m_state == State_ServerError)
    {
        // A pending report whose uploader could not be allocated must not block every later
        // report (crashes included) for the rest of the process.
        m_state = State_Idle;
    }
    return false;
}

void ReportManager::SendReport()
{
    ReportData& data = *m_context.data;
    copySessionId(data.sessionId);

    // Find the first scale level at which the report fits; none means no more screenshots.
    bool fits = false;
    for (int32_t level = m_config.firstScaleLevel; level < 3; ++level)
    {
        data.screenshotInfo.scaleLevel = uint32_t(level);
        if (m_context.Measure() < kReportBufferSize)
        {
            fits = true;
            break;
        }
    }
    if (!fits)
        m_config.screenshotsEnabled = false;

    if (m_config.saveToFile)
        m_context.WriteToFile(m_config.saveFilePath);
    if (m_context.data && m_context.uploader)
        m_context.Upload();
}

void ReportManager::ReportSession(int32_t sessionType, const ServerDescription* serverDescription)
{
    if (m_state != State_Idle)
        return;
    m_state = State_Session;
    SessionReportData data;
    data.buildSignature = m_config.buildSignature;
    data.sku = m_config.sku;
    data.sessionType = sessionType;
    if (serverDescription)
    {
        data.serverDescription.serverType = serverDescription->serverType;
        data.serverDescription.serverName = serverDescription->serverName;
    }
    SessionReportWriter writer;
    m_context.data = &data;
    m_context.writer = &writer;
    m_context.uploader = NewUploader<SessionReportUploader>("Qv::Crashel::SessionReportUploader");
    SendReport();
    ReleaseUploader();
    m_context.data = nullptr;
    m_context.writer = nullptr;
    m_state = State_Idle;
}

void ReportManager::ReportCrash(const ExceptionInformation* exceptionInformation,
                                uint32_t exceptionCode, const char* contextData,
                                const char* categoryId)
{
    if (m_state != State_Idle)
        return;
    m_state = State_Crash;
    // Static: a crash report may be made on a small signal stack.
    static CrashReportData s_data;
    CrashReportData& data = s_data;
    data = CrashReportData();
    data.buildSignature = m_config.buildSignature;
    data.sku = m_config.sku;
    data.exceptionInformation = exceptionInformation;
    data.exceptionCode = exceptionCode;
    data.contextData = contextData;
    data.categoryId = categoryId;
    if (m_screenshotInfo)
        data.screenshotInfo = *m_screenshotInfo;
    CrashReportWriter writer;
    m_context.data = &data;
    m_context.writer = &writer;
    m_context.uploader = NewUploader<CrashReportUploader>("Qv::Crashel::CrashReportUploader");
    if (exceptionInformation)
        data.stackDepth = int32_t(CaptureCrashStack(*exceptionInformation, m_config.scanStack,
                                                    data.callStack, kMaxStackEntries));
    SendReport();
    ReleaseUploader();
    m_context.data = nullptr;
    m_context.writer = nullptr;
    m_state = State_Idle;
}

void ReportManager::ReportDesync(const char* categoryId, const char* desyncId,
                                 const char* desyncData)
{
    if (m_state != State_Idle)
        return;
    m_state = State_Desync;
    DesyncReportData data;
    data.buildSignature = m_config.buildSignature;
    data.sku = m_config.sku;
    data.categoryId = categoryId;
    data.desyncId = desyncId;
    data.desyncData = desyncData;
    if (m_screenshotInfo)
        data.screenshotInfo = *m_screenshotInfo;
    DesyncReportWriter writer;
    m_context.data = &data;
    m_context.writer = &writer;
    m_context.uploader = NewUploader<DesyncReportUploader>("Qv::Crashel::DesyncReportUploader");
    SendReport();
    // The uploader stays until FinishPendingReport; the data and writer of this call do not.
    m_context.data = nullptr;
    m_context.writer = nullptr;
}

void ReportManager::ReportServerError(const char* categoryId, const char* serverName,
                                      const char* serverType, int32_t serverError,
                                      const char* contextData)
{
    if (m_state != State_Idle)
        return;
    m_state = State_ServerError;
    ServerReportData data;
    data.buildSignature = m_config.buildSignature;
    data.sku = m_config.sku;
    data.categoryId = categoryId;
    data.serverName = serverName;
    data.serverType = serverType;
    data.serverError = serverError;
    data.contextData = contextData;
    ServerReportWriter writer;
    m_context.data = &data;
    m_context.writer = &writer;
    m_context.uploader = NewUploader<ServerReportUploader>("Qv::Crashel::ServerReportUploader");
    SendReport();
    m_context.data = nullptr;
    m_context.writer = nullptr;
}

void ReportManager::ReportCrashWithScreenshot(const ExceptionInformation* exceptionInformation,
                                              uint32_t exceptionCode, const char* contextData,
                                              const ScreenshotInfo* screenshotInfo,
                                              const char* categoryId)
{
    if (m_state != State_Idle)
        return;
    m_screenshotInfo = screenshotInfo;
    ReportCrash(exceptionInformation, exceptionCode, contextData, categoryId);
    // The report holds its own copy; the caller's record need not outlive this call.
    m_screenshotInfo = nullptr;
}

void ReportManager::ReportDesyncWithScreenshot(const char* categoryId, const char* desyncId,
                                               const char* desyncData,
                                               const ScreenshotInfo* screenshotInfo)
{
    if (m_state != State_Idle)
        return;
    m_screenshotInfo = screenshotInfo;
    ReportDesync(categoryId, desyncId, desyncData);
    m_screenshotInfo = nullptr;
}

} // namespace Qv::Crashel
