// ByteSource copies, release and reads.
#include "Engine/Core/Services/ByteSource.h"

#include "Platform/System/FileReadAt.h"

#include <cstring>

namespace km
{
namespace
{

const uint8_t* copyBytes(const void* bytes, uint32_t length)
{
    uint8_t* copy = new uint8_t[length ? length : 1];
    if (length)
        std::memcpy(copy, bytes, length);
    return copy;
}

} // namespace

ByteSource::ByteSource(const ByteSource& other)
    : data(other.ownsData() ? copyBytes(other.data, other.length) : other.data),
      fileHandle(other.fileHandle), fileOffset(other.fileOffset), length(other.length),
      word(other.word)
{
}

ByteSource& ByteSource::operator=(const ByteSource& other)
{
    if (this == &other)
        return *this;
    release();
    data = other.ownsData() ? copyBytes(other.data, other.length) : other.data;
    fileHandle = other.fileHandle;
    fileOffset = other.fileOffset;
    length = other.length;
    word = other.word;
    return *this;
}

ByteSource ByteSource::fromBytes(const void* bytes, uint32_t length)
{
    ByteSource source;
    source.data = copyBytes(bytes, length);
    source.length = length;
    source.fileOffset = 0;
    return source;
}

ByteSource ByteSource::fromMemory(const void* bytes, uint32_t length)
{
    ByteSource source;
    source.data = static_cast<const uint8_t*>(bytes);
    source.length = length;
    source.fileOffset = -1;
    return source;
}

ByteSource ByteSource::fromFileRegion(int32_t fileHandle, int64_t offset, uint32_t length,
                                      uint32_t word)
{
    ByteSource source;
    source.fileHandle = fileHandle;
    source.fileOffset = offset;
    source.length = length;
    source.word = word;
    return source;
}

void ByteSource::release()
{
    if (ownsData())
        delete[] data;
    data = nullptr;
    length = 0;
}

bool ByteSource::read(void* destination) const
{
    if (data)
    {
        if (length)
            std::memcpy(destination, data, length);
        return true;
    }
    if (fileHandle == kMemoryHandle)
        return length == 0;
    const int64_t got = Platform::fileReadAt(fileHandle, destination, length, fileOffset);
    return got == int64_t(length);
}

uint32_t FixedBytes64::assign(const void* source, uint32_t length)
{
    const uint32_t n = length < sizeof(bytes) ? length : uint32_t(sizeof(bytes));
    if (n)
        std::memcpy(bytes, source, n);
    count = uint8_t(n);
    return n;
}

} // namespace km
