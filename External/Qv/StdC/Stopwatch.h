// Stopwatches over the performance counter and the processor's time-stamp counter.
//
// Timing calibration (counter frequencies, unit factors, read overheads) happens once per
// process and lazily: the performance-counter values on the first timing call, the
// time-stamp frequency on the first use of the time-stamp counter (from the processor's
// invariant-counter information when it gives one, else measured over a quarter second). It
// never changes process or thread priorities. After calibration the values are only read.
//
// Units: 0 performance-counter counts, 1 time-stamp counts (scaled to performance counts),
// 2 nanoseconds, 3 microseconds, 4 milliseconds, 5 seconds, 6 minutes; any other code reports
// raw counts (factor 1).
//
// Entry points: CounterStopwatch, CounterLimitStopwatch, CalibrateTiming and the frequency and
// unit-factor queries. Calibration is lazy and per counter: the performance counter on first use,
// the time-stamp counter only when a caller uses it (processor information when available, else a
// quarter-second measurement); priorities are never changed.
#pragma once

#include <cstdint>

namespace Qv::Support
{

enum StopwatchUnits : int32_t
{
    StopwatchUnits_Counts = 0,
    StopwatchUnits_CpuCycles = 1,
    StopwatchUnits_Nanoseconds = 2,
    StopwatchUnits_Microseconds = 3,
    StopwatchUnits_Milliseconds = 4,
    StopwatchUnits_Seconds = 5,
    StopwatchUnits_Minutes = 6,
};

// Calibrates everything now (including the time-stamp frequency); does nothing once done.
void CalibrateTiming();
uint64_t GetStopwatchFrequency(); // performance-counter counts per second
uint64_t GetCpuFrequency();       // time-stamp counts per second
// Factor turning a count into units 2-6; 1.0 for any other code.
float GetUnitsPerStopwatchCount(int32_t units);
float GetUnitsPerCpuCount(int32_t units);
// Smallest difference of two reads in a row of each counter.
uint64_t GetStopwatchReadOverhead();
uint64_t GetCpuReadOverhead();

class CounterStopwatch
{
public:
    explicit CounterStopwatch(int32_t units = StopwatchUnits_Counts, bool startNow = false);

    void SetUnits(int32_t units);
    int32_t GetUnits() const { return m_units; }
    void Start();
    // Adds the running period less the counter's read overhead (at least 1 count).
    void Stop();
    void Reset();
    bool IsRunning() const { return m_startCount != 0; }

    // Elapsed counts (the running period included) times the factor, rounded.
    uint64_t GetElapsedTime() const;
    float GetElapsedTimeFloat() const;
    // Sets the elapsed counts from a time in the stopwatch's units.
    void SetElapsedTime(uint64_t value);
    void SetElapsedTimeFloat(float value);

protected:
    uint64_t ReadCounter() const;
    uint64_t ElapsedCounts() const;

    uint64_t m_startCount = 0; // 0 when not running
    uint64_t m_elapsedCounts = 0;
    int32_t m_units = StopwatchUnits_Counts;
    float m_factor = 1.0f;
};

class CounterLimitStopwatch : public CounterStopwatch
{
public:
    explicit CounterLimitStopwatch(int32_t units = StopwatchUnits_Counts, bool startNow = false)
        : CounterStopwatch(units, startNow)
    {
    }

    // The limit is in the stopwatch's units, from now; starts when asked and not running.
    void SetTimeLimit(uint32_t limit, bool startNow);
    // Time left in units; negative once the limit has passed.
    float GetTimeRemaining() const;

private:
    uint64_t m_endCount = 0; // a performance-counter value
};

} // namespace Qv::Support
