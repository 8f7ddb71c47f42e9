// Unit stopwatches: stopwatches that count performance-counter ticks, or processor time-stamp
// cycles in the cycle unit, and report elapsed time in a chosen unit, plus a variant with a
// deadline. They share the support library's one timing calibration (Stopwatch.h): lazy, once
// per process, never touching priorities. Unlike CounterStopwatch, the cycle unit reports raw
// cycles (factor 1), the caller-defined unit takes any factor, and a unit code that is not known
// keeps the factor that was set before.
//
// Units: 0 ticks, 1 cycles (time-stamp counter), 2 nanoseconds, 3 microseconds, 4 milliseconds,
// 5 seconds, 6 minutes, 1000 caller-defined (factor 1 until set). Not thread-safe: one thread
// uses a stopwatch at a time.
//
// Entry points: UnitStopwatch (virtual destructor; units 0 ticks, 1 raw cycles, 2-6 nanoseconds to
// minutes, 1000 caller-defined through SetUnitsPerTickInverse; unknown codes keep the factor),
// UnitLimitStopwatch (SetTimeLimit, IsExpired, GetRemaining, rounded to whole units),
// EnsureTimingCalibrated, GetCounterFrequency, GetCycleFrequency, GetCyclesPerTick, ReadCounter,
// UnitsToTicksFactor, UnitsToCyclesFactor. They use the one lazy calibration of Stopwatch.cpp
// (nothing at start-up, priorities never changed); each clock's period subtracts that clock's own
// read overhead.
#pragma once

#include "External/Qv/StdC/Stopwatch.h"

#include <cstdint>

namespace Qv::Support
{

constexpr int32_t StopwatchUnits_CallerDefined = 1000;

// Calibrates the counters now unless done (it never needs to be called: every query calibrates
// what it needs on first use).
void EnsureTimingCalibrated();
uint64_t GetCounterFrequency(); // performance-counter ticks per second
uint64_t GetCycleFrequency();   // time-stamp cycles per second
uint64_t GetCyclesPerTick();    // cycle frequency / counter frequency, rounded down
uint64_t ReadCounter();         // the performance counter now
// Ticks (or cycles) per unit for units 2-6; 1 for any other unit.
float UnitsToTicksFactor(int32_t units);
float UnitsToCyclesFactor(int32_t units);

class UnitStopwatch
{
public:
    explicit UnitStopwatch(int32_t units = StopwatchUnits_Counts, bool startNow = false);
    virtual ~UnitStopwatch() = default;

    void SetUnits(int32_t units);
    int32_t GetUnits() const { return m_units; }
    // For the caller-defined unit: the factor becomes 1 / ticksPerUnit.
    void SetUnitsPerTickInverse(float ticksPerUnit);
    float GetFactor() const { return m_factor; }

    void Start(); // (re)starts from now
    // Adds the running period less the clock's read overhead (at least 1 tick).
    void Stop();
    bool IsRunning() const { return m_start != 0; }

    // Elapsed ticks (the running period included) times the factor, rounded.
    uint64_t GetElapsed() const;
    float GetElapsedFloat() const;
    // Sets the elapsed ticks from a time in the stopwatch's units.
    void SetElapsed(uint64_t units);
    void SetElapsedFloat(float units);

protected:
    uint64_t ReadClock() const;
    uint64_t ElapsedTicks() const;

    int32_t m_units = StopwatchUnits_Counts;
    uint64_t m_start = 0; // a reading of the unit's clock; 0 when not running
    uint64_t m_elapsed = 0;
    float m_factor = 1.0f; // units per tick
};

class UnitLimitStopwatch : public UnitStopwatch
{
public:
    explicit UnitLimitStopwatch(int32_t units = StopwatchUnits_Counts, bool startNow = false)
        : UnitStopwatch(units, startNow)
    {
    }

    // The deadline is limit units (of this stopwatch) from now, on the performance counter;
    // with startNow the stopwatch (re)starts as well.
    void SetTimeLimit(uint32_t limit, bool startNow);
    bool HasTimeLimit() const { return m_hasDeadline; }
    // True once the counter has passed the deadline; false without one.
    bool IsExpired() const;
    // Units left until the deadline, rounded; negative once passed; INT64_MAX without one.
    int64_t GetRemaining() const;

private:
    uint64_t m_deadline = 0; // a performance-counter value
    bool m_hasDeadline = false;
};

} // namespace Qv::Support
