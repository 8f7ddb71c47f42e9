// "package.mft" texts: whatever the lines, the two texts stay terminated inside their fields and
// only the four known flag bits are set.
#include "Engine/Core/FileSystem/UpdatePackageManager.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    km::PackageManifest manifest;
    km::parsePackageManifest(reinterpret_cast<const char*>(data), size, manifest);
    if (!std::memchr(manifest.name, 0, sizeof(manifest.name)) ||
        !std::memchr(manifest.executable, 0, sizeof(manifest.executable)) ||
        (manifest.flags & 0xF0) != 0 || manifest.location > km::PackageLocation_Mu)
        std::abort();
    km::isSafePackageName(manifest.name);
    return 0;
}
