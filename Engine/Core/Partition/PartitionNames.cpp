#include "Engine/Core/Partition/PartitionNames.h"

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Stream/Digest.h"
#include "Engine/Core/Text/Guid.h"

#include <cstring>

namespace km
{

namespace
{

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Whether the name stays below whatever root it is put under.
bool isConfinedName(const char* name)
{
    if (!name || !*name || isSeparator(name[0]) || name[0] == '{')
        return false;
    if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) &&
        name[1] == ':')
        return false;
    for (const char* component = name; *component;)
    {
        const char* end = component;
        while (*end && !isSeparator(*end))
            ++end;
        if (end - component == 2 && component[0] == '.' && component[1] == '.')
            return false;
        component = *end ? end + 1 : end;
    }
    return true;
}

void storeLittleEndian32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

} // namespace

bool partitionFilePath(const char* root, const char* name, String& out)
{
    if (!isConfinedName(name))
        return false;
    String path(root ? root : "");
    if (!path.empty() && !isSeparator(path[path.size() - 1]))
        path.append("/");
    path.append(name);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    out = path;
    return true;
}

Guid deriveInstanceGuid(const Guid& partitionGuid, uint32_t instanceCount, const char* typeName,
                        uint32_t retry)
{
    uint8_t head[24];
    std::memcpy(head, &partitionGuid, 16);
    storeLittleEndian32(head + 16, instanceCount);
    storeLittleEndian32(head + 20, retry);
    uint8_t digest[16];
    md5OfBytes(digest, head, retry ? 24 : 20, typeName, typeName ? std::strlen(typeName) : 0);
    Guid guid;
    std::memcpy(&guid, digest, 16);
    return guid;
}

} // namespace km
