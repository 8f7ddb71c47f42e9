// The development root from the environment.
#include "Engine/Core/Settings/RootDirectory.h"

#include "Platform/System/System.h"

namespace km
{

size_t readRootDirectory(char* buffer, size_t size, char separator)
{
    if (!buffer || size == 0)
        return 0;
    buffer[0] = 0;
    char value[kRootDirectoryMaxLength + 1];
    size_t length = Platform::getEnvironmentVariable("MRQ_ROOT", value, sizeof(value));
    if (length == 0 || length > kRootDirectoryMaxLength || length + 2 > size)
        return 0;
    for (size_t i = 0; i < length; ++i)
        buffer[i] = (value[i] == '/' || value[i] == '\\') ? separator : value[i];
    buffer[length] = separator;
    buffer[length + 1] = 0;
    return length + 1;
}

} // namespace km
