// Memory moves of job kernels.
#include "Engine/Core/Memory/JobMemory.h"

#include <atomic>
#include <cstring>

namespace km
{
namespace
{

std::atomic<JobTransferRecorder*> s_recorder{nullptr};

} // namespace

void jobMemoryTransferA(const char* name, void* destination, const void* source, size_t length,
                        uint32_t tag)
{
    if (length)
        std::memmove(destination, source, length);
    if (JobTransferRecorder* recorder = s_recorder.load(std::memory_order_acquire))
        recorder->onTransfer(name, length, tag);
}

void jobMemoryTransferB(const char* name, void* destination, const void* source, size_t length,
                        uint32_t tag)
{
    jobMemoryTransferA(name, destination, source, length, tag);
}

void jobMemoryTransferC(const char* name, void* destination, const void* source, size_t length,
                        uint32_t tag)
{
    jobMemoryTransferA(name, destination, source, length, tag);
}

void jobMemoryTransferD(const char* name, void* destination, const void* source, size_t length,
                        uint32_t tag)
{
    jobMemoryTransferA(name, destination, source, length, tag);
}

void jobMemoryTransferE(const char* name, void* destination, const void* source, size_t length,
                        uint32_t tag)
{
    jobMemoryTransferA(name, destination, source, length, tag);
}

void noOpJobCallback(void*) {}

void jobMemoryWaitForTag(int32_t tag)
{
    if (JobTransferRecorder* recorder = s_recorder.load(std::memory_order_acquire))
        recorder->onWait(tag);
}

JobTransferRecorder* setJobTransferRecorder(JobTransferRecorder* recorder)
{
    return s_recorder.exchange(recorder, std::memory_order_acq_rel);
}

} // namespace km
