// Feeds arbitrary bytes to the binary readers: the typed readers in both byte orders, the
// Guid and text reads, and the block-buffered reader's bytes, variable-length integers and
// string-table references. Every read must stay inside the input, the block and the table.
#include "Engine/Core/Container/String.h"
#include "Engine/Core/IO/BinaryStreams.h"
#include "Engine/Core/Stream/BufferedStream.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Core/Text/Guid.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    {
        km::MemoryInBuffer stream(data + 1, size - 1, "fuzz");
        km::ByteOrderStreamReader ordered(&stream, mode & 1);
        km::BinaryStreamReader plain(&stream);
        km::BinaryStreamReader& reader =
            (mode & 2) ? static_cast<km::BinaryStreamReader&>(ordered) : plain;
        for (uint32_t step = 0; reader.remaining() > 0 && step < 4096; ++step)
        {
            uint8_t op = 0;
            if (!reader.read(op))
                break;
            uint64_t u64;
            double d;
            bool b;
            char c;
            km::Guid guid;
            switch (op % 8)
            {
            case 0:
                reader.read(u64);
                break;
            case 1:
                reader.read(d);
                break;
            case 2:
                reader.read(b);
                break;
            case 3:
                reader.read(c);
                break;
            case 4:
                km::BinaryStreamReader::readGuid(reader, guid);
                break;
            case 5:
            {
                km::FixedTextBuffer<16> text;
                km::readText(reader, text);
                break;
            }
            case 6:
            {
                km::String text;
                km::readText(reader, text);
                break;
            }
            default:
                reader.skip(op >> 3);
                break;
            }
        }
    }
    {
        // A string table made from the input's first bytes, then references from the rest.
        km::MemoryInBuffer stream(data + 1, size - 1, "fuzz");
        const uint32_t offsets[4] = {0, uint32_t(size / 4), uint32_t(size / 2), uint32_t(size)};
        std::vector<char> strings(data, data + size);
        uint8_t block[7];
        km::BufferedStreamReader reader{};
        reader.attach(&stream, block, 1 + mode % sizeof(block));
        reader.setStringTable(offsets, 4, strings.data(), strings.size());
        uint8_t out[64];
        for (uint32_t step = 0; step < 4096 && !reader.failed; ++step)
        {
            switch (reader.readByte() % 4)
            {
            case 0:
                reader.readVarUInt();
                break;
            case 1:
            {
                const char* text = reader.readString();
                if (text && std::memchr(text, 0, strings.data() + strings.size() - text) == nullptr)
                    __builtin_trap();
                break;
            }
            case 2:
                reader.read(out, reader.readByte() % sizeof(out));
                break;
            default:
                reader.stringAt(reader.readByte());
                break;
            }
        }
    }
    return 0;
}
