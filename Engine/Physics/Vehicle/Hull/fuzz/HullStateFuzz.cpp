// Hull states from arbitrary bits: each state read is applied to a hull, captured and written
// back; captured levels stay within 0-3.
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/Vehicle/Hull/HullFloatPhysics.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    if (size > 1024)
        return 0;
    BoatFloatPhysicsData config;
    HullFloatPhysics hull(nullptr, &config, nullptr);
    std::vector<uint32_t> words(size / 4 + 2, 0);
    std::memcpy(words.data(), data, size);
    BitStreamUntraced stream;
    stream.attachForReading(words.data(), uint32_t(size * 8));
    uint32_t out[16] = {};
    BitStreamUntraced writer;
    writer.attachForWriting(out, sizeof(out));
    for (int i = 0; i < 8; ++i)
    {
        HullState state;
        if (!hull.readState(stream.reader(), state))
            break;
        hull.applyState(state);
        hull.captureState(state);
        for (int32_t level : state.levels)
            if (level < 0 || level > 3)
                __builtin_trap();
        hull.writeState(writer.writer(), state);
    }
    return 0;
}
