// Timing calibration and the counter stopwatches. Each counter's calibration lives in one
// function-local constant, built on first use (thread-safe), so a process pays only for the
// counter it uses and nothing at start-up.
#include "External/Qv/StdC/Stopwatch.h"

#include "External/Qv/StdC/TimeStamp.h"
#include "Platform/System/System.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define QV_HAVE_TSC 1
#endif

namespace Qv::Support
{
namespace
{

struct CounterTiming
{
    uint64_t frequency;
    float factors[5]; // units 2-6: nanoseconds, microseconds, milliseconds, seconds, minutes
    uint64_t readOverhead;
};

constexpr float kElapsedRounding = 0.49999f;

uint64_t ReadPerformanceCounter()
{
    return uint64_t(Platform::performanceCounter());
}

void ComputeFactors(CounterTiming& t)
{
    const float f = float(t.frequency);
    t.factors[0] = 1000000000.0f / f;
    t.factors[1] = 1000000.0f / f;
    t.factors[2] = 1000.0f / f;
    t.factors[3] = 1.0f / f;
    t.factors[4] = (1.0f / 60.0f) / f;
}

template <typename Read> uint64_t MeasureOverhead(Read read)
{
    uint64_t best = ~uint64_t(0);
    for (int i = 0; i < 8; ++i)
    {
        const uint64_t a = read();
        const uint64_t b = read();
        const uint64_t d = b - a;
        if (d < best)
            best = d;
    }
    return best;
}

CounterTiming MakePerformanceTiming()
{
    CounterTiming t{};
    const int64_t f = Platform::performanceFrequency();
    t.frequency = f > 1 ? uint64_t(f) : 1;
    ComputeFactors(t);
    t.readOverhead = MeasureOverhead(ReadPerformanceCounter);
    return t;
}

const CounterTiming& PerformanceTiming()
{
    static const CounterTiming s_timing = MakePerformanceTiming();
    return s_timing;
}

// The time-stamp frequency from the processor when it states it: an invariant counter whose
// rate leaf 0x15 gives exactly (crystal clock times a ratio). 0 when not available.
uint64_t InvariantTimeStampFrequency()
{
#ifdef QV_HAVE_TSC
    unsigned a, b, c, d;
    if (unsigned(__get_cpuid_max(0x80000000u, nullptr)) < 0x80000007u)
        return 0;
    __cpuid(0x80000007u, a, b, c, d);
    if (!(d & (1u << 8)))
        return 0;
    if (unsigned(__get_cpuid_max(0, nullptr)) < 0x15u)
        return 0;
    __cpuid(0x15, a, b, c, d);
    if (a == 0 || b == 0 || c == 0)
        return 0;
    return uint64_t(c) * b / a;
#else
    return 0;
#endif
}

CounterTiming MakeCpuTiming()
{
    const uint64_t perfFrequency = PerformanceTiming().frequency;
    CounterTiming t{};

    // Equal rates: the two counters read (nearly) the same.
    for (int attempt = 0; attempt < 5 && !t.frequency; ++attempt)
    {
        const uint64_t p = ReadPerformanceCounter();
        const uint64_t c = ReadTimeStampCounter();
        if (p == 0)
            continue;
        const double ratio = double(c) / double(p);
        if (ratio > 0.98 && ratio < 1.02)
            t.frequency = perfFrequency;
    }
    if (!t.frequency)
        t.frequency = InvariantTimeStampFrequency();
    if (!t.frequency)
    {
        // Measure over at least a quarter second of performance-counter time. A clock that
        // does not move (a test's manual clock) gives up after two seconds of sleeping and
        // takes the equal-rate answer.
        const uint64_t p0 = ReadPerformanceCounter();
        const uint64_t c0 = ReadTimeStampCounter();
        uint64_t p1 = p0;
        uint64_t c1 = c0;
        for (int i = 0; i < 40 && p1 - p0 < perfFrequency / 4; ++i)
        {
            Platform::sleep(50, true);
            p1 = ReadPerformanceCounter();
            c1 = ReadTimeStampCounter();
        }
        const double seconds = double(p1 - p0) / double(perfFrequency);
        t.frequency = seconds > 0 ? uint64_t(double(c1 - c0) / seconds) : perfFrequency;
        if (t.frequency < 1)
            t.frequency = 1;
    }
    ComputeFactors(t);
    t.readOverhead = MeasureOverhead(ReadTimeStampCounter);
    return t;
}

const CounterTiming& CpuTiming()
{
    static const CounterTiming s_timing = MakeCpuTiming();
    return s_timing;
}

float UnitFactor(const CounterTiming& t, int32_t units)
{
    return units >= StopwatchUnits_Nanoseconds && units <= StopwatchUnits_Minutes
               ? t.factors[units - StopwatchUnits_Nanoseconds]
               : 1.0f;
}

// Counts to add for a period of d counts: d less the read overhead, at least 1.
uint64_t Period(uint64_t d, uint64_t overhead)
{
    return d > overhead ? d - overhead : 1;
}

// A count from a double: negative and not-a-number give 0, too large the largest count.
uint64_t ToCount(double counts)
{
    if (!(counts > 0))
        return 0;
    return counts < 18446744073709551615.0 ? uint64_t(counts) : ~uint64_t(0);
}

} // namespace

uint64_t ReadTimeStampCounter()
{
#ifdef QV_HAVE_TSC
    return __rdtsc();
#else
    return ReadPerformanceCounter();
#endif
}

void CalibrateTiming()
{
    (void)PerformanceTiming();
    (void)CpuTiming();
}

uint64_t GetStopwatchFrequency()
{
    return PerformanceTiming().frequency;
}
uint64_t GetCpuFrequency()
{
    return CpuTiming().frequency;
}
float GetUnitsPerStopwatchCount(int32_t units)
{
    return UnitFactor(PerformanceTiming(), units);
}
float GetUnitsPerCpuCount(int32_t units)
{
    return UnitFactor(CpuTiming(), units);
}
uint64_t GetStopwatchReadOverhead()
{
    return PerformanceTiming().readOverhead;
}
uint64_t GetCpuReadOverhead()
{
    return CpuTiming().readOverhead;
}

// ---- CounterStopwatch ------------------------------------------------------------------------

CounterStopwatch::CounterStopwatch(int32_t units, bool startNow)
{
    SetUnits(units);
    if (startNow)
        Start();
}

void CounterStopwatch::SetUnits(int32_t units)
{
    m_units = units;
    if (units == StopwatchUnits_CpuCycles)
    {
        const uint64_t perf = PerformanceTiming().frequency;
        const uint64_t cpu = CpuTiming().frequency;
        m_factor = perf == cpu ? 1.0f : float(double(perf) / double(cpu));
    }
    else
    {
        m_factor = UnitFactor(PerformanceTiming(), units);
    }
}

uint64_t CounterStopwatch::ReadCounter() const
{
    return m_units == StopwatchUnits_CpuCycles ? ReadTimeStampCounter() : ReadPerformanceCounter();
}

void CounterStopwatch::Start()
{
    m_startCount = ReadCounter();
}

uint64_t CounterStopwatch::ElapsedCounts() const
{
    if (!m_startCount)
        return m_elapsedCounts;
    const uint64_t overhead = m_units == StopwatchUnits_CpuCycles
                                  ? CpuTiming().readOverhead
                                  : PerformanceTiming().readOverhead;
    return m_elapsedCounts + Period(ReadCounter() - m_startCount, overhead);
}

void CounterStopwatch::Stop()
{
    if (!m_startCount)
        return;
    m_elapsedCounts = ElapsedCounts();
    m_startCount = 0;
}

void CounterStopwatch::Reset()
{
    m_startCount = 0;
    m_elapsedCounts = 0;
}

uint64_t CounterStopwatch::GetElapsedTime() const
{
    return ToCount(double(ElapsedCounts()) * double(m_factor) + double(kElapsedRounding));
}

float CounterStopwatch::GetElapsedTimeFloat() const
{
    return float(double(ElapsedCounts()) * double(m_factor));
}

void CounterStopwatch::SetElapsedTime(uint64_t value)
{
    m_elapsedCounts = ToCount(double(value) / double(m_factor) + double(kElapsedRounding));
}

void CounterStopwatch::SetElapsedTimeFloat(float value)
{
    m_elapsedCounts = ToCount(double(value) / double(m_factor));
}

// ---- CounterLimitStopwatch -------------------------------------------------------------------

void CounterLimitStopwatch::SetTimeLimit(uint32_t limit, bool startNow)
{
    m_endCount = ReadPerformanceCounter() + ToCount(double(limit) / double(m_factor));
    if (startNow && !IsRunning())
        Start();
}

float CounterLimitStopwatch::GetTimeRemaining() const
{
    const int64_t left = int64_t(m_endCount - ReadPerformanceCounter());
    return float(double(left) * double(m_factor));
}

} // namespace Qv::Support
