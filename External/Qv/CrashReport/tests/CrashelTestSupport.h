// Fixtures of the crash-report tests: a recording transport, a counting allocator that can be
// told to fail, XML element lookups, a base64 decoder and a JPEG decoder (libjpeg) as oracles.
#pragma once

#include "External/Qv/Allocator/ICoreAllocator.h"
#include "External/Qv/CrashReport/Crashel.h"
#include "External/Qv/CrashReport/ReportBody.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace crashel_test
{

struct SentReport
{
    std::string url;
    std::string text; // the report text as handed over
    std::string body; // the composed body (attachment spliced)
    uint64_t announcedLength;
    uint32_t attachmentLength;
    bool hadInsertPosition;
};

class FakeTransport : public Qv::Crashel::IReportTransport
{
public:
    bool Send(const char* url, const char* reportText, const char* attachment,
              uint32_t reportLength, uint32_t attachmentLength, const char* insertPosition) override
    {
        SentReport r;
        r.url = url ? url : "";
        r.text.assign(reportText, reportLength);
        auto body = Qv::Crashel::MakeReportBody(reportText, reportLength, attachment,
                                                attachmentLength, insertPosition);
        r.announcedLength = Qv::Crashel::ReportBodyLength(body);
        Qv::Crashel::WriteReportBody(
            body,
            [](const void* data, size_t length, void* context)
            {
                static_cast<std::string*>(context)->append(static_cast<const char*>(data), length);
                return true;
            },
            &r.body);
        r.attachmentLength = attachmentLength;
        r.hadInsertPosition = insertPosition != nullptr;
        sent.push_back(std::move(r));
        return true;
    }
    const char* GetIdentityText() override { return identity.c_str(); }

    std::string identity = "x0000c0de";
    std::vector<SentReport> sent;
};

class TestAllocator : public Qv::Allocator::ICoreAllocator
{
public:
    void* Alloc(size_t size, const char* name, uint32_t flags, uint32_t, uint32_t) override
    {
        return Alloc(size, name, flags);
    }
    void* Alloc(size_t size, const char* name, uint32_t) override
    {
        names.push_back(name ? name : "");
        if (failNames.size() && name && failNames == name)
            return nullptr;
        ++live;
        ++total;
        return malloc(size);
    }
    void Free(void* block, size_t) override
    {
        if (block)
            --live;
        free(block);
    }

    std::vector<std::string> names;
    std::string failNames; // allocations under this name fail
    int live = 0;
    int total = 0;
};

// The element names of the document in order (opening tags only, declaration skipped).
std::vector<std::string> ElementNames(const std::string& xml);
// The text between <name> and </name> (first occurrence); "<missing>" when absent.
std::string ElementText(const std::string& xml, const std::string& name);
// Decodes base64 of the standard alphabet; groups of four, no fill characters.
std::vector<uint8_t> DecodeBase64(const std::string& text);
struct DecodedImage
{
    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
};
DecodedImage DecodeJpeg(const std::vector<uint8_t>& bytes);
// CRC-32/BZIP2 computed bit by bit (independent of the support library's table).
uint32_t ReferenceCrc32Bzip2(const uint8_t* data, size_t size);

} // namespace crashel_test
