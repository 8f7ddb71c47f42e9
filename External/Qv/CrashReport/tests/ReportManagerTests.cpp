// Report XML per kind, session ids, URLs, the manager's states and attachment splicing.
#include "CrashelTestSupport.h"

#include "External/Qv/CrashReport/Crashel.h"
#include "External/Qv/CrashReport/ReportBody.h"
#include "External/Qv/CrashReport/ReportStreams.h"
#include "External/Qv/CrashReport/ReportWriters.h"
#include "External/Qv/StdC/DateTime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace Qv::Crashel;
using namespace crashel_test;

namespace
{

class ManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetSessionId();
        config.allocator = &allocator;
        config.transport = &transport;
        config.sku = "qv.kelmor.VRK12.Win32";
        config.buildSignature = "cl:42;variant:Retail;built-by:ci;build-date:today";
        config.environment = 2;
    }
    const SentReport& last() { return transport.sent.back(); }

    TestAllocator allocator;
    FakeTransport transport;
    ReportConfig config;
};

TEST(CrashelDefaults, DefaultConfig)
{
    ReportConfig c;
    EXPECT_EQ(c.allocator, nullptr);
    EXPECT_EQ(c.environment, 2);
    EXPECT_TRUE(c.screenshotsEnabled);
    EXPECT_EQ(c.firstScaleLevel, 0);
    EXPECT_FALSE(c.saveToFile);
    EXPECT_EQ(c.transport, nullptr);
    EXPECT_FALSE(c.scanStack);
}

