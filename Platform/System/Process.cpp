// Process priority classes as nice values: below normal 5, normal 0, above normal -5.
#include "Platform/System/Process.h"

#include <sys/resource.h>

#include <cerrno>

namespace Platform
{

bool setProcessPriorityClass(ProcessPriorityClass priority)
{
    int nice = priority == ProcessPriority_BelowNormal   ? 5
               : priority == ProcessPriority_AboveNormal ? -5
                                                         : 0;
    return setpriority(PRIO_PROCESS, 0, nice) == 0;
}

ProcessPriorityClass getProcessPriorityClass()
{
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, 0);
    if (nice > 0)
        return ProcessPriority_BelowNormal;
    return nice < 0 ? ProcessPriority_AboveNormal : ProcessPriority_Normal;
}

} // namespace Platform
