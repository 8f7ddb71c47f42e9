// Memory status from the system configuration counters.
#include "Platform/System/MemoryStatus.h"

#include <unistd.h>

namespace Platform
{

uint64_t availablePhysicalMemory()
{
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return uint64_t(pages) * uint64_t(pageSize);
}

} // namespace Platform
