// The engine's crash glue: the transport over an HTTP request object, the crash handler's set-up
// and its one report, the reserve, and the signal path end to end (death tests).
#include "Engine/Core/Diagnostics/Crash/CrashHandler.h"
#include "Engine/Core/Diagnostics/Crash/CrashReserve.h"
#include "Engine/Core/Diagnostics/Crash/EngineReportTransport.h"
#include "Engine/Core/Diagnostics/Crash/HttpRequest.h"
#include "Engine/Core/Diagnostics/Crash/UnhandledException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The crash path installs its own fault handlers; the sanitizer must let it.
extern "C" const char* __asan_default_options()
{
    return "allow_user_segv_handler=1";
}
#endif

namespace
{

struct Request
{
    std::string url;
    uint64_t announced = 0;
    std::string body;
    bool finished = false;
};

class FakeHttpRequest : public km::HttpRequest
{
public:
    explicit FakeHttpRequest(std::vector<Request>* log, int* destroyed = nullptr,
                             bool echoToStderr = false)
        : m_log(log), m_destroyed(destroyed), m_echo(echoToStderr)
    {
    }
    ~FakeHttpRequest() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }
    bool begin(const char* url, uint64_t contentLength) override
    {
        if (m_echo)
            fprintf(stderr, "POST %s %llu\n", url, static_cast<unsigned long long>(contentLength));
        if (m_log)
            m_log->push_back({url, contentLength, "", false});
        return true;
    }
    bool write(const void* data, uint64_t size) override
    {
        if (m_echo)
            fwrite(data, 1, size_t(size), stderr);
        if (m_log)
            m_log->back().body.append(static_cast<const char*>(data), size_t(size));
        return true;
    }
    bool finish() override
    {
        if (m_echo)
        {
            fputs("\nEND OF REPORT\n", stderr);
            fflush(stderr);
        }
        if (m_log)
            m_log->back().finished = true;
        return true;
    }

private:
    std::vector<Request>* m_log;
    int* m_destroyed;
    bool m_echo;
};

std::string elementText(const std::string& xml, const std::string& name)
{
    size_t a = xml.find("<" + name + ">");
    if (a == std::string::npos)
        return "<missing>";
    a += name.size() + 2;
    size_t b = xml.find("</" + name + ">", a);
    return b == std::string::npos ? "<missing>" : xml.substr(a, b - a);
}

TEST(EngineReportTransport, SplicesTheAttachmentWhileSending)
{
    std::vector<Request> log;
    int destroyed = 0;
    km::EngineReportTransport transport;
    EXPECT_STREQ(transport.GetIdentityText(), "");
    EXPECT_FALSE(transport.Send("https://x/", "abc", nullptr, 3, 0, nullptr)); // no request yet
    transport.setRequestObject(new FakeHttpRequest(&log, &destroyed));
    const char text[] = "<c><![CDATA[]]></c>";
    ASSERT_TRUE(transport.Send("https://x/crashel/submit/", text, "da]]>ta", 19, 7, text + 12));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].url, "https://x/crashel/submit/");
    EXPECT_EQ(log[0].body, "<c><![CDATA[da]]]]><![CDATA[>ta]]></c>");
    EXPECT_EQ(log[0].announced, log[0].body.size());
    EXPECT_TRUE(log[0].finished);
    // Without an insert position the body is the report text.
    ASSERT_TRUE(transport.Send("https://x/", text, "data", 19, 4, nullptr));
    EXPECT_EQ(log[1].body, text);

    transport.setRequestObject(new FakeHttpRequest(&log, &destroyed));
    EXPECT_EQ(destroyed, 1);
    transport.setIdentityText("x12345678");
    EXPECT_STREQ(transport.GetIdentityText(), "x12345678");
    transport.setIdentityText(std::string(500, 'a').c_str());
    EXPECT_EQ(strlen(transport.GetIdentityText()), 127u);
}

TEST(CrashReserve, StackWithDeferredFrees)
{
    km::CrashReserveAllocator reserve;
    EXPECT_EQ(reserve.Alloc(16, "x", 0), nullptr); // nothing reserved yet
    ASSERT_TRUE(reserve.reserve(1024 * 1024));
    void* a = reserve.Alloc(100, "a", 0);
    void* b = reserve.Alloc(200, "b", 0, 64);
    void* c = reserve.Alloc(300, "c", 0);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u);
    memset(a, 1, 100);
    memset(b, 2, 200);
    memset(c, 3, 300);
    size_t afterA = 0;
    {
        km::CrashReserveAllocator probe;
        ASSERT_TRUE(probe.reserve(1024 * 1024));
        probe.Alloc(100, "a", 0);
        afterA = probe.used();
    }
    reserve.Free(b); // not on top: kept until c goes
    EXPECT_GT(reserve.used(), afterA);
    reserve.Free(c);
    EXPECT_EQ(reserve.used(), afterA);
    reserve.Free(a);
    EXPECT_EQ(reserve.used(), 0u);
    EXPECT_EQ(reserve.Alloc(2 * 1024 * 1024, "big", 0), nullptr);
    EXPECT_EQ(reserve.Alloc(16, "odd", 0, 48), nullptr);
    reserve.Free(nullptr);
    int outside = 0;
    reserve.Free(&outside); // not from the reserve: ignored
    EXPECT_EQ(reserve.used(), 0u);
}

class CrashHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Qv::Crashel::ResetSessionId();
        km::CrashHandler::instance().resetForTests();
    }
    void TearDown() override { km::CrashHandler::instance().resetForTests(); }
};

class TestScreenshot : public km::ScreenshotProvider
{
public:
    // A full-size frame: the reserve must hold its encoding at every scale level.
    TestScreenshot() : m_pixels(1920 * 1080 * 4, 0x80)
    {
        for (size_t i = 0; i < m_pixels.size(); ++i)
            m_pixels[i] = uint8_t((i * 2654435761u) >> 13);
        m_info.width = 1920;
        m_info.height = 1080;
        m_info.rowPitch = 1920 * 4;
        m_info.bytesPerPixel = 4;
        m_info.pixelLayout = Qv::Crashel::PixelLayout_BGRX;
        m_info.pixels = m_pixels.data();
    }
    const Qv::Crashel::ScreenshotInfo* screenshotInfo() override { return &m_info; }

private:
    std::vector<uint8_t> m_pixels;
    Qv::Crashel::ScreenshotInfo m_info = {};
};

TEST_F(CrashHandlerTest, SetUpAndOneCrashReport)
{
    std::vector<Request> log;
    km::CrashHandler& handler = km::CrashHandler::instance();
    TestScreenshot screenshot;
    handler.setScreenshotProvider(&screenshot);
    handler.setBuildInfo(4711, "builder", "Dec 17 2026");
    handler.transport().setIdentityText("x00ab");
    ASSERT_TRUE(handler.setUp(new FakeHttpRequest(&log), "Kelmor"));
    EXPECT_STREQ(handler.sku(), "qv.Kelmor.VRK12.Win32");
    EXPECT_STREQ(handler.buildSignature(),
                 "cl:4711;variant:Retail;built-by:builder;build-date:Dec 17 2026");
    ASSERT_NE(handler.contextText("ModuleInfo"), nullptr);
    EXPECT_GT(strlen(handler.contextText("ModuleInfo")), 0u);
    ASSERT_NE(handler.manager(), nullptr);
    EXPECT_EQ(handler.manager()->Config().allocator, &handler.reserve());
    EXPECT_EQ(handler.manager()->Config().firstScaleLevel, 2);
    EXPECT_TRUE(handler.manager()->Config().screenshotsEnabled);

    Platform::CrashContext context;
    Platform::captureCurrentContext(context);
    context.exceptionCode = 0xC0000005u;
    km::unhandledExceptionReport(&context);
    EXPECT_TRUE(handler.reportSent());
    ASSERT_EQ(log.size(), 1u);
    const std::string& body = log[0].body;
    EXPECT_EQ(log[0].announced, body.size());
    EXPECT_EQ(log[0].url, "https://crashel.kelmor.net/crashel/submit/");
    EXPECT_EQ(elementText(body, "type"), "crash");
    EXPECT_EQ(elementText(body, "sku"), "qv.Kelmor.VRK12.Win32");
    EXPECT_NE(elementText(body, "screenshot"), "");
    std::string contextData = elementText(body, "contextdata");
    EXPECT_NE(contextData.find("ModuleInfo: "), std::string::npos);
    EXPECT_NE(contextData.find("Memory Available: Physical: "), std::string::npos);
    EXPECT_NE(contextData.find("MB. Virtual: "), std::string::npos);
    EXPECT_EQ(handler.reserve().used(), 0u); // everything went back to the reserve
    EXPECT_GT(handler.reserve().highWater(), Qv::Crashel::kReportBufferSize);
    EXPECT_LT(handler.reserve().highWater(), handler.reserve().capacity() / 2);
    printf("crash reserve high water: %zu bytes\n", handler.reserve().highWater());

    // Once per process.
    km::unhandledExceptionReport(&context);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(CrashHandlerTest, NoReportWithoutSetUpOrProvider)
{
    km::CrashHandler& handler = km::CrashHandler::instance();
    handler.reportCrash(nullptr, 0); // no manager: nothing is sent, so nothing is spent
    EXPECT_FALSE(handler.reportSent());
    handler.resetForTests();
    std::vector<Request> log;
    ASSERT_TRUE(handler.setUp(new FakeHttpRequest(&log), "Kelmor"));
    EXPECT_FALSE(handler.manager()->Config().screenshotsEnabled);
    handler.reportCrash(nullptr, 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(elementText(log[0].body, "screenshot"), "");
}

TEST_F(CrashHandlerTest, PendingReportsGiveWayToTheCrash)
{
    struct Case
    {
        const char* name;
        void (*pend)(Qv::Crashel::ReportManager&);
        const char* firstType;
    };
    const Case cases[] = {
        {"desync", [](Qv::Crashel::ReportManager& m) { m.ReportDesync("cat", "d-1", "data"); },
         "desync"},
        {"server error",
         [](Qv::Crashel::ReportManager& m)
         { m.ReportServerError("cat", "name", "type", 3, "ctx"); },
         "server"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        km::CrashHandler& handler = km::CrashHandler::instance();
        handler.resetForTests();
        std::vector<Request> log;
        ASSERT_TRUE(handler.setUp(new FakeHttpRequest(&log), "Kelmor"));
        c.pend(*handler.manager());
        ASSERT_NE(handler.manager()->GetState(), Qv::Crashel::ReportManager::State_Idle);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(elementText(log[0].body, "type"), c.firstType);

        handler.reportCrash(nullptr, 0xC0000005u);
        EXPECT_TRUE(handler.reportSent());
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(elementText(log[1].body, "type"), "crash");
        EXPECT_EQ(handler.manager()->GetState(), Qv::Crashel::ReportManager::State_Idle);
        handler.reportCrash(nullptr, 0xC0000005u); // still once per process
        EXPECT_EQ(log.size(), 2u);
    }
}

TEST_F(CrashHandlerTest, ABusyManagerDoesNotSpendTheReport)
{
    km::CrashHandler& handler = km::CrashHandler::instance();
    std::vector<Request> log;
    ASSERT_TRUE(handler.setUp(new FakeHttpRequest(&log), "Kelmor"));
    handler.manager()->SetState(Qv::Crashel::ReportManager::State_Session);
    handler.reportCrash(nullptr, 0xC0000005u);
    EXPECT_FALSE(handler.reportSent());
    EXPECT_TRUE(log.empty());
    handler.manager()->SetState(Qv::Crashel::ReportManager::State_Idle);
    handler.reportCrash(nullptr, 0xC0000005u);
    EXPECT_TRUE(handler.reportSent());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(elementText(log[0].body, "type"), "crash");
}

TEST_F(CrashHandlerTest, ContextTextSlots)
{
    km::CrashHandler& handler = km::CrashHandler::instance();
    for (uint32_t i = 0; i < km::CrashHandler::kContextSlots; ++i)
        EXPECT_TRUE(handler.setContextText(("name" + std::to_string(i)).c_str(), "v"));
    EXPECT_FALSE(handler.setContextText("one-more", "v"));
    EXPECT_TRUE(handler.setContextText("name3", "replaced"));
    EXPECT_STREQ(handler.contextText("name3"), "replaced");
    EXPECT_EQ(handler.contextText("missing"), nullptr);
    EXPECT_FALSE(handler.setContextText("", "v"));
    char joined[64];
    size_t n = handler.joinContextTexts(joined, sizeof(joined));
    EXPECT_EQ(n, strlen(joined));
    EXPECT_EQ(std::string(joined).rfind("name0: v\nname1: v\n", 0), 0u);
}

// ---- The signal path, end to end, in child processes --------------------------------------

void setUpCrashingChild()
{
    km::CrashHandler& handler = km::CrashHandler::instance();
    handler.resetForTests();
    handler.setUp(new FakeHttpRequest(nullptr, nullptr, true), "Kelmor");
    km::installCrashSignalHandling();
}

// Real faults, not caught earlier by the undefined-behaviour sanitizer.
__attribute__((noinline, no_sanitize("undefined"))) void writeThroughNull(volatile int* p)
{
    *p = 42;
}

__attribute__((noipa, no_sanitize("undefined"))) int divide(int a, int b)
{
    return a / b;
}

volatile bool g_keepGoing = true;

__attribute__((noinline)) int overflow(int depth)
{
    volatile char pad[1024];
    pad[0] = char(depth);
    return g_keepGoing ? overflow(depth + 1) + pad[0] : pad[0];
}

// A report whose post faults again: a division by zero in the middle of the upload.
class FaultingHttpRequest : public km::HttpRequest
{
public:
    bool begin(const char* url, uint64_t) override
    {
        fprintf(stderr, "POST %s\n", url);
        return true;
    }
    bool write(const void*, uint64_t) override
    {
        volatile int zero = 0;
        volatile int value = divide(1, zero);
        (void)value;
        return true;
    }
    bool finish() override { return true; }
};

// Echoes one report and ends the process with code 7 at the start of a second one.
class OneReportOnlyRequest : public FakeHttpRequest
{
public:
    OneReportOnlyRequest() : FakeHttpRequest(nullptr, nullptr, true) {}
    bool begin(const char* url, uint64_t contentLength) override
    {
        if (m_begun++)
        {
            fputs("SECOND REPORT\n", stderr);
            _exit(7);
        }
        return FakeHttpRequest::begin(url, contentLength);
    }

private:
    int m_begun = 0;
};

TEST(CrashSignalsDeathTest, SegmentationFaultSendsOneReport)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setUpCrashingChild();
            writeThroughNull(nullptr);
        },
        ::testing::KilledBySignal(SIGSEGV),
        "POST https://crashel.kelmor.net/crashel/submit/ [0-9]+\n.*<type>crash</type>.*"
        "<stack>( 0x[0-9a-f]+){3,}</stack>.*Memory Available: Physical: [0-9]+MB.*END OF REPORT");
}

