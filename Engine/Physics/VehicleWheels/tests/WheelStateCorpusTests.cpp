// The fuzz seeds read back through both wheel classes without harm.
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/VehicleWheels/RaceWheelPhysics.h"
#include "Engine/Physics/VehicleWheels/WheelStates.h"
#include "WheelFakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace km
{
namespace
{

TEST(WheelStateCorpus, SeedsReadAndApply)
{
    const std::filesystem::path dir = std::filesystem::path(KM_FUZZ_CORPUS_DIR) / "WheelStateFuzz";
    int seen = 0;
    for (const auto& file : std::filesystem::directory_iterator(dir))
    {
        std::ifstream in(file.path(), std::ios::binary);
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        ASSERT_GE(data.size(), 2u) << file.path();
        ++seen;
        test::TestAllocator allocator;
        test::FakeOwner owner;
        WheelConfigData config;
        config.steeringType = (data[0] >> 3) & 3;
        std::vector<uint32_t> words((data.size() - 2 + 3) / 4 + 1, 0);
        std::memcpy(words.data(), data.data() + 2, data.size() - 2);
        BitStreamUntraced stream;
        stream.attachForReading(words.data(), uint32_t((data.size() - 2) * 8));
        const uint32_t mode = data[0] & 3u;
        if (data[0] & 4u)
        {
            RaceWheelPhysics* wheel = RaceWheelPhysics::create(allocator, &config, &owner, Vec4{});
            RaceWheelState state;
            if (wheel->readState(stream.reader(), data[1], state, nullptr, mode))
                wheel->applyState(state);
            EXPECT_TRUE(std::isfinite(wheel->getSteering()));
            RaceWheelPhysics::destroy(wheel);
        }
        else
        {
            DynamicWheelPhysics* wheel =
                DynamicWheelPhysics::create(allocator, &config, &owner, Vec4{});
            DynamicWheelState state;
            if (wheel->readState(stream.reader(), data[1], state, nullptr, mode))
                wheel->applyState(state);
            EXPECT_LE(wheel->slipRatioAverager()->count, 5u);
            EXPECT_TRUE(std::isfinite(wheel->getSteering()));
            DynamicWheelPhysics::destroy(wheel);
        }
        EXPECT_EQ(allocator.live, 0);
    }
    EXPECT_GE(seen, 8);
}

} // namespace
} // namespace km
