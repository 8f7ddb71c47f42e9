// The engine's one job scheduler: its start-up and teardown, and the engine's own job
// functions (waiting while helping, group jobs).
//
// Start-up sizes the workers from the processor count and the "Core" settings, names them
// "Job%d[%s%s]" and enters each in the engine thread registry exactly once: every worker is held
// inside its own registration job until all workers exist, so each registration job can only be
// taken by the worker just created. Between start-up and teardown g_jobScheduler is stable and
// may be read by any thread without a lock.
//
// Entry points:
// - startJobScheduler(singleWorker): installs a CoreAllocatorAdapter over the default heap as the
//   job library's allocator and a long-wait callback that never gives up, initialises the scheduler
//   (priority queue of 1,024, no profiling, no affinity warnings) and starts the workers: n =
//   processors (capped by "MaxJobThreadCount", overridden by "JobProcessorCount" > 0, at least 2
//   then), workers 1..n-1 named "Job%d[%s%s]" (Job1[0+1] mask 3 ... Job5[0+5] mask 33, then Job6[0]
//   mask 1 ...), or one worker "Job0[0]" in single-worker mode. Each worker enters the engine
//   thread registry once, under its name, from its own registration job.
// - stopJobScheduler, waitForJob (always helps), waitForJobDefault (mask 1), scheduleGroupJob,
//   allocateSchedulerMemory/freeSchedulerMemory.
// - setJobProcessorCountOverride (tests ask for 4 or 12 processors), computeJobWorkerLimit,
//   formatJobWorkerName, jobWorkerAffinityMask.
#pragma once

#include "External/Qv/Jobs/JobScheduler.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace km
{

// The engine's scheduler; null before start-up and after teardown.
extern Qv::Jobs::JobScheduler* g_jobScheduler;
// Set while start-up creates workers; set by a worker once it is in the thread registry.
extern std::atomic<uint8_t> g_startingWorkers;
extern std::atomic<uint8_t> g_workerRegistered;

constexpr size_t kJobWorkerNameSize = 32;

// Creates, initialises and populates the scheduler; singleWorker starts one worker "Job0[0]".
void startJobScheduler(uint8_t singleWorker);
// Drains and stops the scheduler, frees it and clears g_jobScheduler.
void stopJobScheduler();

// Returns at once when the handle is done; otherwise runs ready jobs meeting affinityMask on
// this thread (yielding between them) until it is. Always helps, whatever the scheduler's
// help-while-waiting setting.
void waitForJob(const Qv::Jobs::JobInstanceHandle& handle, int32_t affinityMask);
// waitForJob with mask 1, the bit every worker serves.
void waitForJobDefault(const Qv::Jobs::JobInstanceHandle& handle);

// A job (name or "groupJob", no entry) that completes right after the last of count handles;
// count 0 gives the empty handle. The result is also written to out when out is not null.
Qv::Jobs::JobInstanceHandle scheduleGroupJob(Qv::Jobs::JobInstanceHandle* out, int32_t count,
                                             const Qv::Jobs::JobInstanceHandle* handles,
                                             int32_t affinityMask, const char* name);

// Scheduler memory through the job library's global allocator ("Qv::Jobs::JobScheduler",
// 16-byte aligned); a null block is ignored.
void* allocateSchedulerMemory(size_t size);
void freeSchedulerMemory(void* block);

// The long-wait callback the engine installs: never gives up.
bool engineLongWaitCallback();

// The scheduler's active worker count (0 before start-up), and the worker index whose thread
// has the system id threadId (-1 when no worker runs on that thread).
int32_t jobWorkerCount();
int32_t findJobWorkerIndex(uint32_t threadId);
// The system thread id of the scheduler thread that serves an affinity bit of a pool (only pool
// 0 exists); 0 when there is no scheduler or no such thread.
uint32_t getThreadForAffinityBit(int32_t pool, int32_t bit);

// ---- Sizing --------------------------------------------------------------------------------

// The processor count start-up reads: the system's (read once and cached) unless a count is
// injected; 0 restores the system's.
void setJobProcessorCountOverride(uint32_t processors);
uint32_t jobProcessorCount();

// The number n of start-up's loop: workers are indices 1..n-1 (0..n-1 in single-worker mode).
int32_t computeJobWorkerLimit(uint8_t singleWorker, uint32_t processors, int32_t jobProcessorCount,
                              int32_t maxJobThreadCount);
// The worker's name ("Job%d[%s%s]") and the job affinity mask it serves.
void formatJobWorkerName(int32_t index, char* out, size_t outSize);
int32_t jobWorkerAffinityMask(int32_t index);

} // namespace km
