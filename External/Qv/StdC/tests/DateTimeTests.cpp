// CalendarTime arithmetic, conversions and the wall clock, checked against worked examples and
// against the C library's gmtime_r / timegm as an independent calendar.
#include "External/Qv/StdC/DateTime.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace Qv::Support;

namespace
{

// Day number of 1970-01-01 (0001-01-01 is day 1).
constexpr int64_t kUnixEpochDay = 719163;

CalendarTime FromUnix(int64_t unixSeconds)
{
    return CalendarTime::FromSeconds(unixSeconds + kUnixEpochDay * 86400);
}

struct Date
{
    int32_t year, month, day, hour, minute, second;
};

void ExpectDate(const CalendarTime& t, const Date& d)
{
    EXPECT_EQ(t.Get(CalendarParameter_Year), d.year);
    EXPECT_EQ(t.Get(CalendarParameter_Month), d.month);
    EXPECT_EQ(t.Get(CalendarParameter_DayOfMonth), d.day);
    EXPECT_EQ(t.Get(CalendarParameter_Hour), d.hour);
    EXPECT_EQ(t.Get(CalendarParameter_Minute), d.minute);
    EXPECT_EQ(t.Get(CalendarParameter_Second), d.second);
}

// The year step that Get once used: right only for the years 1505-3011.
int64_t ApproximateYear(int64_t days)
{
    const int64_t y = days / 365 - 1;
    return (days + y / 100 - y / 4 - y / 400 - 1) / 365 + 1;
}

} // namespace

TEST(CalendarHelpers, LeapYearsAndMonthLengths)
{
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2012));
    EXPECT_FALSE(IsLeapYear(2011));
    EXPECT_EQ(DaysInYear(2012), 366);
    EXPECT_EQ(DaysInYear(2011), 365);
    EXPECT_EQ(DaysInMonth(2, 2012), 29);
    EXPECT_EQ(DaysInMonth(2, 2011), 28);
    EXPECT_EQ(DaysInMonth(13, 2012), 0);
    EXPECT_EQ(DaysInMonth(0, 2012), 0);
    EXPECT_EQ(DaysInMonth(12, 2012), 31);
    EXPECT_EQ(DayOfYear(10, 25, 2011), 298);
    EXPECT_EQ(DayOfYear(3, 1, 2012), 61);
    EXPECT_EQ(DayOfYear(13, 1, 2012), 0);
}

TEST(CalendarTime, ReadsBackEveryParameter)
{
    const CalendarTime t(2011, 10, 25, 14, 30, 5);
    ExpectDate(t, {2011, 10, 25, 14, 30, 5});
    EXPECT_EQ(t.Get(CalendarParameter_DayOfYear), 298);
    EXPECT_EQ(t.Get(CalendarParameter_DayOfWeek), 3); // Tuesday
    EXPECT_EQ(t.Get(CalendarParameter_WeekOfYear), 43);
    EXPECT_EQ(t.Get(CalendarParameter_WeekOfMonth), 4);
    EXPECT_EQ(t.Get(0), 0);
    EXPECT_EQ(t.Get(11), 0);
    EXPECT_EQ(CalendarTime(1, 1, 1, 0, 0, 0).GetSeconds(), 86400);
    EXPECT_EQ(CalendarTime(uint32_t(0xFFFFFFFFu)).GetSeconds(), int64_t(0xFFFFFFFF));
}

TEST(CalendarTime, SetKeepsAndCarries)
{
    CalendarTime t(2011, 14, 10, 0, 0, 0); // month 14 carries into the year
    ExpectDate(t, {2012, 2, 10, 0, 0, 0});
    t.Set(0, -1, 0, 7, -1, 9); // keep year, month, day and minute
    ExpectDate(t, {2012, 2, 10, 7, 0, 9});
    t.Set(2011, 12, 31, 23, 59, 60); // seconds carry over the year end
    ExpectDate(t, {2012, 1, 1, 0, 0, 0});
    t.Set(2011, 1, 40, 25, 0, 0);
    ExpectDate(t, {2011, 2, 10, 1, 0, 0});
}

TEST(CalendarTime, MonthsBelowOneBorrowFromTheYear)
{
    // Such months once indexed the month table outside its bounds.
    const struct
    {
        int32_t month;
        int32_t year, expectYear, expectMonth;
    } cases[] = {
        {-2, 2011, 2010, 10}, {-12, 2011, 2009, 12}, {-13, 2011, 2009, 11}, {25, 2011, 2013, 1}};
    for (const auto& c : cases)
    {
        CalendarTime t(2000, 1, 1, 0, 0, 0);
        t.Set(c.year, c.month, 5, 0, 0, 0);
        EXPECT_EQ(t.Get(CalendarParameter_Year), c.expectYear) << c.month;
        EXPECT_EQ(t.Get(CalendarParameter_Month), c.expectMonth) << c.month;
        EXPECT_EQ(t.Get(CalendarParameter_DayOfMonth), 5) << c.month;
    }
}

