// FormatTime and ParseTime: the worked examples, and the numeric conversions against the C
// library's strftime in the C locale (the process locale of this test binary) as an oracle.
#include "External/Qv/StdC/DateTime.h"
#include "External/Qv/StdC/Random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

using namespace Qv::Support;

namespace
{

std::tm MakeTm(int year, int month, int day, int hour, int minute, int second)
{
    CalendarTime t(year, month, day, hour, minute, second);
    std::tm tm{};
    CalendarTimeToTm(t, tm);
    return tm;
}

std::string Format(const char* format, const std::tm& tm, const TimeNames* names = nullptr)
{
    char buffer[512];
    const size_t n = FormatTime(buffer, sizeof buffer, format, tm, names);
    EXPECT_EQ(n, std::strlen(buffer));
    return std::string(buffer, n);
}

} // namespace

TEST(FormatTime, WorkedExamples)
{
    const std::tm tm = MakeTm(2011, 10, 5, 9, 7, 3);
    EXPECT_EQ(Format("%d.%m.%Y %H:%M:%S", tm), "05.10.2011 09:07:03");
    EXPECT_EQ(Format("%e|%I %p|%j|%y", tm), " 5|09 AM|278|11");
    EXPECT_EQ(Format("%#d", tm), "5");
    EXPECT_EQ(Format("%A %B", tm), "Wednesday October");
    EXPECT_EQ(Format("%a %b %h", tm), "Wed Oct Oct");
    EXPECT_EQ(Format("%D|%R|%T|%r", tm), "10/05/11|09:07|09:07:03|09:07:03 AM");
    EXPECT_EQ(Format("%%|%n|%t|%q|%Ed|%Od", tm), "%|\n|\t|q|05|05");
    EXPECT_EQ(Format("100%", tm), "100%");
    EXPECT_EQ(Format("%#M|%#e|%#j|%#S", MakeTm(2011, 1, 1, 0, 0, 0)), "|1|1|");
    EXPECT_EQ(Format("%I %p", MakeTm(2011, 1, 1, 0, 0, 0)), "12 AM");
    EXPECT_EQ(Format("%I %p", MakeTm(2011, 1, 1, 12, 0, 0)), "12 PM");
    EXPECT_EQ(Format("%I %p", MakeTm(2011, 1, 1, 23, 0, 0)), "11 PM");
    EXPECT_EQ(Format("%Y|%C", MakeTm(999, 3, 1, 0, 0, 0)), "0999|09");
    EXPECT_EQ(Format("%Y", MakeTm(12345, 3, 1, 0, 0, 0)), "12345");
    EXPECT_FALSE(Format("%Z", tm).empty());
}

