// Engine states from arbitrary bits: byte 0 picks the mode and the ranges; the state read is
// written back, restored and the engine stepped.
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/Vehicle/StandardEngine.h"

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
    float rpm[3] = {1000, 3000, 5000};
    float torque[3] = {100, 300, 200};
    EngineConfigData config;
    config.RpmCurvePoints = {rpm, 3};
    config.TorqueCurvePoints = {torque, uint32_t((data[0] >> 3) & 3u)};
    config.RpmMax = (data[0] & 32u) ? 0.0f : 6000.0f;
    config.Boost.DissipationTime = (data[0] & 64u) ? 0.0f : 3.0f;
    config.InternalAccelerationFactor = 2.0f;
    config.InternalDeaccelerationFactor = 1.0f;
    StandardEngine engine(config, EngineKind_Combustion);

    std::vector<uint32_t> words((size - 1 + 3) / 4 + 1, 0);
    std::memcpy(words.data(), data + 1, size - 1);
    BitStreamUntraced stream;
    stream.attachForReading(words.data(), uint32_t((size - 1) * 8));
    const EngineState baseline = engine.defaultState();
    EngineState state;
    engine.readState(stream.reader(), state, (data[0] & 128u) ? &baseline : nullptr, mode);

    std::vector<uint32_t> out(64, 0);
    BitStreamUntraced writer;
    writer.attachForWriting(out.data(), uint32_t(out.size() * 4));
    engine.writeState(writer.writer(), state, &baseline, mode);
    engine.restoreState(state);
    engine.updateRpm(800.0f, 0.1f);
    (void)engine.getEngineTorque(1.0f, 0.0f);
    return 0;
}
