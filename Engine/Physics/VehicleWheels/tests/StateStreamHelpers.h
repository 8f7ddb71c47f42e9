// Writes a record with a codec into a small buffer and reads it back, counting the bits.
#pragma once

#include "Engine/Core/Stream/BitStream.h"

#include <cstdint>
#include <vector>

namespace km
{

struct EncodedBits
{
    std::vector<uint32_t> words = std::vector<uint32_t>(64, 0);
    uint32_t bits = 0;
};

template <typename Write> EncodedBits encodeBits(Write write)
{
    EncodedBits out;
    BitStreamUntraced stream;
    stream.attachForWriting(out.words.data(), uint32_t(out.words.size() * 4));
    write(stream.writer());
    stream.writer().flush();
    out.bits = stream.bitPosition();
    return out;
}

template <typename Read> bool decodeBits(const EncodedBits& in, Read read)
{
    BitStreamUntraced stream;
    stream.attachForReading(in.words.data(), in.bits);
    const bool ok = read(stream.reader());
    return ok && stream.bitPosition() == in.bits;
}

} // namespace km
