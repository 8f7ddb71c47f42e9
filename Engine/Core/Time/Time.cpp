// Calendar time, the elapsed clock, timers and stopwatches.
#include "Engine/Core/Time/Time.h"

#include "Engine/Core/Text/TextUtil.h"
#include "Platform/System/Calendar.h"
#include "Platform/System/System.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace km
{

namespace
{

std::atomic<int64_t> s_frequency{0};

struct ElapsedClock
{
    std::atomic<bool> initialised{false};
    std::atomic<int64_t> start{0};
} s_elapsed;

void initElapsedClock()
{
    s_elapsed.start.store(readPerformanceCounter());
    readPerformanceFrequency();
    s_elapsed.initialised.store(true);
}

bool utcNow(Platform::SystemTime& out)
{
    uint64_t fileTime = Platform::systemTimeAsFileTime();
    Platform::FileTime ft{static_cast<uint32_t>(fileTime), static_cast<uint32_t>(fileTime >> 32)};
    return Platform::fileTimeToSystemTime(ft, out);
}

} // namespace

int64_t readPerformanceFrequency()
{
    int64_t f = s_frequency.load(std::memory_order_relaxed);
    if (f == 0)
    {
        f = Platform::performanceFrequency();
        s_frequency.store(f, std::memory_order_relaxed);
    }
    return f;
}

int64_t JulianTime::dayNumber(int32_t year, int32_t month, int32_t day)
{
    int64_t y = year, m = month, d = day;
    int64_t a = y + 4800 + (m - 14) / 12;
    return (1461 * a) / 4 + (367 * ((m - 14) % 12 + 12)) / 12 - (3 * ((a + 100) / 100)) / 4 + d -
           32075;
}

JulianTime JulianTime::now()
{
    return fromUnixTime(Platform::currentTimeSeconds());
}

void JulianTime::setDateAndTime(int32_t year, int32_t month, int32_t day, int32_t hour,
                                int32_t minute, int32_t second)
{
    // In 64 bits: the fields may come from outside text.
    const int64_t timePart = int64_t(hour) * 3600 + int64_t(minute) * 60 + int64_t(second);
    m_value = dayNumber(year, month, day) * kSecondsPerDay + timePart;
}

void JulianTime::getDate(int32_t& year, int32_t& month, int32_t& day) const
{
    int64_t n = m_value / kSecondsPerDay;
    int64_t l = n + 68569;
    int64_t k = (4 * l) / 146097;
    l = l - (146097 * k + 3) / 4;
    int64_t i = (4000 * (l + 1)) / 1461001;
    l = l - (1461 * i) / 4 + 31;
    int64_t j = (80 * l) / 2447;
    day = static_cast<int32_t>(l - (2447 * j) / 80);
    int64_t q = j / 11;
    month = static_cast<int32_t>(j + 2 - 12 * q);
    year = static_cast<int32_t>(100 * (k - 49) + i + q);
}

void JulianTime::getTimeOfDay(int32_t& hour, int32_t& minute, int32_t& second) const
{
    int64_t s = m_value % kSecondsPerDay;
    hour = static_cast<int32_t>(s / 3600);
    minute = static_cast<int32_t>((s - 3600 * hour) / 60);
    second = static_cast<int32_t>(s - 3600 * hour - 60 * minute);
}

JulianTime JulianTime::toLocal() const
{
    int64_t now = Platform::currentTimeSeconds();
    std::tm utc{};
    if (!Platform::timeToUtc(now, utc))
        return *this;
    // The local-time reading of the UTC fields lies as far from now as local time is from UTC.
    int64_t asLocal = static_cast<int64_t>(std::mktime(&utc));
    return JulianTime(m_value + (now - asLocal));
}

JulianTime JulianTime::parse(const char* text)
{
    JulianTime result;
    if (!text)
        return result;
    char copy[128];
    copyBounded(copy, text, sizeof(copy));
    char* fields[6];
    uint32_t n = splitInPlace(fields, 6, copy, "-/:TZ", 0);
    // Year, month, day, hour and minute; a field that is there must lie in its range.
    static const long kLow[5] = {0, 1, 1, 0, 0};
    static const long kHigh[5] = {9999, 12, 31, 23, 59};
    int32_t values[5] = {0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < n && i < 5; ++i)
    {
        const long value = strtol(fields[i], nullptr, 10);
        if (value < kLow[i] || value > kHigh[i])
            return JulianTime();
        values[i] = static_cast<int32_t>(value);
    }
    result.setDateAndTime(values[0], values[1], values[2], values[3], values[4], 0);
    return result;
}

uint32_t getElapsedMilliseconds()
{
    if (!s_elapsed.initialised.load())
    {
        initElapsedClock();
        return 0;
    }
    uint64_t ticks = static_cast<uint64_t>(readPerformanceCounter() - s_elapsed.start.load());
    return static_cast<uint32_t>(ticks * 1000 / static_cast<uint64_t>(readPerformanceFrequency()));
}

double getElapsedSeconds()
{
    return getElapsedMilliseconds() / 1000.0;
}

double getElapsedSecondsPrecise()
{
    if (!s_elapsed.initialised.load())
    {
        initElapsedClock();
        return 0.0;
    }
    return double(readPerformanceCounter() - s_elapsed.start.load()) /
           double(readPerformanceFrequency());
}

void startElapsedClock()
{
    initElapsedClock();
}

uint32_t getUtcMillisecondsOfDay()
{
    Platform::SystemTime t{};
    if (!utcNow(t))
        return 0;
    return (uint32_t(t.hour) * 3600 + uint32_t(t.minute) * 60 + t.second) * 1000 + t.milliseconds;
}

int formatUtcStamp(char* buffer, size_t size)
{
    Platform::SystemTime t{};
    utcNow(t);
    if (!buffer || size == 0)
        return -1;
    int n = snprintf(buffer, size, "[UTC %02hu/%02hu/%hu %02hu:%02hu:%02hu.%03hu]", t.month, t.day,
                     t.year, t.hour, t.minute, t.second, t.milliseconds);
    return n < 0 || static_cast<size_t>(n) >= size ? -1 : n;
}

Timer::Timer()
    : m_last(0), m_accumulated(0), m_deltaSeconds(0), m_totalSeconds(0),
      m_secondsPerTick(1.0 / double(readPerformanceFrequency()))
{
    reset(0.0);
}

int64_t Timer::update()
{
    int64_t counter = readPerformanceCounter();
    int64_t delta = counter - m_last;
    m_accumulated += delta;
    m_last = counter;
    m_deltaSeconds = double(delta) * m_secondsPerTick;
    m_totalSeconds = double(m_accumulated) * m_secondsPerTick;
    return counter;
}

void Timer::reset(double seconds)
{
    m_last = readPerformanceCounter();
    m_accumulated = static_cast<int64_t>(seconds / m_secondsPerTick);
    update();
}

Stopwatch::Stopwatch(bool startNow)
{
    if (startNow)
        start();
}

void Stopwatch::accumulate()
{
    int64_t counter = readPerformanceCounter();
    m_accumulated += counter - m_start;
    m_start = counter;
}

void Stopwatch::start()
{
    m_flags |= kRunning;
    m_accumulated = 0;
    m_start = readPerformanceCounter();
}

void Stopwatch::stop()
{
    if (!isRunning())
        return;
    m_flags &= ~kRunning;
    if (!isPaused())
        accumulate();
    m_flags &= ~kPaused;
}

void Stopwatch::setPaused(bool paused)
{
    if (isPaused() == paused)
        return;
    if (paused)
    {
        accumulate();
        m_flags |= kPaused;
    }
    else
    {
        m_start = readPerformanceCounter();
        m_flags &= ~kPaused;
    }
}

double Stopwatch::elapsed()
{
    if (isRunning() && !isPaused())
        accumulate();
    return double(m_accumulated) / double(readPerformanceFrequency());
}

} // namespace km
