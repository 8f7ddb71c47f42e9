// A parallel-for job group: worker jobs claim grains of element numbers from one atomic counter
// and call a callback on each element; an empty completion job finishes after the last worker.
// The group record must outlive its workers: wait for `completion` before destroying it.
//
// Entry points: ParallelForJob (start), parallelForBody.
#pragma once

#include "External/Qv/Jobs/JobScheduler.h"

#include <atomic>
#include <cstdint>

namespace km
{

struct ParallelForJob
{
    using Callback = void (*)(void* element);

    uint32_t count = 0;
    uint32_t elementSize = 0;
    uint32_t grain = 4;
    std::atomic<uint32_t> next{0};
    uint8_t* array = nullptr;
    Callback callback = nullptr;
    Qv::Jobs::JobInstanceHandle completion;

    // Starts worker count + 1 jobs named name (priority 128, affinity 63) over count elements of
    // elementSize bytes (grain 4 when 0). Count 0 starts nothing and leaves the handle empty;
    // without a scheduler the elements are worked through here.
    void start(const char* name, Callback function, uint32_t elementCount, void* elements,
               uint32_t size, uint32_t elementsPerClaim);
};

// The worker body: claims grains until the first claimed number is at or past the count.
void parallelForBody(ParallelForJob& job);

} // namespace km
