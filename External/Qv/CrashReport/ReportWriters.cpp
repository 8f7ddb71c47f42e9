// The XML writers of the four report kinds.
#include "External/Qv/CrashReport/ReportWriters.h"

#include "External/Qv/CrashReport/ReportStreams.h"
#include "External/Qv/CrashReport/ScreenshotEncoder.h"
#include "External/Qv/StdC/DateTime.h"
#include "External/Qv/StdC/Format.h"

#include <cstring>

namespace Qv::Crashel
{

namespace
{
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const char kVersion[] = "2";
} // namespace

const char* SessionTypeText(int32_t sessionType)
{
    switch (sessionType)
    {
    case SessionType_Boot:
        return "boot";
    case SessionType_Game:
        return "game";
    case SessionType_Server:
        return "server";
    default:
        return "";
    }
}

const char* ServerErrorText(int32_t serverError)
{
    switch (serverError)
    {
    case ServerError_ConnectionFailure:
        return "connectionfailure";
    case ServerError_Disconnect:
        return "disconnect";
    default:
        return "";
    }
}

void FormatStackAddress(uintptr_t address, char* out, size_t size)
{
    Qv::Support::FormatToBuffer(out, size, " 0x%p", reinterpret_cast<void*>(address));
}

bool WriteEscapedText(ReportStream& stream, const char* text)
{
    // Runs of plain characters go out in one write; each special character as its entity.
    const char* run = text;
    for (const char* p = text;; ++p)
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        const char* entity = nullptr;
        switch (c)
        {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        case '\'':
            entity = "&apos;";
            break;
        case '\t':
        case '\n':
        case '\r':
            break;
        default:
            if (c != 0 && c < 0x20)
                entity = "?"; // not a character XML 1.0 can hold
            break;
        }
        if (c != 0 && !entity)
            continue;
        if (p > run && !stream.Write(run, size_t(p - run)))
            return false;
        if (c == 0)
            return true;
        if (!stream.Write(entity, strlen(entity)))
            return false;
        run = p + 1;
    }
}

bool ReportWriter::Raw(const char* text, size_t length)
{
    return m_stream->Write(text, length);
}

bool ReportWriter::Raw(const char* text)
{
    return Raw(text, strlen(text));
}

bool ReportWriter::Escaped(const char* text)
{
    return WriteEscapedText(*m_stream, text);
}

bool ReportWriter::Open(const char* name)
{
    return Raw("<", 1) && Raw(name) && Raw(">", 1);
}

bool ReportWriter::Close(const char* name)
{
    return Raw("</", 2) && Raw(name) && Raw(">", 1);
}

bool ReportWriter::Element(const char* name, const char* text, bool required)
{
    if (!text && required)
        return false;
    return Open(name) && (!text || Escaped(text)) && Close(name);
}

bool ReportWriter::Declaration()
{
    return Raw(kDeclaration, sizeof(kDeclaration) - 1);
}

