// Wing states from arbitrary bits. Byte 0: the mode (bits 0-2, also past 3) and a baseline
// given (bit 3). The state read is applied to a wing and written back.
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/VehicleWheels/WingPhysics.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    if (size < 1 || size > 4096)
        return 0;
    const uint32_t mode = data[0] & 7u;
    WingPhysicsData config;
    WingPhysics wing(config, LinearTransform::identity());
    std::vector<uint32_t> words((size - 1 + 3) / 4 + 1, 0);
    std::memcpy(words.data(), data + 1, size - 1);
    BitStreamUntraced stream;
    stream.attachForReading(words.data(), uint32_t((size - 1) * 8));
    WingState baseline;
    baseline.input = 0.25f;
    WingState state;
    if (wing.readState(stream.reader(), 0, state, (data[0] & 8u) ? &baseline : nullptr, mode))
        wing.applyState(state);
    wing.updateVisualFlap();
    std::vector<uint32_t> out(16, 0);
    BitStreamUntraced writer;
    writer.attachForWriting(out.data(), uint32_t(out.size() * 4));
    wing.writeState(writer.writer(), 0, state, &baseline, mode);
    return 0;
}
