// The engine's time: JulianTime (whole seconds on a Julian-day scale, value = day number x 86400
// + seconds since midnight, with Fliegel-Van Flandern day arithmetic), a process-wide elapsed
// clock, the accumulating Timer under the frame timers, and Stopwatch with pause. Fine timing
// reads the performance counter and its frequency.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

// Ticks per second of the performance counter; read once and kept.
int64_t readPerformanceFrequency();

class JulianTime
{
public:
    static constexpr int64_t kSecondsPerDay = 86400;
    static constexpr int64_t kUnixEpoch = 2440588ll * kSecondsPerDay; // 1970-01-01
    static constexpr int64_t kDefault = 1721426ll * kSecondsPerDay;   // 0001-01-01

    JulianTime() : m_value(kDefault) {}
    explicit JulianTime(int64_t raw) : m_value(raw) {}

    int64_t getRaw() const { return m_value; }
    static JulianTime now();
    static JulianTime fromUnixTime(int64_t seconds) { return JulianTime(seconds + kUnixEpoch); }
    int64_t toUnixTime() const { return m_value - kUnixEpoch; }

    void setDateAndTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                        int32_t second);
    void getDate(int32_t& year, int32_t& month, int32_t& day) const;
    void getTimeOfDay(int32_t& hour, int32_t& minute, int32_t& second) const;
    // This time moved by the current difference between local time and UTC.
    JulianTime toLocal() const;
    int64_t getDays() const { return m_value / kSecondsPerDay; }
    static JulianTime fromDays(int64_t days) { return JulianTime(days * kSecondsPerDay); }
    JulianTime operator-() const { return JulianTime(-m_value); }
    bool operator==(const JulianTime& other) const { return m_value == other.m_value; }

    // Reads "2011-12-03T10:15:30Z" (separators "-", "/", ":", "T", "Z"); the seconds are not
    // used. Answers the default time for text that has no date, and for text with a field out
    // of its range (year 0-9999, month 1-12, day 1-31, hour 0-23, minute 0-59).
    static JulianTime parse(const char* text);

    static int64_t dayNumber(int32_t year, int32_t month, int32_t day);

private:
    int64_t m_value;
};

// Milliseconds since the first call (which answers 0), wrapping after about 49.7 days.
uint32_t getElapsedMilliseconds();
double getElapsedSeconds();
double getElapsedSecondsPrecise();
void startElapsedClock();
uint32_t getUtcMillisecondsOfDay();
// "[UTC MM/DD/YYYY hh:mm:ss.mmm]"; a buffer too short for it gets the cut text, terminated.
int formatUtcStamp(char* buffer, size_t size);

class Timer
{
public:
    Timer();
    int64_t update();
    void reset(double seconds);
    double getDeltaSeconds() const { return m_deltaSeconds; }
    double getTotalSeconds() const { return m_totalSeconds; }

private:
    int64_t m_last;
    int64_t m_accumulated;
    double m_deltaSeconds;
    double m_totalSeconds;
    double m_secondsPerTick;
};

class Stopwatch
{
public:
    explicit Stopwatch(bool startNow = false);
    void start();
    void stop();
    void setPaused(bool paused);
    double elapsed();
    bool isRunning() const { return (m_flags & kRunning) != 0; }
    bool isPaused() const { return (m_flags & kPaused) != 0; }

private:
    static constexpr uint32_t kRunning = 1;
    static constexpr uint32_t kPaused = 2;
    void accumulate();

    int64_t m_start = 0;
    int64_t m_accumulated = 0;
    uint32_t m_flags = 0;
};

} // namespace km
