// Blob relocation: validate the whole table first, then rewrite the words.
#include "Engine/Core/Services/BlobRelocation.h"

#include "Engine/Core/Container/ContainerAllocator.h"
#include "External/Qv/qvstl/Vector.h"

#include <algorithm>
#include <cstring>

namespace km
{

void* relocateBlob(void* base, uint32_t blobSize, const uint32_t* offsets, uint32_t tableBytes)
{
    const uint32_t count = tableBytes / 4;
    if (count == 0)
        return base;
    if (!base || !offsets || blobSize < 4 || blobSize > 0x7FFFFFFFu)
        return nullptr;
    uint8_t* bytes = static_cast<uint8_t*>(base);

    qvstl::vector<uint32_t, ContainerAllocator> sorted(offsets, offsets + count);
    std::sort(sorted.begin(), sorted.end());
    // Words listed twice, or overlapping, would be rewritten from already rewritten bytes.
    for (uint32_t i = 1; i < count; ++i)
        if (sorted[i] - sorted[i - 1] < 4)
            return nullptr;
    if (sorted.back() > blobSize - 4)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t stored;
        std::memcpy(&stored, bytes + offsets[i], 4);
        // The end of the blob is a valid target (an empty run at the end).
        if (stored > blobSize)
            return nullptr;
    }

    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t stored;
        std::memcpy(&stored, bytes + offsets[i], 4);
        const int32_t relative = static_cast<int32_t>(int64_t(stored) - int64_t(offsets[i]));
        std::memcpy(bytes + offsets[i], &relative, 4);
    }
    return base;
}

bool writeRelPtr(void* word, const void* target)
{
    int64_t distance = 0;
    if (target)
        distance = int64_t(reinterpret_cast<intptr_t>(target) - reinterpret_cast<intptr_t>(word));
    if (distance < INT32_MIN || distance > INT32_MAX)
        return false;
    const int32_t value = int32_t(distance);
    std::memcpy(word, &value, 4);
    return true;
}

const char* emptyNameText()
{
    static const char s_empty[1] = {0};
    return s_empty;
}

void buildEntityDisplayName(TextBuffer& out, const char* nameText, const char* referenceName)
{
    if (nameText && *nameText)
    {
        out.appendCString(nameText);
        out.appendChar(' ');
    }
    if (referenceName)
        out.appendCString(referenceName);
}

} // namespace km
