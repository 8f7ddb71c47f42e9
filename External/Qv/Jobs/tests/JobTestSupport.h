// Small fixtures shared by the job library's tests: schedulers with or without workers, and
// counting job entries.
#pragma once

#include "External/Qv/Jobs/JobGraph.h"
#include "External/Qv/Jobs/JobProfiling.h"
#include "External/Qv/Jobs/JobScheduler.h"
#include "External/Qv/Jobs/detail/JobSchedulerImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace JobTest
{

using namespace Qv::Jobs;

inline void CountEntry(uintptr_t counter, uintptr_t, uintptr_t, uintptr_t)
{
    reinterpret_cast<std::atomic<int32_t>*>(counter)->fetch_add(1);
}

// Appends argument b to the vector at a (single-threaded use only).
inline void RecordEntry(uintptr_t vector, uintptr_t value, uintptr_t, uintptr_t)
{
    reinterpret_cast<std::vector<uintptr_t>*>(vector)->push_back(value);
}

inline void NothingEntry(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {}

inline JobDeclaration Declaration(JobFunction entry, int32_t priority = 128, int32_t affinity = 63,
                                  const char* name = "test")
{
    return JobDeclaration(name, entry, priority, affinity);
}

// A scheduler with `workers` workers (masks 63 unless given).
inline std::unique_ptr<JobScheduler> MakeScheduler(int32_t workers,
                                                   JobSchedulerSettings settings = {},
                                                   const std::vector<int32_t>& masks = {})
{
    auto scheduler = std::make_unique<JobScheduler>();
    EXPECT_TRUE(scheduler->Init(settings));
    for (int32_t i = 0; i < workers; ++i)
    {
        JobThreadParameters parameters;
        if (i < static_cast<int32_t>(masks.size()))
            parameters.m_affinityMask = masks[i];
        JobWorkerReference worker = scheduler->AddThread(parameters);
        EXPECT_TRUE(worker.IsValid());
        worker.WaitUntilStarted();
    }
    return scheduler;
}

} // namespace JobTest
