// Statistic series: case-insensitive names, ring buffers, the text lines, a series without
// storage, and the text travelling in the one crash report through a fake report sink.
#include "Engine/Core/Diagnostics/Crash/CrashHandler.h"
#include "Engine/Core/Diagnostics/Crash/HttpRequest.h"
#include "Engine/Core/Diagnostics/Crash/ReportStatistics.h"
#include "Platform/System/CrashSignals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using km::ReportStatistics;

namespace
{

// Counts live blocks so the tests see that everything is returned.
class CountingAllocator final : public Qv::Allocator::ICoreAllocator
{
public:
    void* Alloc(size_t size, const char*, uint32_t, uint32_t, uint32_t) override
    {
        ++live;
        ++allocations;
        return std::aligned_alloc(16, (size + 15) & ~size_t(15));
    }
    void* Alloc(size_t size, const char* name, uint32_t flags) override
    {
        return Alloc(size, name, flags, 16, 0);
    }
    void Free(void* block, size_t) override
    {
        --live;
        std::free(block);
    }
    int live = 0;
    int allocations = 0;
};

struct StatisticsFixture : ::testing::Test
{
    CountingAllocator allocator;
};

std::string textOf(ReportStatistics& s)
{
    return s.writeText();
}

} // namespace

TEST_F(StatisticsFixture, EmptyStatisticsWriteEmptyText)
{
    ReportStatistics s(&allocator);
    EXPECT_EQ(textOf(s), "");
    EXPECT_TRUE(s.written());
}

TEST_F(StatisticsFixture, StringSeriesLineAndCaseInsensitiveNames)
{
    {
        ReportStatistics s(&allocator);
        s.setString("Memory Total", "first");
        s.setString("MEMORY total", "Physical: 4095MB. Virtual: 2047MB.");
        EXPECT_EQ(s.seriesCount("memory TOTAL", km::StatisticKind_String), 1);
        EXPECT_EQ(textOf(s), "\"Memory Total\": [ Physical: 4095MB. Virtual: 2047MB. ]<br/>");
        // The text is not emptied between writes.
        EXPECT_EQ(textOf(s), std::string() +
                                 "\"Memory Total\": [ Physical: 4095MB. Virtual: 2047MB. ]<br/>"
                                 "\"Memory Total\": [ Physical: 4095MB. Virtual: 2047MB. ]<br/>");
    }
    EXPECT_EQ(allocator.live, 0);
}

TEST_F(StatisticsFixture, RingBufferKeepsTheLastValues)
{
    ReportStatistics s(&allocator);
    s.setSeriesLength("ints", km::StatisticKind_Int32, 3);
    for (int32_t v = 1; v <= 5; ++v)
        s.addInt("ints", v);
    EXPECT_EQ(s.seriesCount("ints", km::StatisticKind_Int32), 3);
    EXPECT_EQ(std::string(s.writeText()), "\"ints\": [ 3, 4, 5 ]<br/>");

    ReportStatistics grown(&allocator);
    grown.setSeriesLength("ints", km::StatisticKind_Int32, 3);
    for (int32_t v = 1; v <= 5; ++v)
        grown.addInt("ints", v);
    grown.setSeriesLength("ints", km::StatisticKind_Int32, 5);
    EXPECT_EQ(std::string(grown.writeText()), "\"ints\": [ 3, 4, 5, 0, 0 ]<br/>");
}

TEST_F(StatisticsFixture, KindsAndOrder)
{
    ReportStatistics s(&allocator);
    s.addString("s", "text");
    s.addVec3("v", {1.0f, -2.5f, 0.1f});
    s.addFloat("f", 0.1f);
    s.addFloat("f", 16777216.0f);
    s.addInt("i", -7);
    s.setSeriesLength("x", 9, 4); // unknown kind: nothing
    EXPECT_EQ(std::string(s.writeText()), "\"i\": [ -7 ]<br/>"
                                          "\"f\": [ 16777216 ]<br/>"
                                          "\"v\": [ (1,-2.5,0.1) ]<br/>"
                                          "\"s\": [ text ]<br/>");
    ReportStatistics many(&allocator);
    for (int i = 0; i < 100; ++i)
        many.addInt(("n" + std::to_string(i)).c_str(), i);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(many.seriesCount(("N" + std::to_string(i)).c_str(), km::StatisticKind_Int32), 1);
}

TEST_F(StatisticsFixture, SeriesWithoutStorageTakesNoValues)
{
    {
        ReportStatistics s(&allocator);
        s.setSeriesLength("empty", km::StatisticKind_Int32, 0);
        s.setSeriesLength("emptyText", km::StatisticKind_String, 0);
        s.addInt("empty", 42);
        s.addString("emptyText", "lost");
        EXPECT_EQ(s.seriesCount("empty", km::StatisticKind_Int32), 0);
        EXPECT_EQ(std::string(s.writeText()), "\"empty\": [ ]<br/>\"emptyText\": [ ]<br/>");
        // Giving it a length later makes it take values.
        s.setSeriesLength("empty", km::StatisticKind_Int32, 2);
        s.addInt("empty", 1);
        EXPECT_EQ(s.seriesCount("empty", km::StatisticKind_Int32), 2);
    }
    EXPECT_EQ(allocator.live, 0);
}

