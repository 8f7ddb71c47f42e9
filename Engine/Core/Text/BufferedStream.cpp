// Block-buffered stream output and input.
#include "Engine/Core/Text/BufferedStream.h"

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

void BufferedStreamReader::fill()
{
    position = 0;
    uint64_t left = stream->remaining();
    filled = static_cast<uint32_t>(left < capacity ? left : capacity);
    stream->read(block, filled);
}

} // namespace km
