// Names of partitions and instances: the file path a partition name loads from, kept under its
// storage node's root, and the derived GUIDs of instances added to a partition.
#pragma once

#include "Engine/Core/Text/Guid.h"

#include <cstdint>

namespace km
{

class String;

// The storage node's root with a slash added when it does not end with one (nothing for an empty
// root), then the name with every backslash turned into a slash. Names that would leave the root
// are refused (false, out untouched): empty names, absolute names, drive forms ("C:..."), a
// leading "{" (the file system's mount escape), ".." components.
bool partitionFilePath(const char* root, const char* name, String& out);

// The MD5 of the partition's GUID bytes, the instance count (32-bit little-endian) and the type
// name's bytes, as a GUID. Retry 0 is exactly that; a retry above 0 folds the retry number
// (32-bit little-endian, after the count) in, so a repeated attempt differs.
Guid deriveInstanceGuid(const Guid& partitionGuid, uint32_t instanceCount, const char* typeName,
                        uint32_t retry);

// The first derived GUID that isTaken rejects not; gives up after many retries with the last one.
template <class IsTaken>
Guid generateInstanceGuid(const Guid& partitionGuid, uint32_t instanceCount, const char* typeName,
                          IsTaken&& isTaken)
{
    Guid guid = deriveInstanceGuid(partitionGuid, instanceCount, typeName, 0);
    for (uint32_t retry = 1; retry < 1000000 && isTaken(guid); ++retry)
        guid = deriveInstanceGuid(partitionGuid, instanceCount, typeName, retry);
    return guid;
}

} // namespace km
