// The debug record of an image file: the CodeView record of a PE image, else the GNU build id.
#include "Engine/Core/Settings/CodeViewRecord.h"

#include "Platform/System/Debug.h"

#include <cstring>

namespace km
{
namespace
{

bool read16(const uint8_t* image, size_t size, uint64_t offset, uint32_t& out)
{
    if (offset > size || size - offset < 2)
        return false;
    out = uint32_t(image[offset]) | (uint32_t(image[offset + 1]) << 8);
    return true;
}

bool read32(const uint8_t* image, size_t size, uint64_t offset, uint32_t& out)
{
    if (offset > size || size - offset < 4)
        return false;
    out = uint32_t(image[offset]) | (uint32_t(image[offset + 1]) << 8) |
          (uint32_t(image[offset + 2]) << 16) | (uint32_t(image[offset + 3]) << 24);
    return true;
}

// The file offset of a relative address through the section table.
bool rvaToOffset(const uint8_t* image, size_t size, uint64_t sections, uint32_t count, uint32_t rva,
                 uint64_t& out)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint64_t at = sections + uint64_t(i) * 40;
        uint32_t virtualSize, virtualAddress, rawSize, rawPointer;
        if (!read32(image, size, at + 8, virtualSize) ||
            !read32(image, size, at + 12, virtualAddress) ||
            !read32(image, size, at + 16, rawSize) || !read32(image, size, at + 20, rawPointer))
            return false;
        const uint32_t extent = virtualSize ? virtualSize : rawSize;
        if (rva >= virtualAddress && uint64_t(rva) < uint64_t(virtualAddress) + extent)
        {
            out = uint64_t(rva - virtualAddress) + rawPointer;
            return true;
        }
    }
    return false;
}

} // namespace

bool readPeCodeViewRecord(const uint8_t* image, size_t size, CodeViewRecord& out)
{
    memset(&out, 0, sizeof(out));
    uint32_t word = 0;
    if (!image || !read16(image, size, 0, word) || word != 0x5A4D)
        return false;
    uint32_t peOffset = 0, signature = 0;
    if (!read32(image, size, 60, peOffset) || !read32(image, size, peOffset, signature) ||
        signature != 0x00004550u)
        return false;
    const uint64_t coff = uint64_t(peOffset) + 4;
    uint32_t sectionCount = 0, optionalSize = 0, magic = 0;
    if (!read16(image, size, coff + 2, sectionCount) ||
        !read16(image, size, coff + 16, optionalSize))
        return false;
    const uint64_t optional = coff + 20;
    if (!read16(image, size, optional, magic))
        return false;
    uint64_t directoryAt;
    if (magic == 0x10B)
        directoryAt = optional + 144;
    else if (magic == 0x20B)
        directoryAt = optional + 160;
    else
        return false;
    if (directoryAt + 8 > optional + optionalSize)
        return false;
    uint32_t rva = 0, directorySize = 0;
    if (!read32(image, size, directoryAt, rva) ||
        !read32(image, size, directoryAt + 4, directorySize))
        return false;
    if (rva == 0 || directorySize == 0)
        return false; // none (both zero) or malformed (one zero)
    uint64_t directory = 0;
    if (!rvaToOffset(image, size, optional + optionalSize, sectionCount, rva, directory))
        return false;
    for (uint32_t i = 0; i < directorySize / 28; ++i)
    {
        const uint64_t entry = directory + uint64_t(i) * 28;
        uint32_t type, dataSize, dataPointer;
        if (!read32(image, size, entry + 12, type) || !read32(image, size, entry + 16, dataSize) ||
            !read32(image, size, entry + 24, dataPointer))
            return false;
        if (type != 2)
            continue;
        uint32_t rsds = 0;
        if (!read32(image, size, dataPointer, rsds) || rsds != kCodeViewSignature)
            continue;
        const uint64_t pathAt = uint64_t(dataPointer) + 24;
        if (pathAt > size)
            continue;
        // The path must end inside the record's data and the file.
        uint64_t limit = uint64_t(dataPointer) + dataSize;
        if (limit > size)
            limit = size;
        const uint8_t* nul =
            pathAt < limit ? static_cast<const uint8_t*>(memchr(image + pathAt, 0, limit - pathAt))
                           : nullptr;
        if (!nul)
            continue;
        size_t pathLength = size_t(nul - (image + pathAt));
        if (pathLength >= sizeof(out.path))
            pathLength = sizeof(out.path) - 1;
        out.signature = rsds;
        memcpy(out.identifier, image + dataPointer + 4, 16);
        read32(image, size, uint64_t(dataPointer) + 20, out.age);
        memcpy(out.path, image + pathAt, pathLength);
        return true;
    }
    return false;
}

namespace
{

struct RecordRequest
{
    CodeViewRecord* out;
    const char* fileName;
};

void fromBuildId(CodeViewRecord& out, const uint8_t* data, size_t size, const char* fileName)
{
    uint8_t buildId[20] = {};
    if (Platform::findElfBuildId(data, size, buildId, sizeof(buildId)) == 0)
        return;
    out.signature = kCodeViewSignature;
    memcpy(out.identifier, buildId, sizeof(out.identifier));
    memcpy(&out.age, buildId + 16, sizeof(out.age)); // zero for build ids of 16 bytes or fewer
    size_t length = strlen(fileName);
    if (length >= sizeof(out.path))
        length = sizeof(out.path) - 1;
    memcpy(out.path, fileName, length);
}

} // namespace

void readCodeViewRecord(CodeViewRecord& out, const char* fileName)
{
    memset(&out, 0, sizeof(out));
    RecordRequest request{&out, fileName};
    Platform::visitFileBytes(
        fileName,
        [](const uint8_t* data, size_t size, void* context)
        {
            auto* r = static_cast<RecordRequest*>(context);
            if (size >= 2 && data[0] == 'M' && data[1] == 'Z')
                readPeCodeViewRecord(data, size, *r->out);
            else
                fromBuildId(*r->out, data, size, r->fileName);
        },
        &request);
}

} // namespace km