TEST(CalendarTime, AddParameter)
{
    CalendarTime t(2012, 1, 15, 8, 0, 0);
    t.AddParameter(CalendarParameter_Month, -1);
    ExpectDate(t, {2011, 12, 15, 8, 0, 0});

    t.Set(2012, 2, 29, 0, 0, 0);
    t.AddParameter(CalendarParameter_Year, 1);
    ExpectDate(t, {2013, 3, 1, 0, 0, 0});

    t.Set(2011, 1, 31, 0, 0, 0); // the day is kept: 31 February is 3 March
    t.AddParameter(CalendarParameter_Month, 1);
    ExpectDate(t, {2011, 3, 3, 0, 0, 0});

    t.Set(2011, 11, 15, 0, 0, 0);
    t.AddParameter(CalendarParameter_Month, 14);
    ExpectDate(t, {2013, 1, 15, 0, 0, 0});
    t.AddParameter(CalendarParameter_Month, -25);
    ExpectDate(t, {2010, 12, 15, 0, 0, 0});

    const struct
    {
        int32_t parameter, value;
        int64_t seconds;
    } steps[] = {
        {CalendarParameter_WeekOfYear, 2, 2 * 604800},
        {CalendarParameter_WeekOfMonth, -1, -604800},
        {CalendarParameter_DayOfYear, 3, 3 * 86400},
        {CalendarParameter_DayOfMonth, -2, -2 * 86400},
        {CalendarParameter_DayOfWeek, 1, 86400},
        {CalendarParameter_Hour, -5, -5 * 3600},
        {CalendarParameter_Minute, 61, 61 * 60},
        {CalendarParameter_Second, -7, -7},
        {99, 5, 0},
    };
    for (const auto& s : steps)
    {
        CalendarTime u(2011, 10, 25, 14, 30, 5);
        const int64_t before = u.GetSeconds();
        u.AddParameter(s.parameter, s.value);
        EXPECT_EQ(u.GetSeconds() - before, s.seconds) << s.parameter;
    }
}

TEST(CalendarTime, SetParameter)
{
    CalendarTime t(2011, 10, 25, 14, 30, 5); // a Tuesday
    t.SetParameter(CalendarParameter_DayOfWeek, 2);
    ExpectDate(t, {2011, 10, 24, 14, 30, 5});
    const int64_t before = t.GetSeconds();
    t.SetParameter(CalendarParameter_DayOfWeek, 8);
    EXPECT_EQ(t.GetSeconds(), before);
    t.SetParameter(42, 1);
    EXPECT_EQ(t.GetSeconds(), before);

    t.SetParameter(CalendarParameter_Year, 2012);
    t.SetParameter(CalendarParameter_Month, 2);
    t.SetParameter(CalendarParameter_DayOfMonth, 29);
    t.SetParameter(CalendarParameter_Hour, 1);
    t.SetParameter(CalendarParameter_Minute, 2);
    t.SetParameter(CalendarParameter_Second, 3);
    ExpectDate(t, {2012, 2, 29, 1, 2, 3});
    t.SetParameter(CalendarParameter_DayOfYear, 1);
    ExpectDate(t, {2012, 1, 1, 1, 2, 3});
    t.SetParameter(CalendarParameter_WeekOfYear, 3);
    ExpectDate(t, {2012, 1, 15, 1, 2, 3});
    t.SetParameter(CalendarParameter_WeekOfMonth, 1);
    ExpectDate(t, {2012, 1, 1, 1, 2, 3});
}

TEST(CalendarTime, Compare)
{
    const CalendarTime morning(2011, 10, 25, 10, 0, 0);
    const CalendarTime evening(2011, 10, 25, 20, 0, 0);
    const CalendarTime nextMorning(2011, 10, 26, 9, 0, 0);
    EXPECT_EQ(morning.Compare(evening, true, false), 0);
    EXPECT_EQ(morning.Compare(evening, false, true), -1);
    EXPECT_EQ(morning.Compare(evening), -1);
    EXPECT_EQ(evening.Compare(morning, true, true), 1);
    EXPECT_EQ(nextMorning.Compare(evening, false, true), -1);
    EXPECT_EQ(nextMorning.Compare(evening, true, false), 1);
    EXPECT_EQ(morning.Compare(morning), 0);
}