TEST_F(ManagerTest, CrashReportElementsInOrder)
{
    ReportManager manager(config);
    manager.ReportCrash(nullptr, 0xC0000005u, nullptr, "cat-1");
    ASSERT_EQ(transport.sent.size(), 1u);
    const std::string& xml = last().text;
    EXPECT_EQ(
        xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><report><version>2</version>", 0), 0u);
    std::vector<std::string> expected = {
        "report",     "version",        "sessionid",    "type",       "sku",
        "createtime", "buildsignature", "systemconfig", "categoryid", "stack",
        "threads",    "screenshot",     "memdump",      "contextdata"};
    EXPECT_EQ(ElementNames(xml), expected);
    EXPECT_EQ(ElementText(xml, "type"), "crash");
    EXPECT_EQ(ElementText(xml, "categoryid"), "cat-1");
    EXPECT_EQ(ElementText(xml, "sessionid"), SessionId());
    EXPECT_EQ(ElementText(xml, "systemconfig"), "");
    EXPECT_EQ(ElementText(xml, "contextdata"), "");
    EXPECT_EQ(xml.find('\n'), std::string::npos);
    EXPECT_EQ(last().url, "https://crashel.kelmor.net/crashel/submit/");
    // createtime: "YYYY-MM-DD HH:MM:SS" of now, in UTC.
    std::string created = ElementText(xml, "createtime");
    ASSERT_EQ(created.size(), 19u);
    std::tm tm{};
    ASSERT_NE(Qv::Support::ParseTime(created.c_str(), "%Y-%m-%d %H:%M:%S", tm), nullptr);
    EXPECT_EQ(manager.GetState(), ReportManager::State_Idle);
    EXPECT_EQ(allocator.live, 0);
}

TEST_F(ManagerTest, ServerAndDesyncAndSessionElementOrder)
{
    {
        ReportManager manager(config);
        manager.ReportServerError("cat", "name", "type", ServerError_Disconnect, "ctx");
        std::vector<std::string> expected = {"report",         "version",     "sessionid",
                                             "type",           "sku",         "createtime",
                                             "buildsignature", "categoryid",  "servertype",
                                             "servername",     "servererror", "contextdata"};
        EXPECT_EQ(ElementNames(last().text), expected);
        EXPECT_EQ(ElementText(last().text, "type"), "server");
        EXPECT_EQ(ElementText(last().text, "servererror"), "disconnect");
        EXPECT_EQ(last().url, "https://crashel.kelmor.net/crashel/submit/");
    }
    {
        ReportManager manager(config);
        manager.ReportDesync("cat", "d-1", "data");
        std::vector<std::string> expected = {
            "report",         "version",      "sessionid",  "type",     "sku",        "createtime",
            "buildsignature", "systemconfig", "categoryid", "desyncid", "screenshot", "desyncdata"};
        EXPECT_EQ(ElementNames(last().text), expected);
        EXPECT_EQ(ElementText(last().text, "type"), "desync");
    }
    {
        ReportManager manager(config);
        ServerDescription server("dedicated", "Alpha");
        manager.ReportSession(SessionType_Server, &server);
        std::vector<std::string> expected = {"session",   "version", "sku",        "buildsignature",
                                             "sessionid", "type",    "servertype", "servername"};
        EXPECT_EQ(ElementNames(last().text), expected);
        EXPECT_EQ(ElementText(last().text, "type"), "server");
        EXPECT_EQ(ElementText(last().text, "servername"), "Alpha");
        EXPECT_EQ(last().url, "https://crashel.kelmor.net/crashel/session/");
    }
}

TEST_F(ManagerTest, SessionTypeTexts)
{
    struct Case
    {
        int32_t type;
        const char* text;
        bool serverElements;
    } cases[] = {{-1, "", false},
                 {0, "boot", false},
                 {1, "game", false},
                 {2, "server", true},
                 {3, "", false}};
    for (const Case& c : cases)
    {
        ReportManager manager(config);
        manager.ReportSession(c.type, nullptr);
        ASSERT_FALSE(transport.sent.empty());
        const std::string& xml = last().text;
        if (c.serverElements)
        {
            // A null description counts as one without texts: the required texts stop the write.
            EXPECT_EQ(ElementText(xml, "servertype"), "<missing>") << c.type;
            EXPECT_EQ(xml.find("</session>"), std::string::npos);
        }
        else
        {
            EXPECT_EQ(ElementText(xml, "type"), c.text) << c.type;
            EXPECT_EQ(ElementText(xml, "servertype"), "<missing>");
            EXPECT_NE(xml.find("</session>"), std::string::npos);
        }
    }
}

TEST_F(ManagerTest, ServerErrorTexts)
{
    struct Case
    {
        int32_t error;
        const char* text;
    } cases[] = {{-1, ""}, {0, "connectionfailure"}, {1, "disconnect"}, {2, ""}};
    for (const Case& c : cases)
    {
        ReportManager manager(config);
        manager.ReportServerError("c", "n", "t", c.error, nullptr);
        EXPECT_EQ(ElementText(last().text, "servererror"), c.text);
        manager.FinishPendingReport();
    }
}

TEST_F(ManagerTest, CrashCategoryFallsBackToFirstStackEntry)
{
    ReportManager manager(config);
    manager.ReportCrash(nullptr, 0, nullptr, nullptr);
    char expected[32];
    FormatStackAddress(0, expected, sizeof(expected));
    EXPECT_EQ(ElementText(last().text, "categoryid"), expected);
    EXPECT_EQ(std::string(expected).rfind(" 0x", 0), 0u);
    EXPECT_EQ(ElementText(last().text, "stack"), "");

    Platform::CrashContext context;
    Platform::captureCurrentContext(context);
    manager.ReportCrash(&context, 0, nullptr, "");
    std::string stack = ElementText(last().text, "stack");
    ASSERT_FALSE(stack.empty());
    char first[32];
    FormatStackAddress(context.instructionPointer, first, sizeof(first));
    EXPECT_EQ(stack.rfind(first, 0), 0u);
    EXPECT_EQ(ElementText(last().text, "categoryid"), first);
}

TEST_F(ManagerTest, TextsAreEscaped)
{
    config.sku = "a<b>&\"c'\x01";
    ReportManager manager(config);
    manager.ReportCrash(nullptr, 0, nullptr, "</categoryid><evil>");
    EXPECT_EQ(ElementText(last().text, "sku"), "a&lt;b&gt;&amp;&quot;c&apos;?");
    EXPECT_EQ(ElementText(last().text, "categoryid"), "&lt;/categoryid&gt;&lt;evil&gt;");
    EXPECT_EQ(ElementText(last().text, "evil"), "<missing>");
}

TEST_F(ManagerTest, RequiredNullTextStopsTheWrite)
{
    config.buildSignature = nullptr;
    ReportManager manager(config);
    manager.ReportCrash(nullptr, 0, nullptr, "c");
    ASSERT_EQ(transport.sent.size(), 1u);
    const std::string& xml = last().text;
    EXPECT_NE(xml.find("<createtime>"), std::string::npos);
    EXPECT_EQ(xml.find("buildsignature"), std::string::npos);
    EXPECT_EQ(xml.find("</report>"), std::string::npos);
}

TEST(CrashelSessionId, ChecksumOfIdentityAndTime)
{
    // The reference CRC itself: the CRC-32/BZIP2 check value.
    EXPECT_EQ(ReferenceCrc32Bzip2(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xFC891918u);
    struct Case
    {
        const char* identity;
        uint32_t value;
    } cases[] = {{"", 0},       {"x", 0},
                 {nullptr, 0},  {"x1234abcd", 0x1234abcd},
                 {"#ff", 0xff}, {"x123456789ab", 0x456789ab},
                 {"xzz", 0}};
    for (const Case& c : cases)
    {
        char out[kSessionIdSize + 8];
        memset(out, 'Z', sizeof(out));
        ComposeSessionId(c.identity, 0x5f5e1234, out);
        uint8_t bytes[4] = {uint8_t(c.value), uint8_t(c.value >> 8), uint8_t(c.value >> 16),
                            uint8_t(c.value >> 24)};
        char expected[32];
        snprintf(expected, sizeof(expected), "%x%x", ReferenceCrc32Bzip2(bytes, 4), 0x5f5e1234u);
        EXPECT_STREQ(out, expected) << (c.identity ? c.identity : "(null)");
        EXPECT_LE(strlen(out), 16u);
    }
    char out[kSessionIdSize];
    ComposeSessionId("x1", 0xFFFFFFFF00000001ll, out); // only the low 32 bits of the time
    EXPECT_EQ(std::string(out).substr(std::string(out).size() - 1), "1");
}

TEST_F(ManagerTest, SessionIdGeneratedOnceFromTransportIdentity)
{
    transport.identity = "xdeadbeef";
    int64_t before = Qv::Support::GetTime64();
    ReportManager first(config);
    int64_t after = Qv::Support::GetTime64();
    std::string id = SessionId();
    char a[kSessionIdSize], b[kSessionIdSize];
    ComposeSessionId("xdeadbeef", before, a);
    ComposeSessionId("xdeadbeef", after, b);
    EXPECT_TRUE(id == a || id == b) << id;
    transport.identity = "x1";
    ReportManager second(config);
    EXPECT_EQ(std::string(SessionId()), id);
}

TEST(CrashelUrls, EnvironmentsAndTruncation)
{
    char url[kUrlBufferSize];
    struct Case
    {
        int32_t environment;
        const char* prefix;
    } cases[] = {
        {0, "http://"}, {1, "http://1"}, {2, "https://"}, {7, "https://"}, {-1, "https://"}};
    for (const Case& c : cases)
    {
        ComposeReportUrl(c.environment, "submit", url, sizeof(url));
        EXPECT_EQ(std::string(url).rfind(c.prefix, 0), 0u) << c.environment;
        EXPECT_NE(std::string(url).find("/crashel/submit/"), std::string::npos);
    }
    std::string saved = ReportServerUrl(2);
    ASSERT_TRUE(SetReportServerUrl(2, "https://a-very-long-host-name.example.org/reports/crashel"));
    ComposeReportUrl(2, "session", url, sizeof(url));
    EXPECT_EQ(strlen(url), 59u);
    EXPECT_EQ(std::string(url),
              std::string("https://a-very-long-host-name.example.org/reports/crashel/session/")
                  .substr(0, 59));
    EXPECT_FALSE(SetReportServerUrl(2, std::string(300, 'h').c_str()));
    ASSERT_TRUE(SetReportServerUrl(2, saved.c_str()));
}

TEST(CrashelUrls, HttpsOnlyRefusesPlainHttp)
{
    EXPECT_TRUE(UrlAllowed("https://x/crashel/submit/", true));
    EXPECT_FALSE(UrlAllowed("http://x/crashel/submit/", true));
    EXPECT_TRUE(UrlAllowed("http://x/crashel/submit/", false));
    EXPECT_FALSE(UrlAllowed("", false));
    EXPECT_FALSE(UrlAllowed(nullptr, false));
}

TEST_F(ManagerTest, DevelopmentEnvironmentUsesPlainHttpOutsideRelease)
{
    config.environment = 0;
    ReportManager manager(config);
    manager.ReportCrash(nullptr, 0, nullptr, "c");
    if (HttpsOnly())
        EXPECT_TRUE(transport.sent.empty());
    else
        ASSERT_EQ(last().url.rfind("http://", 0), 0u);
}

TEST_F(ManagerTest, PendingDesyncBlocksUntilFinished)
{
    ReportManager manager(config);
    manager.ReportDesync("c", "d", "data");
    EXPECT_EQ(manager.GetState(), ReportManager::State_Desync);
    EXPECT_EQ(allocator.live, 1); // the pending uploader
    manager.ReportCrash(nullptr, 0, nullptr, "c");
    manager.ReportSession(SessionType_Boot, nullptr);
    manager.ReportServerError("c", "n", "t", 0, nullptr);
    EXPECT_EQ(transport.sent.size(), 1u);
    EXPECT_FALSE(manager.FinishPendingReport());
    EXPECT_EQ(manager.GetState(), ReportManager::State_Idle);
    EXPECT_EQ(allocator.live, 0);
    manager.ReportCrash(nullptr, 0, nullptr, "c");
    EXPECT_EQ(transport.sent.size(), 2u);
    EXPECT_EQ(ElementText(last().text, "type"), "crash");
}

TEST_F(ManagerTest, PendingServerErrorReleasedByDestructor)
{
    {
        ReportManager manager(config);
        manager.ReportServerError("c", "n", "t", 0, "x");
        EXPECT_EQ(manager.GetState(), ReportManager::State_ServerError);
        EXPECT_EQ(allocator.live, 1);
    }
    EXPECT_EQ(allocator.live, 0);
}

TEST_F(ManagerTest, FinishPendingReportWithoutUploader)
{
    ReportManager manager(config);
    manager.SetState(ReportManager::State_Crash);
    manager.FinishPendingReport(); // no uploader, not a pending kind: unchanged
    EXPECT_EQ(manager.GetState(), ReportManager::State_Crash);
    manager.SetState(ReportManager::State_Idle);

    allocator.failNames = "Qv::Crashel::DesyncReportUploader";
    manager.ReportDesync("c", "d", "x");
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_EQ(manager.GetState(), ReportManager::State_Desync);
    manager.FinishPendingReport(); // a failed allocation does not block later reports
    EXPECT_EQ(manager.GetState(), ReportManager::State_Idle);
}

TEST_F(ManagerTest, UploadersUseTheirAllocationNames)
{
    ReportManager manager(config);
    manager.ReportSession(SessionType_Game, nullptr);
    manager.ReportCrash(nullptr, 0, nullptr, "c");
    manager.ReportServerError("c", "n", "t", 0, nullptr);
    manager.FinishPendingReport();
    manager.ReportDesync("c", "d", nullptr);
    manager.FinishPendingReport();
    std::vector<std::string> expected = {
        "Qv::Crashel::SessionReportUploader", "Qv::Crashel::CrashReportUploader",
        "Qv::Crashel::ServerReportUploader", "Qv::Crashel::DesyncReportUploader"};
    EXPECT_EQ(allocator.names, expected);
}

TEST_F(ManagerTest, NoAllocatorMeansNoUploadButFileCopy)
{
    config.allocator = nullptr;
    std::string path = ::testing::TempDir() + "crashel_report_copy.xml";
    config.saveToFile = true;
    config.saveFilePath = path.c_str();
    ReportManager manager(config);
    manager.ReportCrash(nullptr, 0, "context", "c");
    EXPECT_TRUE(transport.sent.empty());
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string saved;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        saved.append(buf, n);
    fclose(f);
    remove(path.c_str());
    EXPECT_EQ(ElementNames(saved).back(), "contextdata");
    EXPECT_NE(saved.find("</report>"), std::string::npos);
}

TEST_F(ManagerTest, AttachmentSplicedAtInsertPosition)
{
    std::string context(3 * 1024 * 1024, 'q'); // far beyond the 256 KiB report buffer
    context += "]]>tail";
    ReportManager manager(config);
    manager.ReportCrash(nullptr, 0, context.c_str(), "c");
    ASSERT_EQ(transport.sent.size(), 1u);
    const SentReport& r = last();
    EXPECT_LT(r.text.size(), kReportBufferSize);
    EXPECT_EQ(r.attachmentLength, context.size());
    EXPECT_TRUE(r.hadInsertPosition);
    EXPECT_EQ(ElementText(r.text, "contextdata"), "<![CDATA[]]>");
    EXPECT_EQ(r.body.size(), r.announcedLength);
    std::string spliced = ElementText(r.body, "contextdata");
    std::string expected =
        "<![CDATA[" + std::string(3 * 1024 * 1024, 'q') + "]]]]><![CDATA[>tail]]>";
    EXPECT_EQ(spliced.size(), expected.size());
    EXPECT_TRUE(spliced == expected);
    EXPECT_NE(r.body.find("</contextdata></report>"), std::string::npos);
}

TEST(CrashelBody, SpliceChecksItsArguments)
{
    const char text[] = "<a><![CDATA[]]></a>";
    const char* insert = text + 12;
    static const char elsewhere[] = "unrelated";
    struct Case
    {
        const char* attachment;
        uint32_t length;
        const char* insert;
        const char* body;
    } cases[] = {
        {"x", 1, insert, "<a><![CDATA[x]]></a>"},
        {"]]>", 3, insert, "<a><![CDATA[]]]]><![CDATA[>]]></a>"},
        {"a]]>b]]>", 8, insert, "<a><![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]></a>"},
        {"]]", 2, insert, "<a><![CDATA[]]]]></a>"},
        {nullptr, 3, insert, text},
        {"x", 0, insert, text},
        {"x", 1, nullptr, text},
        {"x", 1, elsewhere + 2, text}, // outside the text: not spliced
        {"x", 1, text, "x<a><![CDATA[]]></a>"},
    };
    for (const Case& c : cases)
    {
        ReportBody body =
            MakeReportBody(text, uint32_t(sizeof(text) - 1), c.attachment, c.length, c.insert);
        std::string out;
        ASSERT_TRUE(WriteReportBody(
            body,
            [](const void* d, size_t n, void* ctx)
            {
                static_cast<std::string*>(ctx)->append(static_cast<const char*>(d), n);
                return true;
            },
            &out));
        EXPECT_EQ(out, c.body);
        EXPECT_EQ(ReportBodyLength(body), out.size());
    }
}

TEST_F(ManagerTest, OversizedTextsAreCutAtTheBuffer)
{
    std::string huge(kReportBufferSize + 100, 'k');
    ReportManager manager(config);
    manager.ReportCrash(nullptr, 0, "ctx", huge.c_str());
    ASSERT_EQ(transport.sent.size(), 1u);
    // The category does not fit: the write stops before it and what was written is sent.
    EXPECT_LT(last().text.size(), kReportBufferSize);
    EXPECT_EQ(last().text.find("<categoryid>"), last().text.size() - strlen("<categoryid>"));
    EXPECT_FALSE(last().hadInsertPosition);
    EXPECT_EQ(last().attachmentLength, 0u);
}

} // namespace

namespace
{

// Seeds of the report fuzzer: a selector byte, then NUL-separated texts.
TEST(CrashelFuzzCorpus, WriteSeeds)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path("fuzz-corpus") / "ReportXmlFuzz";
    std::error_code error;
    fs::create_directories(dir, error);
    ASSERT_FALSE(error) << error.message();
    static const char s0[] = "\x80sku\0sig\0cat\0ctx]]>data\0\x01\x02\0desync";
    static const char s1[] = "\x01<a&b>\0\"q'\0server\0name\0type\0context";
    static const char s2[] = "\x82"
                             "abc\0def\0\0\0\0";
    static const char s3[] = "\x03\x1f\x7f\xff\0]]]]>\0x";
    const std::string seeds[] = {std::string(s0, sizeof(s0) - 1), std::string(s1, sizeof(s1) - 1),
                                 std::string(s2, sizeof(s2) - 1), std::string(s3, sizeof(s3) - 1)};
    int i = 0;
    for (const std::string& seed : seeds)
    {
        FILE* f = fopen((dir / ("seed" + std::to_string(i++))).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(seed.data(), 1, seed.size(), f);
        fclose(f);
    }
}

} // namespace
