// Block-buffered stream output and input.
#include "Engine/Core/Stream/BufferedStream.h"

#include "Engine/Core/Stream/Stream.h"

#include <cstring>

namespace km
{

void BufferedStreamWriter::write(const void* data, uint32_t length)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (length > 0)
    {
        uint32_t room = capacity - used;
        uint32_t n = length < room ? length : room;
        memcpy(block + used, bytes, n);
        used += n;
        bytes += n;
        length -= n;
        if (used == capacity)
        {
            stream->write(block, capacity);
            total += capacity;
            used = 0;
        }
    }
}

void BufferedStreamWriter::writeVarUInt(uint32_t value)
{
    uint8_t bytes[5];
    uint32_t n = 0;
    do
    {
        uint8_t group = value & 0x7F;
        value >>= 7;
        bytes[n++] = static_cast<uint8_t>(group | (value ? 0x80 : 0));
    } while (value);
    write(bytes, n);
}

void BufferedStreamWriter::writeNewline()
{
    static const char s_indent[] = "\r\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    constexpr uint32_t kTabs = sizeof(s_indent) - 3;
    uint32_t tabs = depth > 1 ? uint32_t(depth - 1) : 0;
    uint32_t first = tabs < kTabs ? tabs : kTabs;
    write(s_indent, 2 + first);
    // Deeper documents get their remaining tabs in further pieces of the same text.
    for (tabs -= first; tabs > 0;)
    {
        uint32_t n = tabs < kTabs ? tabs : kTabs;
        write(s_indent + 2, n);
        tabs -= n;
    }
}

void BufferedStreamWriter::finish()
{
    if (used)
        stream->write(block, used);
    total += used;
    used = 0;
    block = nullptr;
}

void BufferedStreamReader::attach(Stream* source, uint8_t* storage, uint32_t size)
{
    stream = source;
    block = storage;
    position = filled = 0;
    capacity = storage ? size : 0;
    failed = false;
    fill();
}

void BufferedStreamReader::fill()
{
    position = 0;
    filled = 0;
    if (!stream || !block || capacity == 0)
        return;
    uint64_t left = stream->remaining();
    uint32_t want = static_cast<uint32_t>(left < capacity ? left : capacity);
    if (want && stream->read(block, want) == 0)
        filled = want;
}

bool BufferedStreamReader::read(void* destination, uint64_t size)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    while (size > 0)
    {
        if (position >= filled)
        {
            fill();
            if (filled == 0)
            {
                // The stream has no more bytes: the caller gets zeros, never stale memory.
                memset(out, 0, size_t(size));
                failed = true;
                return false;
            }
        }
        uint32_t available = filled - position;
        uint32_t n = size < available ? uint32_t(size) : available;
        memcpy(out, block + position, n);
        position += n;
        out += n;
        size -= n;
    }
    return true;
}

uint8_t BufferedStreamReader::readByte()
{
    uint8_t byte = 0;
    read(&byte, 1);
    return byte;
}

uint32_t BufferedStreamReader::readVarUInt()
{
    uint32_t value = 0;
    for (uint32_t shift = 0; shift < 35; shift += 7)
    {
        uint8_t byte = 0;
        if (!read(&byte, 1))
            return 0;
        // The fifth byte carries bits 28-31 only.
        if (shift == 28 && (byte & 0xF0) != 0)
            break;
        value |= uint32_t(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return value;
    }
    failed = true;
    return 0;
}

void BufferedStreamReader::setStringTable(const uint32_t* offsets, uint32_t count, const char* base,
                                          uint64_t dataSize)
{
    stringOffsets = offsets;
    stringCount = offsets ? count : 0;
    stringBase = base;
    stringDataSize = base ? dataSize : 0;
}

const char* BufferedStreamReader::readString()
{
    // Judge this index alone; an earlier failure stays recorded.
    const bool failedBefore = failed;
    failed = false;
    uint32_t index = readVarUInt();
    const char* text = failed ? nullptr : stringAt(index);
    failed = failedBefore || !text;
    return text;
}

const char* BufferedStreamReader::stringAt(uint32_t index) const
{
    if (index >= stringCount)
        return nullptr;
    uint64_t offset = stringOffsets[index];
    if (offset >= stringDataSize)
        return nullptr;
    const char* text = stringBase + offset;
    if (!memchr(text, 0, size_t(stringDataSize - offset)))
        return nullptr;
    return text;
}

} // namespace km
