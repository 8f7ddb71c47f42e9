// The InputState and VehicleContactState resets, checked as byte images against their tables.
#include "Engine/Physics/Vehicle/InputState.h"
#include "Engine/Physics/Vehicle/VehicleContactState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace km
{
namespace
{

void putFloat(std::vector<uint8_t>& image, size_t offset, float value)
{
    std::memcpy(image.data() + offset, &value, 4);
}

TEST(InputStateReset, WritesExactlyItsTable)
{
    alignas(16) uint8_t raw[sizeof(InputState)];
    std::memset(raw, 0xa5, sizeof(raw));
    reinterpret_cast<InputState*>(raw)->reset();

    std::vector<uint8_t> expected(704, 0);
    const int32_t two = 2;
    std::memcpy(expected.data() + 68, &two, 4);
    putFloat(expected, 192, 1.0f);
    putFloat(expected, 208 + 4, 1.0f);
    putFloat(expected, 224 + 8, 1.0f);
    putFloat(expected, 288 + 4, 1.0f);
    for (size_t wheel = 0; wheel < 4; ++wheel)
        putFloat(expected, 432 + 16 * wheel + 4, 1.0f);
    putFloat(expected, 676, 1.0f);
    putFloat(expected, 680, 1.0f);
    putFloat(expected, 684, 1.0f);
    // Nothing past the last field (the byte at 700) is written.
    expected[701] = expected[702] = expected[703] = 0xa5;

    for (size_t i = 0; i < sizeof(raw); ++i)
    {
        ASSERT_EQ(expected[i], raw[i]) << "byte " << i;
    }
}

TEST(InputStateReset, NamedFieldsAfterReset)
{
    InputState state;
    state.reset();
    EXPECT_EQ(2, state.requestedGear);
    EXPECT_EQ(0.0f, state.chassisTransform.trans.x);
    EXPECT_EQ(1.0f, state.chassisTransform.up.y);
    EXPECT_EQ(0, state.assistsActive);
    EXPECT_EQ(1.0f, state.wheelContactNormal[3].y);
}

TEST(VehicleContactStateReset, IdentityUpNormalsAndClearedBytes)
{
    alignas(16) uint8_t raw[sizeof(VehicleContactState)];
    std::memset(raw, 0x3c, sizeof(raw));
    auto* state = reinterpret_cast<VehicleContactState*>(raw);
    state->reset();

    std::vector<uint8_t> expected(272, 0);
    for (size_t row = 0; row < 4; ++row)
        putFloat(expected, 16 * row + 4 * row, 1.0f);
    for (size_t wheel = 0; wheel < 4; ++wheel)
        putFloat(expected, 192 + 16 * wheel + 4, 1.0f);
    expected[268] = expected[269] = expected[270] = expected[271] = 0x3c;
    for (size_t i = 0; i < sizeof(raw); ++i)
    {
        ASSERT_EQ(expected[i], raw[i]) << "byte " << i;
    }
    EXPECT_EQ(0, state->anyGrounded);
    EXPECT_EQ(0, state->wheelGrounded[2]);
    EXPECT_EQ(1.0f, state->bodyTransform[3].w);
}

} // namespace
} // namespace km