TEST_F(StatisticsFixture, FixedBufferTextIsCutAndNeverAllocates)
{
    ReportStatistics s(&allocator);
    const std::string long1(10000, 'a'), long2(10000, 'b');
    s.setSeriesLength("Log", km::StatisticKind_String, 2);
    s.addString("Log", long1.c_str());
    s.addString("Log", long2.c_str());
    s.addInt("Count", 7);
    const int before = allocator.allocations;

    // Larger than the start-up text block: written into the caller's buffer, cut when full.
    std::vector<char> big(64 * 1024, 'x');
    const size_t n = s.writeText(big.data(), big.size());
    EXPECT_EQ(allocator.allocations, before);
    EXPECT_TRUE(s.written());
    EXPECT_EQ(n, strlen(big.data()));
    const std::string whole(big.data(), n);
    EXPECT_GT(whole.size(), ReportStatistics::kInitialTextCapacity);
    EXPECT_NE(whole.find("\"Count\": [ 7 ]<br/>"), std::string::npos);
    EXPECT_NE(whole.find("\"Log\": [ " + long1 + ", " + long2 + " ]<br/>"), std::string::npos);

    for (size_t size : {size_t(1), size_t(2), size_t(17), size_t(12000)})
    {
        std::vector<char> small(size + 1, 'x');
        EXPECT_EQ(s.writeText(small.data(), size), size - 1);
        EXPECT_EQ(small[size - 1], 0);
        EXPECT_EQ(small[size], 'x'); // nothing past the given size
        EXPECT_EQ(std::string(small.data()), whole.substr(0, size - 1));
    }
    EXPECT_EQ(s.writeText(nullptr, 10), 0u);
    EXPECT_EQ(allocator.allocations, before);
    // The growable form still holds the same lines.
    EXPECT_EQ(textOf(s), whole);
}

TEST(ReportStatisticsHash, CaseFoldedDjb2)
{
    uint32_t expected = 5381;
    for (char c : std::string("abc"))
        expected = uint32_t(uint8_t(c)) ^ (expected * 33u);
    EXPECT_EQ(km::hashStringNoCase("ABC"), expected);
    EXPECT_EQ(km::hashStringNoCase("aBc"), expected);
    EXPECT_EQ(km::hashStringNoCase(""), 5381u);
}

namespace
{
class SinkRequest : public km::HttpRequest
{
public:
    explicit SinkRequest(std::vector<std::string>* bodies) : m_bodies(bodies) {}
    bool begin(const char*, uint64_t) override
    {
        m_bodies->emplace_back();
        return true;
    }
    bool write(const void* data, uint64_t size) override
    {
        m_bodies->back().append(static_cast<const char*>(data), size_t(size));
        return true;
    }
    bool finish() override { return true; }

private:
    std::vector<std::string>* m_bodies;
};
} // namespace

TEST(CrashReportStatistics, TravelOnceWithTheCrashReport)
{
    km::CrashHandler& handler = km::CrashHandler::instance();
    handler.resetForTests();
    std::vector<std::string> bodies;
    handler.statistics().setSeriesLength("Frame Times", km::StatisticKind_Int32, 2);
    handler.statistics().addInt("Frame Times", 16);
    handler.statistics().addInt("frame times", 17);
    handler.statistics().addInt("Frame Times", 18);
    ASSERT_TRUE(handler.setUp(new SinkRequest(&bodies), "Kelmor"));
    EXPECT_STREQ(handler.sku(), "qv.Kelmor.VRK12.Win32");

    Platform::CrashContext context;
    Platform::captureCurrentContext(context);
    std::thread other([&] { handler.reportCrash(nullptr, 0xC0000005u); });
    other.join();
    handler.reportCrash(nullptr, 0xC0000005u); // a second fault: no second report
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(bodies[0].find("\"Frame Times\": [ 17, 18 ]<br/>"), std::string::npos) << bodies[0];
    EXPECT_NE(bodies[0].find("ModuleInfo: "), std::string::npos);
    handler.resetForTests();
}

TEST(CrashReportStatistics, CrashPathLeavesTheGrowableTextAlone)
{
    km::CrashHandler& handler = km::CrashHandler::instance();
    handler.resetForTests();
    std::vector<std::string> bodies;
    // More than the statistics' start-up text block: the crash path must not grow it.
    const std::string big(20000, 'q');
    handler.statistics().setString("Crash Path Big", big.c_str());
    ASSERT_TRUE(handler.setUp(new SinkRequest(&bodies), "Kelmor"));
    handler.reportCrash(nullptr, 0xC0000005u);
    ASSERT_EQ(bodies.size(), 1u);
    const std::string line = "\"Crash Path Big\": [ " + big + " ]<br/>";
    EXPECT_NE(bodies[0].find(line), std::string::npos);
    // The report wrote into its own fixed buffer: the growable text holds one copy afterwards.
    const std::string text = handler.statistics().writeText();
    EXPECT_NE(text.find(line), std::string::npos);
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);
    handler.statistics().setSeriesLength("Crash Path Big", km::StatisticKind_String, 0);
    handler.resetForTests();
}