TEST(CrashSignalsDeathTest, FloatingPointFault)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setUpCrashingChild();
            volatile int zero = 0;
            volatile int value = divide(10, zero);
            (void)value;
        },
        ::testing::KilledBySignal(SIGFPE), "<type>crash</type>.*END OF REPORT");
}

TEST(CrashSignalsDeathTest, IllegalInstruction)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setUpCrashingChild();
            __builtin_trap();
        },
        ::testing::KilledBySignal(SIGILL), "<type>crash</type>.*END OF REPORT");
}

TEST(CrashSignalsDeathTest, AFaultInsideTheReportEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            km::CrashHandler& handler = km::CrashHandler::instance();
            handler.resetForTests();
            handler.setUp(new FaultingHttpRequest, "Kelmor");
            km::installCrashSignalHandling();
            alarm(30); // a report waiting for itself would hang: end that as a failure
            writeThroughNull(nullptr);
        },
        ::testing::KilledBySignal(SIGFPE), "POST https://crashel.kelmor.net/crashel/submit/");
}

TEST(CrashSignalsDeathTest, AFaultInsideADirectReportEndsTheProcess)
{
    // The report is made by a direct call, not from a fault: the fault inside it comes to the
    // signal handler as a first fault and must not wait for the report it interrupted.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            km::CrashHandler& handler = km::CrashHandler::instance();
            handler.resetForTests();
            handler.setUp(new FaultingHttpRequest, "Kelmor");
            km::installCrashSignalHandling();
            alarm(30);
            Platform::CrashContext context;
            Platform::captureCurrentContext(context);
            km::unhandledExceptionReport(&context);
        },
        ::testing::KilledBySignal(SIGFPE), "POST https://crashel.kelmor.net/crashel/submit/");
    EXPECT_EXIT(
        {
            km::CrashHandler& handler = km::CrashHandler::instance();
            handler.resetForTests();
            handler.setUp(new FaultingHttpRequest, "Kelmor");
            km::installCrashSignalHandling();
            alarm(30);
            handler.reportCrash(nullptr, 0xC0000005u);
        },
        ::testing::KilledBySignal(SIGFPE), "POST https://crashel.kelmor.net/crashel/submit/");
}

