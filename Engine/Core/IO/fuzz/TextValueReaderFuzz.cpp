// Feeds arbitrary text to TextValueReader, borrowed without a terminator in a block of exactly
// its size (AddressSanitizer sees any read past it) and loaded from a stream, and runs every read.
#include "Engine/Core/Container/String.h"
#include "Engine/Core/IO/TextValueReader.h"
#include "Engine/Core/Stream/MemoryStreams.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace
{

void readAll(km::TextValueReader& reader, uint8_t seed)
{
    for (uint32_t step = 0; reader.remaining() > 0 && step < 10000; ++step)
    {
        const uint64_t before = reader.remaining();
        int32_t i32;
        uint32_t u32;
        float f;
        double d;
        int8_t i8;
        uint16_t u16;
        char c;
        char word[8];
        char line[5];
        switch ((seed + step) % 10)
        {
        case 0:
            reader.read(i32);
            break;
        case 1:
            reader.read(u32);
            break;
        case 2:
            reader.readHex(u32);
            break;
        case 3:
            reader.read(f);
            break;
        case 4:
            reader.read(d);
            break;
        case 5:
            reader.read(i8);
            reader.read(u16);
            break;
        case 6:
            reader.read(c);
            break;
        case 7:
            reader.readWord(word, sizeof(word));
            break;
        case 8:
            reader.readLine(line, sizeof(line));
            break;
        default:
        {
            km::GrowableTextBuffer<8> text;
            reader.readLine(text);
            km::String s;
            reader.readWord(s);
            break;
        }
        }
        if (reader.remaining() > before)
            __builtin_trap();
        reader.skipWhitespace();
        if (reader.remaining() == before)
            reader.skipToken();
        if (reader.remaining() == before)
            reader.skipLineBreaks();
        if (reader.remaining() == before)
        {
            char one;
            reader.read(one);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<char[]> exact(new char[size ? size : 1]);
    if (size)
        std::memcpy(exact.get(), data, size);
    {
        km::TextValueReader borrowed(exact.get(), size);
        readAll(borrowed, size ? data[0] : 0);
    }
    {
        km::MemoryInBuffer stream(data, size, "fuzz");
        km::TextValueReader loaded(&stream);
        readAll(loaded, size > 1 ? data[1] : 0);
    }
    return 0;
}