bool ReportWriter::CreateTime()
{
    Qv::Support::CalendarTime now(Qv::Support::CalendarTime::NowKind_Utc);
    std::tm tm{};
    Qv::Support::CalendarTimeToTm(now, tm);
    char text[64];
    if (Qv::Support::FormatTime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", tm) == 0)
        text[0] = 0;
    return Element("createtime", text);
}

bool ReportWriter::Screenshot(const ReportData& data, const ReportConfig& config)
{
    if (!Open("screenshot"))
        return false;
    if (config.screenshotsEnabled && config.allocator && data.screenshotInfo.pixels)
        EncodeScreenshot(*m_stream, data.screenshotInfo, config.allocator);
    // A refused or failed encoding ends the image; the element still closes.
    return Close("screenshot");
}

bool ReportWriter::SpliceElement(const char* name, const char* data)
{
    if (!Open(name))
        return false;
    if (data && data[0])
    {
        if (!Raw(kSpliceOpen, sizeof(kSpliceOpen) - 1))
            return false;
        m_insertPosition = m_stream->GetPosition();
        if (!Raw(kSpliceClose, sizeof(kSpliceClose) - 1))
            return false;
    }
    return Close(name);
}

bool SessionReportWriter::Write(ReportStream& stream, const ReportData& base, const ReportConfig&)
{
    m_stream = &stream;
    m_data = &base;
    m_insertPosition = nullptr;
    const auto& data = static_cast<const SessionReportData&>(base);
    bool ok = Declaration() && Open("session") && Element("version", kVersion) &&
              Element("sku", data.sku) && Element("buildsignature", data.buildSignature) &&
              Element("sessionid", data.sessionId) &&
              Element("type", SessionTypeText(data.sessionType));
    if (ok && data.sessionType == SessionType_Server)
        ok = Element("servertype", data.serverDescription.serverType) &&
             Element("servername", data.serverDescription.serverName);
    ok = ok && Close("session");
    m_stream = nullptr;
    m_data = nullptr;
    return ok;
}

bool ServerReportWriter::Write(ReportStream& stream, const ReportData& base, const ReportConfig&)
{
    m_stream = &stream;
    m_data = &base;
    m_insertPosition = nullptr;
    const auto& data = static_cast<const ServerReportData&>(base);
    bool ok = Declaration() && Open("report") && Element("version", kVersion) &&
              Element("sessionid", data.sessionId) && Element("type", "server") &&
              Element("sku", data.sku) && CreateTime() &&
              Element("buildsignature", data.buildSignature) &&
              Element("categoryid", data.categoryId) && Element("servertype", data.serverType) &&
              Element("servername", data.serverName) &&
              Element("servererror", ServerErrorText(data.serverError)) &&
              SpliceElement("contextdata", data.contextData) && Close("report");
    m_stream = nullptr;
    m_data = nullptr;
    return ok;
}

bool CrashReportWriter::Write(ReportStream& stream, const ReportData& base,
                              const ReportConfig& config)
{
    m_stream = &stream;
    m_data = &base;
    m_insertPosition = nullptr;
    const auto& data = static_cast<const CrashReportData&>(base);

    // Without a category the first stack entry (0 when there is none) names the crash.
    char category[32];
    const char* categoryId = data.categoryId;
    if (!categoryId || !categoryId[0])
    {
        FormatStackAddress(data.callStack[0], category, sizeof(category));
        categoryId = category;
    }

    bool ok = Declaration() && Open("report") && Element("version", kVersion) &&
              Element("sessionid", data.sessionId) && Element("type", "crash") &&
              Element("sku", data.sku) && CreateTime() &&
              Element("buildsignature", data.buildSignature) && Element("systemconfig", "") &&
              Element("categoryid", categoryId) && Open("stack");
    const int32_t depth = data.stackDepth < 0                           ? 0
                          : data.stackDepth > int32_t(kMaxStackEntries) ? int32_t(kMaxStackEntries)
                                                                        : data.stackDepth;
    for (int32_t i = 0; ok && i < depth; ++i)
    {
        char entry[32];
        FormatStackAddress(data.callStack[i], entry, sizeof(entry));
        ok = Raw(entry);
    }
    ok = ok && Close("stack") && Element("threads", "") && Screenshot(data, config) &&
         Element("memdump", "") && SpliceElement("contextdata", data.contextData) &&
         Close("report");
    m_stream = nullptr;
    m_data = nullptr;
    return ok;
}

bool DesyncReportWriter::Write(ReportStream& stream, const ReportData& base,
                               const ReportConfig& config)
{
    m_stream = &stream;
    m_data = &base;
    m_insertPosition = nullptr;
    const auto& data = static_cast<const DesyncReportData&>(base);
    bool ok = Declaration() && Open("report") && Element("version", kVersion) &&
              Element("sessionid", data.sessionId) && Element("type", "desync") &&
              Element("sku", data.sku) && CreateTime() &&
              Element("buildsignature", data.buildSignature) && Element("systemconfig", "") &&
              Element("categoryid", data.categoryId) && Element("desyncid", data.desyncId) &&
              Screenshot(data, config) && SpliceElement("desyncdata", data.desyncData) &&
              Close("report");
    m_stream = nullptr;
    m_data = nullptr;
    return ok;
}

} // namespace Qv::Crashel
