// Fuzzes what the report builder does with outside texts: XML escaping, whole reports of every
// kind written into small buffers, base64 encoding in arbitrary pieces, and the splicing of an
// attachment into a CDATA section. Input: byte 0 picks the kind and the buffer size, the rest is
// split at NUL bytes into the report's texts.
#include "External/Qv/CrashReport/ReportBody.h"
#include "External/Qv/CrashReport/ReportStreams.h"
#include "External/Qv/CrashReport/ReportWriters.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Qv::Crashel;

namespace
{

class StringStream : public ReportStream
{
public:
    bool Write(const void* data, size_t length) override
    {
        text.append(static_cast<const char*>(data), length);
        return true;
    }
    std::string text;
};

void check(bool condition)
{
    if (!condition)
        abort();
}

void checkEscaped(const std::string& in)
{
    StringStream out;
    check(WriteEscapedText(out, in.c_str()));
    const std::string& s = out.text;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        check(c != '<' && c != '>' && c != '"' && c != '\'');
        check(c >= 0x20 || c == '\t' || c == '\n' || c == '\r');
        if (c == '&')
        {
            static const char* const entities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
            bool known = false;
            for (const char* e : entities)
                known = known || s.compare(i, strlen(e), e) == 0;
            check(known);
        }
    }
}

void checkBase64(const uint8_t* data, size_t size, uint8_t split)
{
    StringStream out;
    Base64ReportStream b64(out);
    size_t step = size_t(split % 7) + 1;
    for (size_t pos = 0; pos < size; pos += step)
        check(b64.Write(data + pos, pos + step <= size ? step : size - pos));
    check(b64.Finish());
    check(out.text.size() == Base64Length(size));
    // Decode and compare.
    auto value = [](char c) -> uint32_t
    {
        if (c >= 'A' && c <= 'Z')
            return uint32_t(c - 'A');
        if (c >= 'a' && c <= 'z')
            return uint32_t(c - 'a' + 26);
        if (c >= '0' && c <= '9')
            return uint32_t(c - '0' + 52);
        check(c == '+' || c == '/');
        return c == '+' ? 62u : 63u;
    };
    for (size_t g = 0; g * 4 < out.text.size(); ++g)
    {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v = (v << 6) | value(out.text[g * 4 + k]);
        for (int k = 0; k < 3; ++k)
        {
            size_t at = g * 3 + size_t(k);
            uint8_t byte = uint8_t(v >> (16 - 8 * k));
            check(at < size ? byte == data[at] : byte == 0);
        }
    }
}

void checkSplice(const std::string& attachment)
{
    const std::string text = "<c><![CDATA[]]></c>";
    ReportBody body = MakeReportBody(text.c_str(), uint32_t(text.size()), attachment.c_str(),
                                     uint32_t(attachment.size()), text.c_str() + 12);
    StringStream out;
    check(WriteReportBody(
        body,
        [](const void* d, size_t n, void* ctx)
        { return static_cast<StringStream*>(ctx)->Write(d, n); },
        &out));
    check(out.text.size() == ReportBodyLength(body));
    const std::string& s = out.text;
    check(s.compare(0, 12, "<c><![CDATA[") == 0);
    check(s.size() >= 19 && s.compare(s.size() - 7, 7, "]]></c>") == 0);
    // Undo the splits: the section's content is the attachment, closed only at its end.
    std::string inner = s.substr(12, s.size() - 19);
    std::string restored;
    const std::string split = "]]]]><![CDATA[>";
    for (size_t i = 0; i < inner.size();)
    {
        if (inner.compare(i, split.size(), split) == 0)
        {
            restored += "]]>";
            i += split.size();
        }
        else
        {
            check(inner.compare(i, 3, "]]>") != 0);
            restored += inner[i++];
        }
    }
    check(restored == attachment);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    std::vector<std::string> texts;
    texts.emplace_back();
    for (size_t i = 1; i < size; ++i)
    {
        if (data[i] == 0)
            texts.emplace_back();
        else
            texts.back().push_back(char(data[i]));
    }
    while (texts.size() < 6)
        texts.emplace_back();

    for (const std::string& t : texts)
    {
        checkEscaped(t);
        checkSplice(t);
    }
    checkBase64(data + 1, size - 1, selector);

    // A whole report of the selected kind into a buffer of a size from the selector.
    ReportConfig config;
    config.sku = texts[0].c_str();
    config.buildSignature = texts[1].c_str();
    const size_t capacity = (selector & 0x80) ? 4096 : size_t(selector & 0x7F) * 8;
    std::vector<char> buffer(capacity + 1, 0);
    MemoryReportStream stream(buffer.data(), capacity);
    bool ok = false;
    char* insert = nullptr;
    switch (selector % 4)
    {
    case 0:
    {
        SessionReportData d;
        d.sku = config.sku;
        d.buildSignature = config.buildSignature;
        d.sessionType = int32_t(selector % 5) - 1;
        d.serverDescription.serverType = texts[2].c_str();
        d.serverDescription.serverName = texts[3].c_str();
        SessionReportWriter w;
        ok = w.Write(stream, d, config);
        insert = w.InsertPosition();
        break;
    }
    case 1:
    {
        ServerReportData d;
        d.sku = config.sku;
        d.buildSignature = config.buildSignature;
        d.categoryId = texts[2].c_str();
        d.serverName = texts[3].c_str();
        d.serverType = texts[4].c_str();
        d.serverError = int32_t(selector % 4) - 1;
        d.contextData = texts[5].c_str();
        ServerReportWriter w;
        ok = w.Write(stream, d, config);
        insert = w.InsertPosition();
        break;
    }
    case 2:
    {
        CrashReportData d;
        d.sku = config.sku;
        d.buildSignature = config.buildSignature;
        d.categoryId = texts[2].c_str();
        d.contextData = texts[3].c_str();
        d.stackDepth = int32_t(texts[4].size());
        for (size_t i = 0; i < texts[4].size() && i < kMaxStackEntries; ++i)
            d.callStack[i] = uintptr_t(uint8_t(texts[4][i])) * 0x10001u;
        CrashReportWriter w;
        ok = w.Write(stream, d, config);
        insert = w.InsertPosition();
        break;
    }
    default:
    {
        DesyncReportData d;
        d.sku = config.sku;
        d.buildSignature = config.buildSignature;
        d.categoryId = texts[2].c_str();
        d.desyncId = texts[3].c_str();
        d.desyncData = texts[4].c_str();
        DesyncReportWriter w;
        ok = w.Write(stream, d, config);
        insert = w.InsertPosition();
        break;
    }
    }
    check(stream.Used() <= capacity);
    check(!insert || (insert >= buffer.data() && insert <= buffer.data() + stream.Used()));
    if (ok)
        check(stream.Used() > 0 && buffer[stream.Used() - 1] == '>');
    return 0;
}
