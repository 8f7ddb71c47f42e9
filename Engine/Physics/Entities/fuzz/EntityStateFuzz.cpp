// Physics entity states from arbitrary bits: the first byte picks the kind (and whether a
// reference is given), the rest is read as a state record and written back.
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/Entities/PhysicsEntityState.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    if (size < 1 || size > 1024)
        return 0;
    const int mode = int(data[0] & 7) - 1;
    const bool withReference = (data[0] & 8) != 0;
    ++data;
    --size;
    std::vector<uint32_t> words(size / 4 + 2, 0);
    std::memcpy(words.data(), data, size);
    BitStreamUntraced stream;
    stream.attachForReading(words.data(), uint32_t(size * 8));
    PhysicsEntityState reference;
    reference.m_position = Vec4{3.0f, -1.0f, 2.0f, 0.0f};
    reference.m_flag = 0x5B;
    uint32_t out[64] = {};
    BitStreamUntraced writer;
    writer.attachForWriting(out, sizeof(out));
    for (int i = 0; i < 4 && !stream.reader().overflowed(); ++i)
    {
        PhysicsEntityState state;
        state.m_flag = 0xA4;
        readPhysicsEntityState(stream.reader(), state, withReference ? &reference : nullptr, mode);
        // Only bit 0 is ever read from the stream.
        const uint8_t expected = mode == 1 ? (withReference ? 0x5A : 0x00) : 0xA4;
        if (mode >= 0 && mode <= 3 && (state.m_flag & 0xFE) != expected)
            __builtin_trap();
        writePhysicsEntityState(writer.writer(), state, withReference ? &reference : nullptr, mode);
    }
    return 0;
}
