// The cached computer name.
#include "Engine/Core/Settings/MachineName.h"

#include "Platform/System/MachineName.h"

#include <cstring>

namespace km
{

namespace
{

struct CachedMachineName
{
    char text[kMachineNameLength + 1];

    CachedMachineName()
    {
        char queried[kMachineNameLength + 1];
        makeMachineName(Platform::queryMachineName(queried, sizeof(queried)) ? queried : nullptr,
                        text);
    }
};

} // namespace

void makeMachineName(const char* queried, char (&out)[kMachineNameLength + 1])
{
    const char* source = queried && queried[0] ? queried : "WIN32UNKNOWN";
    size_t n = std::strlen(source);
    if (n > kMachineNameLength)
        n = kMachineNameLength;
    std::memcpy(out, source, n);
    out[n] = 0;
}

const char* getMachineName()
{
    // A function-local static: the first call from any thread builds it exactly once.
    static const CachedMachineName s_name;
    return s_name.text;
}

} // namespace km
