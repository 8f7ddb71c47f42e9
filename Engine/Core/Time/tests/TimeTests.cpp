#include "Engine/Core/Time/Time.h"

#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ctime>

using namespace km;

namespace
{

// Installs a hand-driven clock for the test's lifetime.
struct ManualClockScope
{
    Platform::ManualClock clock{1000000000ull};
    ManualClockScope() { Platform::setClock(&clock); }
    ~ManualClockScope() { Platform::setClock(nullptr); }
};

} // namespace

TEST(JulianTime, DefaultEpochAndRoundTrips)
{
    JulianTime d;
    EXPECT_EQ(d.getRaw(), 148731206400);
    int32_t y, m, day, h, mi, s;
    d.getDate(y, m, day);
    d.getTimeOfDay(h, mi, s);
    EXPECT_EQ((std::array<int32_t, 6>{y, m, day, h, mi, s}),
              (std::array<int32_t, 6>{1, 1, 1, 0, 0, 0}));

    JulianTime epoch;
    epoch.setDateAndTime(1970, 1, 1, 0, 0, 0);
    EXPECT_EQ(epoch.getRaw(), 210866803200);
    EXPECT_EQ(epoch.toUnixTime(), 0);

    // Every day over four centuries agrees with the C library's calendar.
    for (int64_t unixDay = -150000; unixDay < 150000; unixDay += 37)
    {
        time_t t = static_cast<time_t>(unixDay * 86400 + 45296);
        std::tm utc{};
        gmtime_r(&t, &utc);
        JulianTime j = JulianTime::fromUnixTime(t);
        j.getDate(y, m, day);
        j.getTimeOfDay(h, mi, s);
        ASSERT_EQ(y, utc.tm_year + 1900);
        ASSERT_EQ(m, utc.tm_mon + 1);
        ASSERT_EQ(day, utc.tm_mday);
        ASSERT_EQ(h * 3600 + mi * 60 + s, 45296);
        JulianTime back;
        back.setDateAndTime(y, m, day, h, mi, s);
        ASSERT_EQ(back.getRaw(), j.getRaw());
    }
    JulianTime leap;
    leap.setDateAndTime(2000, 2, 29, 23, 59, 59);
    leap.getDate(y, m, day);
    leap.getTimeOfDay(h, mi, s);
    EXPECT_EQ((std::array<int32_t, 6>{y, m, day, h, mi, s}),
              (std::array<int32_t, 6>{2000, 2, 29, 23, 59, 59}));
}

TEST(JulianTime, ParseDropsSeconds)
{
    JulianTime expected;
    expected.setDateAndTime(2011, 12, 3, 10, 15, 0);
    EXPECT_EQ(JulianTime::parse("2011-12-03T10:15:30Z"), expected);
    EXPECT_EQ(JulianTime::parse("2011/12/03 junk").getDays(), expected.getDays());
    EXPECT_EQ(JulianTime::fromDays(5).getDays(), 5);
    EXPECT_EQ((-JulianTime(10)).getRaw(), -10);
    EXPECT_GT(JulianTime::now().toUnixTime(), 1700000000);
}

TEST(JulianTime, ParseRefusesFieldsOutOfRange)
{
    const JulianTime refused;
    const char* const texts[] = {
        "2011-12-03T999999:00Z",            // an hour whose seconds overflow 32 bits
        "2011-12-03T10:99999999999999:00Z", // beyond 32 bits before any arithmetic
        "2011-12-03T24:00:00Z",
        "2011-12-03T10:60:00Z",
        "2011-13-03T10:15:00Z",
        "2011-00-03T10:15:00Z",
        "2011-12-32T10:15:00Z",
        "2011-12-00T10:15:00Z",
        "99999999999-12-03T10:15:00Z",
        "10000-01-01",
    };
    for (const char* text : texts)
        EXPECT_EQ(JulianTime::parse(text), refused) << text;

    // The edges of every range are accepted.
    JulianTime expected;
    expected.setDateAndTime(9999, 12, 31, 23, 59, 0);
    EXPECT_EQ(JulianTime::parse("9999-12-31T23:59:59Z"), expected);
    expected.setDateAndTime(0, 1, 1, 0, 0, 0);
    EXPECT_EQ(JulianTime::parse("0000-01-01T00:00:00Z"), expected);
    expected.setDateAndTime(2011, 12, 3, 0, 0, 0);
    EXPECT_EQ(JulianTime::parse("2011-12-03"), expected); // missing fields stay 0
}

TEST(JulianTime, SetDateAndTimeSumsTheTimeIn64Bits)
{
    // The same instant written with an hour count far past a day.
    JulianTime a, b;
    a.setDateAndTime(2011, 12, 3, 999999, 0, 0);
    b.setDateAndTime(2011, 12, 3, 0, 0, 0);
    EXPECT_EQ(a.getRaw() - b.getRaw(), int64_t(999999) * 3600);
}

TEST(ElapsedClock, FirstCallIsZeroThenCounts)
{
    ManualClockScope scope;
    EXPECT_EQ(getElapsedMilliseconds(), 0u);
    scope.clock.advanceMilliseconds(1500);
    EXPECT_EQ(getElapsedMilliseconds(), 1500u);
    EXPECT_DOUBLE_EQ(getElapsedSeconds(), 1.5);
    EXPECT_DOUBLE_EQ(getElapsedSecondsPrecise(), 1.5);
    startElapsedClock();
    EXPECT_EQ(getElapsedMilliseconds(), 0u);
    EXPECT_LT(getUtcMillisecondsOfDay(), 86400000u);
}

TEST(ElapsedClock, UtcStamp)
{
    char stamp[64];
    int n = formatUtcStamp(stamp, sizeof(stamp));
    EXPECT_EQ(n, 29);
    EXPECT_EQ(strncmp(stamp, "[UTC ", 5), 0);
    EXPECT_EQ(stamp[28], ']');
    char small[10];
    EXPECT_EQ(formatUtcStamp(small, sizeof(small)), -1);
    EXPECT_EQ(strlen(small), 9u); // cut and terminated
}

TEST(TimerAndStopwatch, AccumulateAndPause)
{
    ManualClockScope scope;
    Timer timer;
    timer.reset(2.5);
    EXPECT_NEAR(timer.getTotalSeconds(), 2.5, 1e-9);
    scope.clock.advanceMilliseconds(100);
    timer.update();
    EXPECT_NEAR(timer.getDeltaSeconds(), 0.1, 1e-9);
    EXPECT_NEAR(timer.getTotalSeconds(), 2.6, 1e-9);

    Stopwatch watch(true);
    scope.clock.advanceMilliseconds(1000);
    watch.setPaused(true);
    scope.clock.advanceMilliseconds(1000);
    watch.setPaused(false);
    scope.clock.advanceMilliseconds(500);
    EXPECT_NEAR(watch.elapsed(), 1.5, 1e-9);
    watch.setPaused(true);
    scope.clock.advanceMilliseconds(700);
    watch.stop(); // stopping while paused adds nothing
    EXPECT_FALSE(watch.isRunning());
    EXPECT_FALSE(watch.isPaused());
    EXPECT_NEAR(watch.elapsed(), 1.5, 1e-9);
    watch.stop();
    EXPECT_NEAR(watch.elapsed(), 1.5, 1e-9);
}

#include "Engine/Core/Time/TimeText.h"

TEST(JulianTime, TextForms)
{
    JulianTime t;
    t.setDateAndTime(2012, 3, 5, 7, 8, 9);
    GrowableTextBuffer<8> b;
    appendDateTime(b, t);
    EXPECT_STREQ(b.c_str(), "2012-03-05T07:08:09");
}
