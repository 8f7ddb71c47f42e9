// Reads arbitrary bytes as the text of a machine-id file.
#include "Platform/System/HardwareProfile.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Platform::HwProfileInfo info{};
    if (Platform::hwProfileFromMachineId(reinterpret_cast<const char*>(data), size, info) &&
        (std::strlen(info.hwProfileGuid) != 38 || info.hwProfileGuid[0] != '{'))
    {
        __builtin_trap(); // every accepted id gives a GUID text
    }
    return 0;
}
