// Unit stopwatches over the shared timing calibration of Stopwatch.cpp. Readings of 0 mean "not
// running", so a start is stored as read; a period adds its ticks less the clock's read
// overhead, and at least 1, so that a stop right after a start counts one tick.
#include "External/Qv/StdC/UnitStopwatch.h"

#include "External/Qv/StdC/TimeStamp.h"
#include "Platform/System/System.h"

#include <cmath>

namespace Qv::Support
{
namespace
{

constexpr double kElapsedRounding = double(0.49999f);

// A tick count from a double: negative and not-a-number give 0, too large the largest count.
uint64_t ToTicks(double ticks)
{
    if (!(ticks > 0))
        return 0;
    return ticks < 18446744073709551615.0 ? uint64_t(ticks) : ~uint64_t(0);
}

int64_t ToSigned(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return INT64_MAX;
    if (value <= -9223372036854775808.0)
        return INT64_MIN;
    return int64_t(value);
}

bool IsTimeUnit(int32_t units)
{
    return units >= StopwatchUnits_Nanoseconds && units <= StopwatchUnits_Minutes;
}

} // namespace

void EnsureTimingCalibrated()
{
    CalibrateTiming();
}

uint64_t GetCounterFrequency()
{
    return GetStopwatchFrequency();
}

uint64_t GetCycleFrequency()
{
    return GetCpuFrequency();
}

uint64_t GetCyclesPerTick()
{
    return GetCpuFrequency() / GetStopwatchFrequency();
}

uint64_t ReadCounter()
{
    return uint64_t(Platform::performanceCounter());
}

float UnitsToTicksFactor(int32_t units)
{
    return IsTimeUnit(units) ? 1.0f / GetUnitsPerStopwatchCount(units) : 1.0f;
}

float UnitsToCyclesFactor(int32_t units)
{
    return IsTimeUnit(units) ? 1.0f / GetUnitsPerCpuCount(units) : 1.0f;
}

// ---- UnitStopwatch ---------------------------------------------------------------------------

UnitStopwatch::UnitStopwatch(int32_t units, bool startNow)
{
    SetUnits(units);
    if (startNow)
        Start();
}

void UnitStopwatch::SetUnits(int32_t units)
{
    m_units = units;
    if (units == StopwatchUnits_Counts || units == StopwatchUnits_CpuCycles ||
        units == StopwatchUnits_CallerDefined)
        m_factor = 1.0f;
    else if (IsTimeUnit(units))
        m_factor = GetUnitsPerStopwatchCount(units);
}

void UnitStopwatch::SetUnitsPerTickInverse(float ticksPerUnit)
{
    m_factor = 1.0f / ticksPerUnit;
}

uint64_t UnitStopwatch::ReadClock() const
{
    return m_units == StopwatchUnits_CpuCycles ? ReadTimeStampCounter() : ReadCounter();
}

void UnitStopwatch::Start()
{
    // Calibrate before reading so that a first calibration does not fall inside the period.
    (void)(m_units == StopwatchUnits_CpuCycles ? GetCpuReadOverhead() : GetStopwatchReadOverhead());
    m_start = ReadClock();
}

uint64_t UnitStopwatch::ElapsedTicks() const
{
    if (!m_start)
        return m_elapsed;
    const uint64_t now = ReadClock();
    const uint64_t overhead =
        m_units == StopwatchUnits_CpuCycles ? GetCpuReadOverhead() : GetStopwatchReadOverhead();
    const uint64_t delta = now - m_start;
    return m_elapsed + (delta > overhead ? delta - overhead : 1);
}

void UnitStopwatch::Stop()
{
    if (!m_start)
        return;
    m_elapsed = ElapsedTicks();
    m_start = 0;
}

uint64_t UnitStopwatch::GetElapsed() const
{
    return ToTicks(double(ElapsedTicks()) * double(m_factor) + kElapsedRounding);
}

float UnitStopwatch::GetElapsedFloat() const
{
    return float(double(ElapsedTicks()) * double(m_factor));
}

void UnitStopwatch::SetElapsed(uint64_t units)
{
    m_elapsed = ToTicks(double(units) / double(m_factor) + kElapsedRounding);
}

void UnitStopwatch::SetElapsedFloat(float units)
{
    m_elapsed = ToTicks(double(units) / double(m_factor));
}

// ---- UnitLimitStopwatch ----------------------------------------------------------------------

void UnitLimitStopwatch::SetTimeLimit(uint32_t limit, bool startNow)
{
    (void)GetStopwatchReadOverhead();
    m_deadline = ReadCounter() + ToTicks(double(float(limit)) / double(m_factor));
    m_hasDeadline = true;
    if (startNow)
        Start();
}

bool UnitLimitStopwatch::IsExpired() const
{
    return m_hasDeadline && ReadCounter() > m_deadline;
}

int64_t UnitLimitStopwatch::GetRemaining() const
{
    if (!m_hasDeadline)
        return INT64_MAX;
    // Rounded to the nearest unit: the factor is a float, and a product just under a whole
    // number must not lose that unit.
    const int64_t left = int64_t(m_deadline - ReadCounter());
    return ToSigned(std::round(double(left) * double(m_factor)));
}

} // namespace Qv::Support