TEST(CrashSignalsDeathTest, TwoThreadsFaultingAtOnceSendOneReport)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            km::CrashHandler& handler = km::CrashHandler::instance();
            handler.resetForTests();
            handler.setUp(new OneReportOnlyRequest, "Kelmor");
            km::installCrashSignalHandling();
            alarm(30);
            std::atomic<int> ready{0};
            auto fault = [&]
            {
                ready.fetch_add(1);
                while (ready.load() < 2)
                {
                }
                writeThroughNull(nullptr);
            };
            std::thread a(fault);
            std::thread b(fault);
            a.join();
            b.join();
        },
        ::testing::KilledBySignal(SIGSEGV), "<type>crash</type>.*END OF REPORT");
}

int g_callbackRuns = 0;

void reinstallThenFault(const Platform::CrashContext&, void*)
{
    if (++g_callbackRuns > 1)
    {
        fputs("CALLBACK RAN TWICE\n", stderr);
        _exit(3);
    }
    // Installing again while the report runs must not reopen the handler for this report.
    Platform::installCrashSignalHandlers(reinstallThenFault, nullptr);
    fputs("REPORTING\n", stderr);
    volatile int zero = 0;
    volatile int value = divide(1, zero);
    (void)value;
}

TEST(CrashSignalsDeathTest, InstallingDuringAReportKeepsItRunning)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Platform::installCrashSignalHandlers(reinstallThenFault, nullptr);
            alarm(30);
            writeThroughNull(nullptr);
        },
        ::testing::KilledBySignal(SIGFPE), "REPORTING");
}

TEST(CrashSignalsDeathTest, StackOverflowIsReportedFromTheAlternateStack)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setUpCrashingChild();
            overflow(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "<type>crash</type>.*END OF REPORT");
}

} // namespace
