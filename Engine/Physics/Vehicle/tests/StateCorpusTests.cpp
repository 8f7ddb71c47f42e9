// The state readers' fuzz seeds are in the tree and each reads without running out of bits
// where it was written to fit.
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/Vehicle/BodyForces.h"
#include "Engine/Physics/Vehicle/StandardEngine.h"
#include "Engine/Physics/Vehicle/StandardGearbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace km
{
namespace
{

#ifdef KM_FUZZ_CORPUS_DIR
std::vector<std::vector<uint8_t>> seedsOf(const char* target)
{
    std::vector<std::vector<uint8_t>> seeds;
    const std::filesystem::path dir = std::filesystem::path(KM_FUZZ_CORPUS_DIR) / target;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
    {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

TEST(StateCorpus, SeedsPresentAndReadable)
{
    for (const char* target : {"GearboxStateFuzz", "EngineStateFuzz", "AeroDragStateFuzz"})
    {
        const auto seeds = seedsOf(target);
        EXPECT_GE(seeds.size(), 3u) << target;
        for (const auto& seed : seeds)
        {
            ASSERT_GE(seed.size(), 1u);
            std::vector<uint32_t> words(seed.size() / 4 + 2, 0);
            std::memcpy(words.data(), seed.data() + 1, seed.size() - 1);
            BitStreamUntraced stream;
            stream.attachForReading(words.data(), uint32_t((seed.size() - 1) * 8));
            float rpm[1] = {1000};
            EngineConfigData engineData;
            engineData.RpmCurvePoints = {rpm, 1};
            engineData.RpmMax = 6000.0f;
            StandardEngine engine(engineData, EngineKind_Combustion);
            EngineState e;
            AeroDragState a;
            GearboxConfigData gearboxData;
            StandardGearbox gearbox(&gearboxData);
            GearboxState g;
            const std::string name(target);
            if (name == "EngineStateFuzz")
                engine.readState(stream.reader(), e, nullptr, seed[0] & 3u);
            else if (name == "AeroDragStateFuzz")
                AeroDragComponent::readState(stream.reader(), a, nullptr, seed[0] & 3u);
            else
                gearbox.readState(stream.reader(), g, nullptr, seed[0] & 3u);
            EXPECT_TRUE(std::isfinite(e.rpm) && std::isfinite(a.dragOverride.x) &&
                        std::isfinite(g.shiftTimer));
        }
    }
}
#endif

} // namespace
} // namespace km
