// Uploaders: one per report, allocated from the configured allocator. Each holds the 256 KiB
// report buffer the report is written into for sending, the URL and the transport.
//
// Invariant: the report text handed to the transport is the buffer up to its first NUL, never
// longer than 262,144 bytes; attachments are passed beside it, never copied into it.
#pragma once

#include "External/Qv/CrashReport/Crashel.h"

#include <cstddef>
#include <cstdint>

namespace Qv::Crashel
{

class ReportUploader
{
public:
    explicit ReportUploader(IReportTransport* transport) : m_transport(transport) {}
    virtual ~ReportUploader() = default;
    virtual bool Upload(ReportContext& context) = 0;

    const char* Url() const { return m_url; }
    const char* ReportText() const { return m_reportText; }
    uint32_t ReportLength() const { return m_reportLength; }

protected:
    // Composes the URL of the kind and writes the report into the buffer; false when there is
    // nothing to send (or the URL is not allowed in this build).
    bool Prepare(ReportContext& context, const char* kindPath);

    char m_buffer[kReportBufferSize];
    const char* m_reportText = nullptr;
    uint32_t m_reportLength = 0;
    char m_url[kUrlBufferSize] = {};
    IReportTransport* m_transport;
};

class SessionReportUploader final : public ReportUploader
{
public:
    using ReportUploader::ReportUploader;
    bool Upload(ReportContext& context) override;
};

// Server-error, crash and desync reports carry an attachment spliced in by the transport.
class AttachmentReportUploader : public ReportUploader
{
public:
    using ReportUploader::ReportUploader;
    bool Upload(ReportContext& context) override;

protected:
    virtual const char* Attachment(const ReportData& data) const = 0;

    const char* m_attachment = nullptr;
    const char* m_insertPosition = nullptr;
    uint32_t m_attachmentLength = 0;
};

class ServerReportUploader final : public AttachmentReportUploader
{
public:
    using AttachmentReportUploader::AttachmentReportUploader;

protected:
    const char* Attachment(const ReportData& data) const override;
};

class CrashReportUploader final : public AttachmentReportUploader
{
public:
    using AttachmentReportUploader::AttachmentReportUploader;

protected:
    const char* Attachment(const ReportData& data) const override;
};

class DesyncReportUploader final : public AttachmentReportUploader
{
public:
    using AttachmentReportUploader::AttachmentReportUploader;

protected:
    const char* Attachment(const ReportData& data) const override;
};

} // namespace Qv::Crashel
