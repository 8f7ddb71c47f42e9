// Thread-local slots over POSIX keys, the processor query and the stack base of the calling
// thread. POSIX keys read null in every thread after a key is deleted and created again.
#include "Platform/System/ThreadInfo.h"

#include <cpuid.h>
#include <pthread.h>
#include <sched.h>

namespace Platform
{

uint32_t tlsAlloc()
{
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0)
        return kTlsOutOfIndexes;
    static_assert(sizeof(pthread_key_t) <= sizeof(uint32_t), "thread key wider than a slot index");
    return static_cast<uint32_t>(key);
}

bool tlsFree(uint32_t index)
{
    if (index == kTlsOutOfIndexes)
        return false;
    return pthread_key_delete(static_cast<pthread_key_t>(index)) == 0;
}

void* tlsGetValue(uint32_t index)
{
    if (index == kTlsOutOfIndexes)
        return nullptr;
    return pthread_getspecific(static_cast<pthread_key_t>(index));
}

bool tlsSetValue(uint32_t index, void* value)
{
    if (index == kTlsOutOfIndexes)
        return false;
    return pthread_setspecific(static_cast<pthread_key_t>(index), value) == 0;
}

uint32_t processorApicId()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return 0;
    return (ebx >> 24) & 0xFFu;
}

uint32_t currentProcessorNumber()
{
    int cpu = sched_getcpu();
    return cpu >= 0 ? static_cast<uint32_t>(cpu) : processorApicId();
}

void* currentStackBase()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return nullptr;
    void* low = nullptr;
    size_t size = 0;
    int rc = pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    return rc == 0 ? static_cast<char*>(low) + size : nullptr;
}

} // namespace Platform
