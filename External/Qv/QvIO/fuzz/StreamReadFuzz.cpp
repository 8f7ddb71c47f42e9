// Fuzzes the string and line readers over short memory streams: the first byte picks the reader,
// the capacity and the byte order; the rest is the stream. Checks that stored text stays within
// the capacity and that measuring calls leave the position where it was.
#include "External/Qv/QvIO/MemoryStream.h"
#include "External/Qv/QvIO/SmallStreams.h"
#include "External/Qv/QvIO/StreamBuffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Qv::IO;

namespace
{

template <typename Char> void readAll(IStream* stream, uint32_t capacity, Endian endian, bool lines)
{
    std::vector<Char> buffer(capacity + 2, Char(0x5A));
    for (int round = 0; round < 64; ++round)
    {
        const int32_t before = stream->GetPosition();
        uint32_t measured;
        if (lines)
        {
            if constexpr (sizeof(Char) == 1)
                measured = uint32_t(ReadLine(stream, nullptr, 0));
            else
                measured = uint32_t(ReadLine(stream, static_cast<Char*>(nullptr), 0, endian));
        }
        else
            measured = ReadString(stream, static_cast<Char*>(nullptr), 0, endian);
        if (measured != 0xFFFFFFFFu && measured != uint32_t(kReadLineEnd) &&
            stream->GetPosition() != before)
            __builtin_trap();
        int64_t result;
        if (lines)
        {
            if constexpr (sizeof(Char) == 1)
                result = ReadLine(stream, buffer.data(), capacity);
            else
                result = ReadLine(stream, buffer.data(), capacity, endian);
            if (result == kReadLineEnd)
                return;
        }
        else
        {
            result = ReadString(stream, buffer.data(), capacity, endian);
            if (result == 0xFFFFFFFFll)
                return;
        }
        if (buffer[capacity + 1] != Char(0x5A) || (capacity == 0 && buffer[0] != Char(0x5A)))
            __builtin_trap();
        if (stream->GetPosition() == before)
            return; // no progress (a string longer than what is left)
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t control = data[0];
    const uint32_t capacity = control & 15;
    const Endian endian = (control & 16) ? EndianBig : EndianLittle;
    const bool lines = (control & 32) != 0;
    const bool wide = (control & 64) != 0;
    const bool buffered = (control & 128) != 0;

    FixedMemoryStream* memory =
        new FixedMemoryStream(const_cast<uint8_t*>(data + 1), uint32_t(size - 1));
    memory->AddRef();
    IStream* stream = memory;
    StreamBuffer* buffer = nullptr;
    if (buffered)
    {
        buffer = new StreamBuffer(6, 6, memory);
        buffer->AddRef();
        stream = buffer;
    }
    if (wide)
        readAll<char16_t>(stream, capacity, endian, lines);
    else
        readAll<char>(stream, capacity, endian, lines);
    if (buffer)
        buffer->Release();
    memory->Release();
    return 0;
}
