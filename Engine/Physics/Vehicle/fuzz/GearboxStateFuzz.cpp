// Gearbox states from arbitrary bits: byte 0 picks the mode and the gear counts, byte 1 the
// tuning's mode; the state read is written back, restored and stepped.
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/Vehicle/StandardGearbox.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    if (size < 2 || size > 4096)
        return 0;
    const uint32_t mode = data[0] & 7u;
    float ratios[8] = {4, 3, 2, 1.5f, 1.2f, 1, 0.8f, 0.7f};
    float speeds[8] = {20, 40, 60, 80, 100, 120, 140, 160};
    GearboxConfigData config;
    config.ForwardGearRatios = {ratios, uint32_t((data[0] >> 3) & 7u)};
    config.ForwardGearSpeeds = {speeds, 8};
    config.ReverseGearRatios = {ratios, uint32_t(data[0] >> 6)};
    config.ReverseGearSpeeds = {speeds, 1};
    config.GearboxMode = int32_t(data[1] & 3u);
    config.GearboxType = (data[1] >> 2) & 1u;
    config.UseNeutralGear = (data[1] >> 3) & 1u;
    config.GearChangeTime = 0.25f;
    config.ClutchSpeedFactor = 3.0f;
    StandardGearbox gearbox(&config);

    std::vector<uint32_t> words((size - 2 + 3) / 4 + 1, 0);
    std::memcpy(words.data(), data + 2, size - 2);
    BitStreamUntraced stream;
    stream.attachForReading(words.data(), uint32_t((size - 2) * 8));
    GearboxState baseline;
    baseline.gear = 1;
    GearboxState state;
    gearbox.readState(stream.reader(), state, (data[1] & 16u) ? &baseline : nullptr, mode);

    std::vector<uint32_t> out(64, 0);
    BitStreamUntraced writer;
    writer.attachForWriting(out.data(), uint32_t(out.size() * 4));
    gearbox.writeState(writer.writer(), state, &baseline, mode);
    gearbox.restoreState(state);
    for (int i = 0; i < 4; ++i)
        gearbox.update(float(i) * 5.0f, 0.0f, 1.0f, 0.0f, 0.1f);
    (void)gearbox.getGearRatio();
    return 0;
}
