// The computer's name from the host name.
#include "Platform/System/MachineName.h"

#include <climits>
#include <cstring>
#include <unistd.h>

namespace Platform
{

bool queryMachineName(char* out, size_t size)
{
    if (size == 0)
        return false;
    out[0] = 0;
    // HOST_NAME_MAX excludes the terminator; gethostname may leave a cut name unterminated.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof(name)) != 0)
        return false;
    name[HOST_NAME_MAX] = 0;
    size_t n = std::strlen(name);
    if (n == 0)
        return false;
    if (n > size - 1)
        n = size - 1;
    std::memcpy(out, name, n);
    out[n] = 0;
    return true;
}

} // namespace Platform
