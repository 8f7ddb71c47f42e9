// The memory-move job.
#include "Engine/Core/Jobs/MemCopyJob.h"

#include "Engine/Core/Jobs/JobScheduler.h"

#include <cstring>

namespace km
{

namespace
{

void memCopyEntry(uintptr_t destination, uintptr_t source, uintptr_t length, uintptr_t)
{
    memmove(reinterpret_cast<void*>(destination), reinterpret_cast<const void*>(source),
            static_cast<size_t>(length));
}

} // namespace

Qv::Jobs::JobInstanceHandle scheduleMemCopyJob(Qv::Jobs::JobInstanceHandle* outHandle,
                                               void* destination, const void* source, size_t length,
                                               int32_t priority)
{
    Qv::Jobs::JobDeclaration declaration;
    declaration.SetName("memCopy");
    declaration.m_priority = priority;
    declaration.m_affinityMask = 63;
    declaration.SetEntry(&memCopyEntry);
    Qv::Jobs::JobInstanceHandle handle =
        g_jobScheduler->AddJob(declaration, reinterpret_cast<uintptr_t>(destination),
                               reinterpret_cast<uintptr_t>(source), static_cast<uintptr_t>(length));
    if (outHandle)
        *outHandle = handle;
    return handle;
}

} // namespace km
