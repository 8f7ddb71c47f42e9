// Float physics states from arbitrary bits: the box controller reads a state, applies it (only
// values 0-3 reach the intact fraction), captures and writes it back.
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/Entities/FloatPhysics.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    if (size > 1024)
        return 0;
    BoxFloatPhysicsData config;
    BoxFloatPhysics box(&config, nullptr);
    std::vector<uint32_t> words(size / 4 + 2, 0);
    std::memcpy(words.data(), data, size);
    BitStreamUntraced stream;
    stream.attachForReading(words.data(), uint32_t(size * 8));
    uint32_t out[4] = {};
    BitStreamUntraced writer;
    writer.attachForWriting(out, sizeof(out));
    for (int i = 0; i < 8; ++i)
    {
        FloatPhysicsState state;
        if (!box.readState(stream.reader(), state))
            break;
        box.applyState(state);
        box.captureState(state);
        if (state.value < 0 || state.value > 3)
            __builtin_trap();
        box.writeState(writer.writer(), state);
    }
    return 0;
}
