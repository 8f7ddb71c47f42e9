// A job that moves memory: the engine's one way to copy a block on a worker thread.
#pragma once

#include "External/Qv/Jobs/JobScheduler.h"

#include <cstddef>
#include <cstdint>

namespace km
{

// Creates a "memCopy" job (affinity 63) on the engine's scheduler that moves length bytes from
// source to destination (the ranges may overlap). Like every job made by AddJob it is not
// dispatched yet: the caller kicks it or makes it a dependency. The handle is also written to
// outHandle when given.
Qv::Jobs::JobInstanceHandle scheduleMemCopyJob(Qv::Jobs::JobInstanceHandle* outHandle,
                                               void* destination, const void* source, size_t length,
                                               int32_t priority);

} // namespace km
