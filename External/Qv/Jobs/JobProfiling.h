// Profiling and diagnostics of the job scheduler: per-job timing records handed to callbacks in
// batches of at most 32 in creation order, the process-wide long-wait callback consulted by waits
// and submissions that take too long, the text output hook, and the library's clock functions.
//
// Times are performance-counter ticks (Platform::performanceCounter) and each record satisfies
// creation < start < end.
//
// Entry points: JobProfileRecord, profiling callbacks, SetLongWaitCallback, SetTextOutput,
// CurrentProcessorNumber, clock functions and TscClock.
#pragma once

#include "External/Qv/Jobs/JobScheduler.h"

#include <cstdint>

namespace Qv
{
namespace Jobs
{

struct JobProfileRecord
{
    int64_t m_creationTime;
    int64_t m_startTime;
    int64_t m_endTime;
    uint32_t m_jobGeneration;
    uintptr_t m_jobIdentity;        // the job record's address
    uint32_t m_releasingGeneration; // of the job whose completion released this one last
    uintptr_t m_releasingIdentity;
    void* m_thread;      // the thread library's handle of the executing thread
    uint32_t m_reserved; // 0
    JobDeclaration m_declaration;
    int32_t m_processor; // -1 when the system cannot tell
    uint64_t m_link;     // used while the record waits to be handed out
};

constexpr int32_t kProfileBatchSize = 32;

// Answers true to keep waiting, false to give up.
using LongWaitCallback = bool (*)();
void SetLongWaitCallback(LongWaitCallback callback);
LongWaitCallback GetLongWaitCallback();

using TextOutputFunction = void (*)(const char* text);
// Null restores the default (standard output, flushed).
void SetTextOutput(TextOutputFunction output);
TextOutputFunction GetTextOutput();

constexpr const char* kAffinityWarningText =
    "[WARNING]: JobManager running jobs with affinity more relaxed than the thread's target "
    "affinity.\n";

int32_t CurrentProcessorNumber();

float TicksToSeconds(int64_t ticks);
int64_t GetPerformanceFrequency();
int64_t GetPerformanceCounter();
uint64_t ReadTimeStampCounter();
double TickDifferenceToSeconds(int64_t start, int64_t end);

// A clock in performance-counter units derived from the time-stamp counter, recalibrated about
// once a millisecond; it never goes backwards. Not thread-safe.
class TscClock
{
public:
    TscClock();
    uint64_t Now();
    uint64_t ToCounterTicks(uint64_t timeStamp) const;

    // Test hooks: the readings used by Now (defaults: the real counters).
    using Reader = uint64_t (*)();
    void SetReaders(Reader timeStamp, Reader counter);

private:
    uint64_t m_interval = 10000;
    uint64_t m_ticksPerMs = 0;
    uint64_t m_last = 0;
    uint64_t m_tscBase = 0;
    uint64_t m_counterBase = 0;
    uint64_t m_ratioNumerator = 1;
    uint64_t m_ratioDenominator = 1;
    Reader m_readTsc = nullptr;
    Reader m_readCounter = nullptr;
};

} // namespace Jobs
} // namespace Qv
