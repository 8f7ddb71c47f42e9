#include "Engine/Core/Memory/MemoryFramework/ReportWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace km;

namespace
{

struct Capture
{
    std::string text;
    int calls = 0;
};

int capture(const char* text, size_t length, void* user)
{
    auto* c = static_cast<Capture*>(user);
    c->text.append(text, length);
    ++c->calls;
    return static_cast<int>(length);
}

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(ReportWriter, CallbackReceivesEachTextWithItsLength)
{
    MemoryReportWriter writer;
    Capture c;
    writer.setCallback(capture, &c);
    writer.print("%d-%s", 7, "x");
    EXPECT_EQ(c.text, "7-x");
    EXPECT_EQ(c.calls, 1);
    std::string big(2000, 'z');
    writer.print("%s", big.c_str());
    EXPECT_EQ(c.text.size(), 3u + 1023u); // formatted text is cut at 1,023 characters
}

TEST(ReportWriter, HeapDumpWithDefaultsAndStatistics)
{
    MemoryReportWriter writer;
    Capture c;
    writer.setCallback(capture, &c);
    writeDumpHeader(writer, nullptr, false, false, false);
    ReportHeapInfo heaps[] = {{"Main<1>", 0x10000, 0x20000, 1000, 400, 300, true},
                              {"NoRange", 0, 0, 500, 500, 0, true},
                              {"Missing", 0, 0, 100, 10, 50, false}};
    writeHeapRanges(writer, heaps, 3);
    writeCData(writer, "a]]>b\n");
    writeDumpFooter(writer, false);
    ReportCategoryInfo categories[] = {{"Render", 1, 2, 3, 4, 5, 6}};
    writeAdditionalMetrics(writer, categories, 1, heaps, 3);
    const std::string& t = c.text;

    EXPECT_EQ(t.rfind("<MetricsHeapDump>\n\t<Header>\n\t\t<Title>Empty Title</Title>\n", 0), 0u);
    EXPECT_NE(t.find("<Configuration>Empty Configuration Name</Configuration>"), std::string::npos);
    EXPECT_NE(t.find("<Description>Empty Description</Description>"), std::string::npos);
    EXPECT_EQ(t.find("<Timestamp></Timestamp>"), std::string::npos); // current time filled in
    EXPECT_EQ(count(t, "<Field>"), 6u);
    EXPECT_NE(
        t.find("<Heap><Name>Main&lt;1&gt;</Name><Start>0x10000</Start><End>0x20000</End></Heap>\n"),
        std::string::npos);
    EXPECT_NE(t.find("<Heap><Name>NoRange</Name><Start></Start><End></End></Heap>\n"),
              std::string::npos);
    EXPECT_NE(t.find("\t<Data><![CDATA[\na]]]]><![CDATA[>b\n]]>\n\t</Data>\n</MetricsHeapDump>\n"),
              std::string::npos);
    EXPECT_NE(t.find("<Category><Name>Render</Name><AllocNum>1</AllocNum><AllocHW>2</AllocHW>"
                     "<Allocated>3</Allocated><AllocatedHW>4</AllocatedHW><AllocatedLocalHW>5"
                     "</AllocatedLocalHW><Budget>6</Budget></Category>\n"),
              std::string::npos);
    EXPECT_NE(t.find("<Name>Main&lt;1&gt;</Name><Size>1000</Size><Allocated>400</Allocated>"
                     "<LargestFree>300</LargestFree><Fragmentation>50.000000</Fragmentation>"),
              std::string::npos);
    EXPECT_NE(t.find("<Name>NoRange</Name><Size>500</Size><Allocated>500</Allocated><LargestFree>0"
                     "</LargestFree><Fragmentation>0.000000</Fragmentation>"),
              std::string::npos);
    EXPECT_NE(
        t.find("<LargestFree>0</LargestFree><Fragmentation>0.000000</Fragmentation></Allocator>\n"
               "\t</AllocatorStats>\n</AdditionalMetrics>\n"),
        std::string::npos);
}

TEST(ReportWriter, FullFieldsAreEscapedAndStopAtTheirArrays)
{
    // Every field fills its array without a terminator; the header reads no byte past it.
    DumpDescription d;
    memset(d.title, '<', sizeof(d.title));
    memset(d.configurationName, 'c', sizeof(d.configurationName));
    memset(d.timeStamp, '&', sizeof(d.timeStamp));
    memset(d.description, 'd', sizeof(d.description));
    MemoryReportWriter writer;
    Capture c;
    writer.setCallback(capture, &c);
    writeDumpHeader(writer, &d, true, false, false);
    std::string lt, amp;
    for (int i = 0; i < 64; ++i)
    {
        lt += "&lt;";
        amp += "&amp;";
    }
    EXPECT_NE(c.text.find("<Title>" + lt + "</Title>"), std::string::npos);
    EXPECT_NE(c.text.find("<Configuration>" + std::string(64, 'c') + "</Configuration>"),
              std::string::npos);
    EXPECT_NE(c.text.find("<Timestamp>" + amp + "</Timestamp>"), std::string::npos);
    EXPECT_NE(c.text.find("<Description>" + std::string(1024, 'd') + "</Description>"),
              std::string::npos);
}

TEST(ReportWriter, MemoryLogToFileWithAllColumns)
{
    char path[] = "/tmp/kmReportXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        MemoryReportWriter writer;
        ASSERT_TRUE(writer.open(path, 32768));
        DumpDescription d{"T", "C", "Mon Jan 1", "D"};
        writeDumpHeader(writer, &d, true, true, true);
        writeHeapRanges(writer, nullptr, 0);
        writeDumpFooter(writer, true);
        writer.close();
    }
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::string t = s.str();
    remove(path);
    EXPECT_EQ(t.rfind("<MetricsMemoryLog>\n", 0), 0u);
    EXPECT_NE(t.find("<Timestamp>Mon Jan 1</Timestamp>"), std::string::npos);
    EXPECT_NE(
        t.find("<Name>Alignment</Name> <Type>int</Type> </Field>\n\t\t<Field> <Name>StackTrace"
               "</Name> <Type>string</Type> </Field>\n\t\t<Field> <Name>Number</Name>"),
        std::string::npos);
    EXPECT_EQ(t.substr(t.size() - 20), "</MetricsMemoryLog>\n");
    MemoryReportWriter failing;
    EXPECT_FALSE(failing.open("/nonexistent-dir/x.xml", 0));
}
