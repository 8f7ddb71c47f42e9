// The body a transport sends for one report: the report text with the attachment spliced in at
// the insert position. The insert position lies inside an empty CDATA section, so every "]]>"
// of the attachment is split ("]]]]><![CDATA[>") to keep the section closed only where the
// report closes it. Transports compose bodies only through these routines.
//
// Entry points: the one way a transport composes the body (attachment spliced at the insert
// position inside a CDATA section, "]]>" split).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Qv::Crashel
{

struct ReportBody
{
    const char* text = nullptr;
    size_t textLength = 0;
    const char* attachment = nullptr; // null when nothing is spliced
    size_t attachmentLength = 0;
    size_t insertOffset = 0; // bytes of text before the attachment
};

// Checks Send's arguments: the attachment is spliced only when attachment, its length and an
// insert position inside [text, text + textLength] are all given; otherwise the body is the text.
ReportBody MakeReportBody(const char* text, uint32_t textLength, const char* attachment,
                          uint32_t attachmentLength, const char* insertPosition);
// The exact number of bytes WriteReportBody produces.
uint64_t ReportBodyLength(const ReportBody& body);
// Hands the body to the sink in pieces; false as soon as the sink answers false.
using ReportBodySink = bool (*)(const void* data, size_t length, void* context);
bool WriteReportBody(const ReportBody& body, ReportBodySink sink, void* context);

} // namespace Qv::Crashel
