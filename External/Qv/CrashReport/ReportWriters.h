// Report data of the four kinds and the writers that turn them into XML.
//
// A report is the declaration <?xml version="1.0" encoding="UTF-8"?> and elements back to back
// without white space. Every text from outside is escaped (& < > " '); characters XML cannot
// hold (controls other than tab, line feed and carriage return) are written as "?". Context and
// desync data are not written here: the element holds an empty CDATA section and the writer
// records the position inside it where the transport splices the data in.
//
// A required text that is null ends the write at that element (the write answers false); so
// does a stream that refuses a write. What was written until then stays written.
//
// ReportWriters.h, ReportStreams.h, ScreenshotEncoder.h, ReportUploaders.h: the parts.
#pragma once

#include "External/Qv/CrashReport/Crashel.h"

#include <cstddef>
#include <cstdint>

namespace Qv::Crashel
{

class ReportStream;

class ReportData
{
public:
    virtual ~ReportData() = default;

    const char* buildSignature = nullptr;
    const char* sku = nullptr;
    char sessionId[kSessionIdSize] = {};
    ScreenshotInfo screenshotInfo = {};
};

class SessionReportData final : public ReportData
{
public:
    int32_t sessionType = SessionType_None;
    ServerDescription serverDescription;
};

class ServerReportData final : public ReportData
{
public:
    const char* categoryId = nullptr;
    const char* serverName = nullptr;
    const char* serverType = nullptr;
    int32_t serverError = ServerError_None;
    const char* contextData = nullptr;
};

class CrashReportData final : public ReportData
{
public:
    const ExceptionInformation* exceptionInformation = nullptr;
    uint32_t exceptionCode = 0; // kept, written nowhere
    uintptr_t callStack[kMaxStackEntries] = {};
    int32_t stackDepth = 0;
    const char* contextData = nullptr;
    const char* categoryId = nullptr;
};

class DesyncReportData final : public ReportData
{
public:
    const char* desyncData = nullptr;
    const char* categoryId = nullptr;
    const char* desyncId = nullptr;
};

// Opening and closing texts of the section that receives spliced data.
constexpr char kSpliceOpen[] = "<![CDATA[";
constexpr char kSpliceClose[] = "]]>";

class ReportWriter
{
public:
    virtual ~ReportWriter() = default;
    virtual bool Write(ReportStream& stream, const ReportData& data,
                       const ReportConfig& config) = 0;

    // Inside the last write's buffer (memory streams only): where spliced data goes; else null.
    char* InsertPosition() const { return m_insertPosition; }

protected:
    bool Raw(const char* text, size_t length);
    bool Raw(const char* text);
    bool Escaped(const char* text);
    // <name>text</name>; a null text fails (required) unless optional, which writes it empty.
    bool Element(const char* name, const char* text, bool required = true);
    bool Open(const char* name);
    bool Close(const char* name);
    bool Declaration();
    bool CreateTime();
    bool Screenshot(const ReportData& data, const ReportConfig& config);
    // The element of spliced data: empty, or an empty CDATA section with the insert position.
    bool SpliceElement(const char* name, const char* data);

    ReportStream* m_stream = nullptr;
    const ReportData* m_data = nullptr;
    char* m_insertPosition = nullptr;
};

class SessionReportWriter final : public ReportWriter
{
public:
    bool Write(ReportStream& stream, const ReportData& data, const ReportConfig& config) override;
};

class ServerReportWriter final : public ReportWriter
{
public:
    bool Write(ReportStream& stream, const ReportData& data, const ReportConfig& config) override;
};

class CrashReportWriter final : public ReportWriter
{
public:
    bool Write(ReportStream& stream, const ReportData& data, const ReportConfig& config) override;
};

class DesyncReportWriter final : public ReportWriter
{
public:
    bool Write(ReportStream& stream, const ReportData& data, const ReportConfig& config) override;
};

// Texts of the coded values ("" for values without one).
const char* SessionTypeText(int32_t sessionType);
const char* ServerErrorText(int32_t serverError);
// " 0x" and the address as "%p" gives it.
void FormatStackAddress(uintptr_t address, char* out, size_t size);

// Writes text with XML escaping to the stream (the form every report text takes).
bool WriteEscapedText(ReportStream& stream, const char* text);

} // namespace Qv::Crashel
