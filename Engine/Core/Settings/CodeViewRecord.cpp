// The debug record of an image file, from its GNU build id.
#include "Engine/Core/Settings/CodeViewRecord.h"

#include "Platform/System/Debug.h"

#include <cstring>

namespace km
{

void readCodeViewRecord(CodeViewRecord& out, const char* fileName)
{
    memset(&out, 0, sizeof(out));
    uint8_t buildId[20] = {};
    uint32_t size = Platform::readImageBuildId(fileName, buildId, sizeof(buildId));
    if (size == 0)
        return;
    out.signature = kCodeViewSignature;
    memcpy(out.identifier, buildId, sizeof(out.identifier));
    memcpy(&out.age, buildId + 16, sizeof(out.age)); // zero for build ids of 16 bytes or fewer
    size_t length = strlen(fileName);
    if (length >= sizeof(out.path))
        length = sizeof(out.path) - 1;
    memcpy(out.path, fileName, length);
}

} // namespace km