TEST(CalendarTime, YearIsExactForEveryYear)
{
    // The first and last second of every year read back as that year, far outside the range
    // where the old approximation held.
    for (int32_t year = 1; year <= 12000; ++year)
    {
        const CalendarTime first(year, 1, 1, 0, 0, 0);
        const CalendarTime last(year, 12, 31, 23, 59, 59);
        ASSERT_EQ(first.Get(CalendarParameter_Year), year);
        ASSERT_EQ(first.Get(CalendarParameter_DayOfYear), 1);
        ASSERT_EQ(last.Get(CalendarParameter_Year), year);
        ASSERT_EQ(last.Get(CalendarParameter_Month), 12);
        ASSERT_EQ(last.Get(CalendarParameter_DayOfMonth), 31);
        ASSERT_EQ(last.Get(CalendarParameter_DayOfYear), DaysInYear(year));
    }
    for (int32_t year : {100000, 1000000, 123456789, 2147483000})
    {
        const CalendarTime first(year, 1, 1, 0, 0, 0);
        const CalendarTime last(year, 12, 31, 0, 0, 0);
        EXPECT_EQ(first.Get(CalendarParameter_Year), year);
        EXPECT_EQ(last.Get(CalendarParameter_Year), year);
        EXPECT_EQ(last.Get(CalendarParameter_DayOfMonth), 31);
    }
    // ...while the old approximation misplaced first or last days of years outside 1505-3011.
    int misplaced = 0;
    for (int32_t year : {1, 400, 1000, 1504, 3012, 4000, 9999})
        for (int32_t y = year; y < year + 40; ++y)
        {
            const int64_t first = CalendarTime(y, 1, 1, 0, 0, 0).GetSeconds() / 86400;
            const int64_t last = CalendarTime(y, 12, 31, 0, 0, 0).GetSeconds() / 86400;
            misplaced += ApproximateYear(first) != y;
            misplaced += ApproximateYear(last) != y;
        }
    EXPECT_GT(misplaced, 0);
}

TEST(CalendarTime, YearMatchesTheOldStepInsideItsRange)
{
    // ...and inside it the exact inverse changes nothing.
    const int64_t firstDay = CalendarTime(1505, 1, 1, 0, 0, 0).GetSeconds() / 86400;
    const int64_t lastDay = CalendarTime(3011, 12, 31, 0, 0, 0).GetSeconds() / 86400;
    for (int64_t d = firstDay; d <= lastDay; ++d)
        ASSERT_EQ(CalendarTime::FromSeconds(d * 86400).Get(CalendarParameter_Year),
                  ApproximateYear(d))
            << d;
}

TEST(CalendarTime, AgreesWithTheCLibraryCalendar)
{
    // Unix times from 1601 to 9999 in irregular steps, including both ends of many years.
    for (int64_t u = -11644473600LL; u < 253402300800LL; u += 86400LL * 97 + 3601)
    {
        const time_t tt = time_t(u);
        std::tm expect{};
        ASSERT_NE(gmtime_r(&tt, &expect), nullptr);
        std::tm got{};
        CalendarTimeToTm(FromUnix(u), got);
        ASSERT_EQ(got.tm_year, expect.tm_year) << u;
        ASSERT_EQ(got.tm_mon, expect.tm_mon) << u;
        ASSERT_EQ(got.tm_mday, expect.tm_mday) << u;
        ASSERT_EQ(got.tm_yday, expect.tm_yday) << u;
        ASSERT_EQ(got.tm_wday, expect.tm_wday) << u;
        ASSERT_EQ(got.tm_hour, expect.tm_hour) << u;
        ASSERT_EQ(got.tm_min, expect.tm_min) << u;
        ASSERT_EQ(got.tm_sec, expect.tm_sec) << u;
        CalendarTime back;
        TmToCalendarTime(expect, back);
        ASSERT_EQ(back.GetSeconds(), FromUnix(u).GetSeconds()) << u;
        std::tm copy = expect;
        ASSERT_EQ(int64_t(timegm(&copy)), u);
    }
}

