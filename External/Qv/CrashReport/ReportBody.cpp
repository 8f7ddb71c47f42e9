// Report bodies with the attachment spliced in and its "]]>" sequences split.
#include "External/Qv/CrashReport/ReportBody.h"

#include <cstring>

namespace Qv::Crashel
{

namespace
{
const char kSplit[] = "]]]]><![CDATA[>"; // replaces each "]]>" of the attachment
constexpr size_t kSplitGrowth = sizeof(kSplit) - 1 - 3;

size_t countTerminators(const char* data, size_t length)
{
    size_t count = 0;
    for (size_t i = 0; i + 2 < length; ++i)
    {
        if (data[i] == ']' && data[i + 1] == ']' && data[i + 2] == '>')
        {
            ++count;
            i += 2;
        }
    }
    return count;
}
} // namespace

ReportBody MakeReportBody(const char* text, uint32_t textLength, const char* attachment,
                          uint32_t attachmentLength, const char* insertPosition)
{
    ReportBody body;
    body.text = text;
    body.textLength = text ? textLength : 0;
    if (text && attachment && attachmentLength && insertPosition && insertPosition >= text &&
        insertPosition <= text + textLength)
    {
        body.attachment = attachment;
        body.attachmentLength = attachmentLength;
        body.insertOffset = size_t(insertPosition - text);
    }
    return body;
}

uint64_t ReportBodyLength(const ReportBody& body)
{
    uint64_t length = body.textLength;
    if (body.attachment)
        length += body.attachmentLength +
                  countTerminators(body.attachment, body.attachmentLength) * kSplitGrowth;
    return length;
}

bool WriteReportBody(const ReportBody& body, ReportBodySink sink, void* context)
{
    if (!body.attachment)
        return body.textLength == 0 || sink(body.text, body.textLength, context);
    if (body.insertOffset && !sink(body.text, body.insertOffset, context))
        return false;
    const char* data = body.attachment;
    size_t length = body.attachmentLength;
    size_t run = 0;
    for (size_t i = 0; i + 2 < length; ++i)
    {
        if (data[i] != ']' || data[i + 1] != ']' || data[i + 2] != '>')
            continue;
        // Send up to and including "]]", then close and reopen the section before the ">".
        if (!sink(data + run, i + 2 - run, context) ||
            !sink(kSplit + 2, sizeof(kSplit) - 1 - 3, context))
            return false;
        run = i + 2;
        i += 2;
    }
    if (length > run && !sink(data + run, length - run, context))
        return false;
    size_t rest = body.textLength - body.insertOffset;
    return rest == 0 || sink(body.text + body.insertOffset, rest, context);
}

} // namespace Qv::Crashel