TEST(FormatTime, BufferLimitsAndInvalidFields)
{
    const std::tm tm = MakeTm(2011, 10, 5, 9, 7, 3);
    char buffer[16];
    EXPECT_EQ(FormatTime(buffer, 5, "%Y", tm), 4u);
    EXPECT_STREQ(buffer, "2011");
    EXPECT_EQ(FormatTime(buffer, 4, "%Y", tm), 0u);
    EXPECT_EQ(FormatTime(buffer, 1, "", tm), 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(FormatTime(buffer, 0, "x", tm), 0u);
    EXPECT_EQ(FormatTime(nullptr, 10, "x", tm), 0u);

    std::tm bad = tm;
    bad.tm_mon = 12;
    EXPECT_EQ(FormatTime(buffer, sizeof buffer, "%B", bad), 0u);
    EXPECT_EQ(FormatTime(buffer, sizeof buffer, "%b", bad), 0u);
    bad = tm;
    bad.tm_wday = -1;
    EXPECT_EQ(FormatTime(buffer, sizeof buffer, "%a", bad), 0u);
    bad.tm_wday = 7;
    EXPECT_EQ(FormatTime(buffer, sizeof buffer, "%A", bad), 0u);
    bad = tm;
    bad.tm_mon = 1;
    bad.tm_mday = 30; // 30 February: no locale date for it
    EXPECT_EQ(FormatTime(buffer, sizeof buffer, "%x", bad), 0u);
    // Extreme field values format without overflow.
    bad = tm;
    bad.tm_year = INT32_MAX;
    bad.tm_yday = INT32_MIN;
    char wide[128];
    EXPECT_GT(FormatTime(wide, sizeof wide, "%Y %C %y %j %U %W %V", bad), 0u);
}

TEST(FormatTime, LocaleDateAndTime)
{
    const std::tm tm = MakeTm(2011, 10, 5, 9, 7, 3);
    EXPECT_EQ(Format("%x", tm), "10/5/2011");
    EXPECT_EQ(Format("%#x", tm), "Wednesday, October 5, 2011");
    EXPECT_EQ(Format("%X", tm), "9:07:03 AM");
    EXPECT_EQ(Format("%c", tm), "10/5/2011 9:07:03 AM");
    EXPECT_EQ(Format("%#c", MakeTm(2011, 10, 5, 21, 7, 3)),
              "Wednesday, October 5, 2011 9:07:03 PM");
}

TEST(FormatTime, NamesTable)
{
    TimeNames names = DefaultTimeNames();
    names.text[3] = "Mi";
    names.text[38] = "vorm.";
    names.text[43] = "%H.%M";
    const std::tm tm = MakeTm(2011, 10, 5, 9, 7, 3);
    EXPECT_EQ(Format("%a %p %r", tm, &names), "Mi vorm. 09.07");
    // A table whose time format refers to itself stops instead of recursing without end.
    names.text[43] = "%r";
    char buffer[64];
    EXPECT_EQ(FormatTime(buffer, sizeof buffer, "%r", tm, &names), 0u);
    names.text[3] = nullptr; // a missing entry writes nothing
    EXPECT_EQ(Format("[%a]", tm, &names), "[]");
}

TEST(FormatTime, NumericConversionsMatchStrftime)
{
    const char* const formats[] = {
        "%C %d %e %H %I %j %m %M %S %u %w %y %Y",
        "%U %W %V",
        "%D %R %T %r %p %n%t%%",
        "%a %A %b %B %h",
    };
    RandomLcg random(12345);
    // Every day of two years around the ISO week turns, then random moments of 1000-9999.
    int64_t start = CalendarTime(2008, 12, 1, 0, 0, 0).GetSeconds();
    for (int i = 0; i < 2000 + 20000; ++i)
    {
        CalendarTime t;
        if (i < 2000)
            t = CalendarTime::FromSeconds(start + int64_t(i) * 86400 + 3600 * (i % 24) + i % 60);
        else
            t.Set(int32_t(1000 + random.NextLimit(9000)), int32_t(1 + random.NextLimit(12)),
                  int32_t(1 + random.NextLimit(28)), int32_t(random.NextLimit(24)),
                  int32_t(random.NextLimit(60)), int32_t(random.NextLimit(60)));
        std::tm tm{};
        CalendarTimeToTm(t, tm);
        for (const char* f : formats)
        {
            char expect[256];
            const size_t n = strftime(expect, sizeof expect, f, &tm);
            ASSERT_GT(n, 0u);
            ASSERT_EQ(Format(f, tm), std::string(expect, n)) << f << " " << t.GetSeconds();
        }
    }
}

TEST(ParseTime, WorkedExamples)
{
    std::tm tm{};
    const char* text = "25 october 2011";
    EXPECT_EQ(ParseTime(text, "%d %B %Y", tm), text + std::strlen(text));
    EXPECT_EQ(tm.tm_mday, 25);
    EXPECT_EQ(tm.tm_mon, 9);
    EXPECT_EQ(tm.tm_year, 111);

    tm = {};
    EXPECT_NE(ParseTime("11:30 pm", "%I:%M %p", tm), nullptr);
    EXPECT_EQ(tm.tm_hour, 23);
    EXPECT_EQ(tm.tm_min, 30);
    tm = {};
    EXPECT_NE(ParseTime("12:05 AM", "%I:%M %p", tm), nullptr);
    EXPECT_EQ(tm.tm_hour, 0);
    tm = {};
    EXPECT_NE(ParseTime("12:05 PM", "%I:%M %p", tm), nullptr);
    EXPECT_EQ(tm.tm_hour, 12);
    tm.tm_hour = 15; // "AM" and "PM" need an hour of 0-11 first
    EXPECT_EQ(ParseTime("PM", "%p", tm), nullptr);
}

TEST(ParseTime, YearsAndCenturies)
{
    const struct
    {
        const char* text;
        const char* format;
        int year;
    } cases[] = {
        {"99", "%y", 99},        {"69", "%y", 69},   {"68", "%y", 168},
        {"05", "%y", 105},       {"0", "%y", 100},   {"2011", "%C%y", 111},
        {"11 20", "%y %C", 111}, {"19", "%C", 0},    {"20", "%C", 100},
        {"1999", "%Y", 99},      {"0", "%Y", -1900}, {"9999", "%Y", 8099},
        {"18 99", "%C %y", -1},
    };
    for (const auto& c : cases)
    {
        std::tm tm{};
        EXPECT_NE(ParseTime(c.text, c.format, tm), nullptr) << c.text;
        EXPECT_EQ(tm.tm_year, c.year) << c.text << " " << c.format;
    }
}

TEST(ParseTime, NumbersNamesAndSpaces)
{
    std::tm tm{};
    // Reading stops before a digit that would pass the maximum: "123" is month 12, day 3.
    const char* text = "123";
    EXPECT_EQ(ParseTime(text, "%m%d", tm), text + 3);
    EXPECT_EQ(tm.tm_mon, 11);
    EXPECT_EQ(tm.tm_mday, 3);

    // Full names before abbreviations, any case; white space matches any amount or none.
    tm = {};
    text = "SUNDAY,   feb  7";
    EXPECT_EQ(ParseTime(text, "%A, %b %e", tm), text + std::strlen(text));
    EXPECT_EQ(tm.tm_wday, 0);
    EXPECT_EQ(tm.tm_mon, 1);
    EXPECT_EQ(tm.tm_mday, 7);
    tm = {};
    text = "Sun7";
    EXPECT_EQ(ParseTime(text, "%a %d", tm), text + 4);
    EXPECT_EQ(tm.tm_mday, 7);

    tm = {};
    text = "10/05/11 09:07:03 pct 100% 278 5 40 33";
    EXPECT_EQ(ParseTime(text, "%c pct 100%% %j %w %U %W", tm), text + std::strlen(text));
    EXPECT_EQ(tm.tm_mon, 9);
    EXPECT_EQ(tm.tm_mday, 5);
    EXPECT_EQ(tm.tm_year, 111);
    EXPECT_EQ(tm.tm_hour, 9);
    EXPECT_EQ(tm.tm_min, 7);
    EXPECT_EQ(tm.tm_sec, 3);
    EXPECT_EQ(tm.tm_yday, 277);
    EXPECT_EQ(tm.tm_wday, 5);

    tm = {};
    text = "09:07:03 PM|10/5/11|9:07|61";
    EXPECT_EQ(ParseTime(text, "%r|%D|%R|%S", tm), text + std::strlen(text));
    EXPECT_EQ(tm.tm_hour, 9);
    EXPECT_EQ(tm.tm_sec, 61);
    tm = {};
    EXPECT_NE(ParseTime("1\n\t 2", "%H%n%M", tm), nullptr);
    EXPECT_EQ(tm.tm_min, 2);
    EXPECT_NE(ParseTime("1 2 3", "%#H %EM %Oy", tm), nullptr);
    EXPECT_EQ(tm.tm_year, 103);
}

TEST(ParseTime, Mismatches)
{
    const struct
    {
        const char* text;
        const char* format;
    } cases[] = {
        // A digit that would pass the maximum is left for the next directive.
        {"", "%d"},
        {"x", "%d"},
        {"0", "%d"},
        {"32!", "%d!"},
        {"24!", "%H!"},
        {"0", "%I"},
        {"13!", "%I!"},
        {"0", "%m"},
        {"60!", "%M!"},
        {"62!", "%S!"},
        {"367!", "%j!"},
        {"0", "%j"},
        {"7", "%w"},
        {"54!", "%U!"},
        {"Sonday", "%A"},
        {"Janu", "%B x"},
        {"a", "b"},
        {"5", "%"},
        {"5", "%#"},
        {"5", "%Q"},
        {"1x", "%d%%"},
        {"", "x"},
        {"12:00 XM", "%I:%M %p"},
    };
    for (const auto& c : cases)
    {
        std::tm tm{};
        EXPECT_EQ(ParseTime(c.text, c.format, tm), nullptr) << c.text << " " << c.format;
    }
    // Fields set before the mismatch stay set.
    std::tm tm{};
    EXPECT_EQ(ParseTime("07 x", "%d %m", tm), nullptr);
    EXPECT_EQ(tm.tm_mday, 7);
    EXPECT_EQ(ParseTime(nullptr, "%d", tm), nullptr);
    EXPECT_EQ(ParseTime("1", nullptr, tm), nullptr);
}

TEST(ParseTime, RoundTripsFormatTime)
{
    RandomLcg random(99);
    for (int i = 0; i < 2000; ++i)
    {
        const CalendarTime t(int32_t(1 + random.NextLimit(9999)), int32_t(1 + random.NextLimit(12)),
                             int32_t(1 + random.NextLimit(28)), int32_t(random.NextLimit(24)),
                             int32_t(random.NextLimit(60)), int32_t(random.NextLimit(60)));
        std::tm tm{};
        CalendarTimeToTm(t, tm);
        char text[64];
        ASSERT_GT(FormatTime(text, sizeof text, "%A %d %B %Y %I:%M:%S %p day %j", tm), 0u);
        std::tm back{};
        ASSERT_EQ(ParseTime(text, "%A %d %B %Y %I:%M:%S %p day %j", back),
                  text + std::strlen(text));
        CalendarTime parsed;
        TmToCalendarTime(back, parsed);
        ASSERT_EQ(parsed, t) << text;
        ASSERT_EQ(back.tm_wday, tm.tm_wday);
        ASSERT_EQ(back.tm_yday, tm.tm_yday);
    }
}

TEST(ParseTime, WritesFuzzSeeds)
{
    // Seeds for fuzz/ParseTimeFuzz.cpp: a split byte (the format's length), the format, the text.
    namespace fs = std::filesystem;
    const fs::path dir = fs::path("fuzz-corpus") / "ParseTimeFuzz";
    std::error_code error;
    fs::create_directories(dir, error);
    ASSERT_FALSE(error) << error.message();
    const struct
    {
        const char* format;
        const char* text;
    } seeds[] = {
        {"%Y-%m-%d %H:%M:%S", "2011-10-05 09:07:03"},
        {"%d %B %Y", "25 october 2011"},
        {"%I:%M %p", "11:30 pm"},
        {"%C%y", "2011"},
        {"%c", "10/05/11 09:07:03"},
        {"%a, %d %b %Y %T", "Wed, 05 Oct 2011 09:07:03"},
    };
    int n = 0;
    for (const auto& s : seeds)
    {
        std::string bytes(1, char(std::strlen(s.format)));
        bytes += s.format;
        bytes += s.text;
        std::ofstream out(dir / ("seed" + std::to_string(n++)), std::ios::binary);
        out << bytes;
        ASSERT_TRUE(out.good());
    }
}
