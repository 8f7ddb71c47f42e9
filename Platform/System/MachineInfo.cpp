// Machine and user queries over /proc, /sys, sysinfo and the password database.
#include "Platform/System/MachineInfo.h"

#include <pwd.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

namespace Platform
{

bool queryUserName(char* out, size_t size)
{
    if (!out || !size)
        return false;
    out[0] = 0;
    char buffer[4096];
    struct passwd entry;
    struct passwd* result = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof(buffer), &result) != 0 || !result ||
        !result->pw_name || !result->pw_name[0])
        return false;
    std::strncpy(out, result->pw_name, size - 1);
    out[size - 1] = 0;
    return true;
}

uint32_t parseCpuInfoMhz(const char* text)
{
    for (const char* line = text; line && *line;)
    {
        if (std::strncmp(line, "cpu MHz", 7) == 0)
        {
            const char* colon = std::strchr(line, ':');
            const char* end = std::strchr(line, '\n');
            if (colon && (!end || colon < end))
            {
                double mhz = std::strtod(colon + 1, nullptr);
                return mhz > 0 && mhz < 4.0e9 ? uint32_t(mhz + 0.5) : 0;
            }
        }
        line = std::strchr(line, '\n');
        if (line)
            ++line;
    }
    return 0;
}

uint32_t queryProcessorSpeedMhz()
{
    FILE* file = std::fopen("/proc/cpuinfo", "r");
    if (!file)
        return 0;
    char text[16384];
    size_t length = std::fread(text, 1, sizeof(text) - 1, file);
    std::fclose(file);
    text[length] = 0;
    return parseCpuInfoMhz(text);
}

namespace
{

bool readNumber(const char* path, long& value)
{
    FILE* file = std::fopen(path, "r");
    if (!file)
        return false;
    bool ok = std::fscanf(file, "%ld", &value) == 1;
    std::fclose(file);
    return ok;
}

} // namespace

bool queryProcessorTopology(uint32_t& packages, uint32_t& cores)
{
    packages = 0;
    cores = 0;
    std::set<long> packageIds;
    std::set<std::pair<long, long>> coreIds;
    long count = ::sysconf(_SC_NPROCESSORS_CONF);
    for (long cpu = 0; cpu < count; ++cpu)
    {
        char path[128];
        long package = 0;
        long core = 0;
        std::snprintf(path, sizeof(path),
                      "/sys/devices/system/cpu/cpu%ld/topology/physical_package_id", cpu);
        if (!readNumber(path, package))
            continue;
        std::snprintf(path, sizeof(path), "/sys/devices/system/cpu/cpu%ld/topology/core_id", cpu);
        if (!readNumber(path, core))
            continue;
        packageIds.insert(package);
        coreIds.insert({package, core});
    }
    if (packageIds.empty())
        return false;
    packages = uint32_t(packageIds.size());
    cores = uint32_t(coreIds.size());
    return true;
}

void queryPhysicalMemory(uint64_t& total, uint64_t& available)
{
    total = 0;
    available = 0;
    struct sysinfo info;
    if (::sysinfo(&info) != 0)
        return;
    total = uint64_t(info.totalram) * info.mem_unit;
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    available = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize)
                                          : uint64_t(info.freeram) * info.mem_unit;
}

} // namespace Platform