TEST(CalendarTime, SystemAndFileTime)
{
    const CalendarTime t(2011, 10, 25, 14, 30, 5);
    SystemTime st{};
    CalendarTimeToSystemTime(t, st);
    EXPECT_EQ(st.year, 2011);
    EXPECT_EQ(st.month, 10);
    EXPECT_EQ(st.dayOfWeek, 2); // Tuesday, 0 Sunday
    EXPECT_EQ(st.day, 25);
    EXPECT_EQ(st.hour, 14);
    EXPECT_EQ(st.minute, 30);
    EXPECT_EQ(st.second, 5);
    EXPECT_EQ(st.milliseconds, 0);
    CalendarTime back;
    SystemTimeToCalendarTime(st, back);
    EXPECT_EQ(back, t);

    FileTime ft{};
    ASSERT_TRUE(CalendarTimeToFileTime(t, ft));
    std::tm tm{};
    CalendarTimeToTm(t, tm);
    const uint64_t expect = uint64_t(timegm(&tm)) * 10000000ull + 116444736000000000ull;
    EXPECT_EQ((uint64_t(ft.highDateTime) << 32) | ft.lowDateTime, expect);
    CalendarTime fromFile;
    ASSERT_TRUE(FileTimeToCalendarTime(ft, fromFile));
    EXPECT_EQ(fromFile, t);

    EXPECT_TRUE(CalendarTimeToFileTime(CalendarTime(1601, 1, 1, 0, 0, 0), ft));
    EXPECT_EQ(ft.lowDateTime, 0u);
    EXPECT_EQ(ft.highDateTime, 0u);
    EXPECT_FALSE(CalendarTimeToFileTime(CalendarTime(1600, 12, 31, 0, 0, 0), ft));
    const FileTime tooLarge = {0, 0x80000000u};
    EXPECT_FALSE(FileTimeToCalendarTime(tooLarge, fromFile));
}

// The precise wall clock in whole seconds. time() reads glibc's coarse clock, which may trail
// the precise one by a tick and so by a whole second around a second's turn.
int64_t unixSecondsNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec);
}

TEST(CalendarTime, NowAndTheWallClock)
{
    const int64_t before = unixSecondsNow();
    const CalendarTime utc(CalendarTime::NowKind_Utc);
    const int64_t after = unixSecondsNow();
    EXPECT_GE(utc.GetSeconds(), FromUnix(before).GetSeconds());
    EXPECT_LE(utc.GetSeconds(), FromUnix(after).GetSeconds());

    TimeValue tv{};
    TimeZoneValue zone{};
    EXPECT_EQ(GetTimeOfDay(&tv, &zone), 0);
    EXPECT_GE(int64_t(uint32_t(tv.seconds)), before);
    EXPECT_LE(int64_t(uint32_t(tv.seconds)), unixSecondsNow());
    EXPECT_GE(tv.microseconds, 0);
    EXPECT_LT(tv.microseconds, 1000000);
    EXPECT_EQ(GetTimeOfDay(nullptr, nullptr), 0);

    tzset();
    EXPECT_EQ(zone.minutesWest, int32_t(timezone / 60));
    EXPECT_EQ(TimeZoneBias(), -int64_t(timezone / 60) * 60);
    EXPECT_EQ(DaylightSavingBias(), 3600);
    std::tm local{};
    const time_t now = time(nullptr);
    localtime_r(&now, &local);
    EXPECT_EQ(IsDaylightSavingTime(), local.tm_isdst > 0);
    const int32_t year = GetCurrentParameter(CalendarParameter_Year);
    EXPECT_GE(year, local.tm_year + 1900 - 1);
    EXPECT_LE(year, local.tm_year + 1900 + 1);
    EXPECT_GE(GetTime64(), before);
}

TEST(TimeValue, Subtract)
{
    const struct
    {
        TimeValue x, y, expect;
        int32_t result;
    } cases[] = {
        {{5, 200000}, {3, 700000}, {1, 500000}, 1},
        {{3, 700000}, {5, 200000}, {-2, 500000}, -1},
        {{4, 0}, {4, 0}, {0, 0}, 0},
        {{10, 2500000}, {9, 0}, {3, 500000}, 1},   // x's microseconds beyond a second
        {{2, 0}, {1, 3000000}, {-3, 1000000}, -1}, // y's microseconds beyond a second
        {{7, 100}, {7, 200}, {-1, 999900}, -1},
    };
    for (const auto& c : cases)
    {
        const TimeValue x = c.x;
        const TimeValue y = c.y;
        TimeValue out{};
        EXPECT_EQ(TimeValueSubtract(x, y, out), c.result) << c.x.seconds << " " << c.y.seconds;
        EXPECT_EQ(out.seconds, c.expect.seconds);
        EXPECT_EQ(out.microseconds, c.expect.microseconds);
        EXPECT_EQ(x.seconds, c.x.seconds); // inputs untouched
        EXPECT_EQ(y.microseconds, c.y.microseconds);
    }
}
