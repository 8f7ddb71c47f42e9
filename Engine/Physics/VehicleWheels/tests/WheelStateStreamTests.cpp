#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/VehicleWheels/RaceWheelPhysics.h"
#include "Engine/Physics/VehicleWheels/WheelStates.h"
#include "StateStreamHelpers.h"
#include "WheelFakes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace km
{
namespace
{

class WheelStreamTest : public testing::TestWithParam<uint32_t>
{
protected:
    void SetUp() override
    {
        settings.m_enableClientWheelRaycasts = false;
        setWheelPhysicsSettings(&settings);
        config.steeringType = 1;
        config.spring.length = 0.5f;
        dynamicWheel = DynamicWheelPhysics::create(allocator, &config, &owner, Vec4{});
        raceWheel = RaceWheelPhysics::create(allocator, &config, &owner, Vec4{});
        for (uint32_t m = 0; m < 4; ++m)
        {
            resetDynamicWheelBaseline(m, slot);
            resetRaceWheelBaseline(m, slot);
        }
    }
    void TearDown() override
    {
        DynamicWheelPhysics::destroy(dynamicWheel);
        RaceWheelPhysics::destroy(raceWheel);
        setWheelPhysicsSettings(nullptr);
    }
    DynamicWheelState dynamicSample() const
    {
        DynamicWheelState s;
        s.contactNormal = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
        s.groundContact = 1;
        s.materialIndex = 300;
        s.springLength = 0.25f;
        s.steering = 0.125f;
        s.wheelHeight = 0.4f;
        s.flags = 1;
        s.slipRatioCount = 2;
        s.slipRatioSum = 10.0f;
        s.angleCount = 1;
        s.angleSum = 0.5f;
        s.rotation.angularVelocity = Vec4{20.0f, 0.0f, 0.0f, 0.0f};
        return s;
    }

    PhysicsSettings settings;
    test::TestAllocator allocator;
    test::FakeOwner owner;
    WheelConfigData config;
    DynamicWheelPhysics* dynamicWheel = nullptr;
    RaceWheelPhysics* raceWheel = nullptr;
    const uint32_t slot = 5;
};

TEST_P(WheelStreamTest, DynamicStateRoundTrips)
{
    const uint32_t mode = GetParam();
    const DynamicWheelState sent = dynamicSample();
    DynamicWheelState baseline;
    for (int frame = 0; frame < 2; ++frame)
    {
        const EncodedBits bits = encodeBits(
            [&](BitStreamWriter& w) { dynamicWheel->writeState(w, slot, sent, &baseline, mode); });
        DynamicWheelState got;
        ASSERT_TRUE(decodeBits(bits, [&](BitStreamReader& r)
                               { return dynamicWheel->readState(r, slot, got, &baseline, mode); }))
            << mode;
        EXPECT_EQ(got.flags & 1, 1);
        EXPECT_NEAR(got.contactNormal.y, 1.0f, 1e-2f) << mode;
        if (mode != 2)
        {
            EXPECT_EQ(got.groundContact, 1);
        }
        EXPECT_EQ(got.materialIndex, 300) << mode;
        const float springStep = mode == 2 ? 0.5f / 31.0f : 1e-6f;
        EXPECT_NEAR(got.springLength, 0.25f, springStep) << mode;
        EXPECT_NEAR(got.steering, 0.125f, mode == 2 ? 0.15f / 3.0f : 1e-6f) << mode;
        if (mode == 0)
        {
            EXPECT_FLOAT_EQ(got.wheelHeight, 0.4f);
        }
        if (mode != 2)
        {
            EXPECT_EQ(got.slipRatioCount, 2);
            EXPECT_NEAR(got.slipRatioSum, 10.0f, 1e-3f);
            EXPECT_EQ(got.angleCount, 1);
        }
        else
        {
            EXPECT_NEAR(got.rotation.angularVelocity.x, 20.0f, 41.887905f / 15.0f);
        }
    }
}

TEST_P(WheelStreamTest, RaceStateRoundTrips)
{
    const uint32_t mode = GetParam();
    RaceWheelState sent;
    sent.contactNormal = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    sent.groundContact = 1;
    sent.materialIndex = 7;
    sent.steering = -0.1f;
    sent.wheelHeight = 0.3f;
    sent.spinVelocity = 90.0f; // beyond the compact mode's limit
    sent.flags = 1;
    sent.rayStart = Vec4{1, 2, 3, 0};
    sent.effectPoint = Vec4{4, 5, 6, 0};
    RaceWheelState baseline;
    const EncodedBits bits = encodeBits([&](BitStreamWriter& w)
                                        { raceWheel->writeState(w, slot, sent, &baseline, mode); });
    RaceWheelState got;
    ASSERT_TRUE(decodeBits(bits, [&](BitStreamReader& r)
                           { return raceWheel->readState(r, slot, got, &baseline, mode); }));
    EXPECT_EQ(got.materialIndex, 7);
    EXPECT_NEAR(got.contactNormal.z, 1.0f, 1e-2f);
    EXPECT_NEAR(got.steering, -0.1f, mode == 2 ? 0.05f : 1e-6f);
    EXPECT_FLOAT_EQ(got.rayStart.z, 3.0f);
    EXPECT_FLOAT_EQ(got.effectPoint.x, 4.0f);
    if (mode == 2)
    {
        EXPECT_FLOAT_EQ(got.spinVelocity, 41.887905f); // clamped
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, WheelStreamTest, testing::Values(0u, 1u, 2u, 3u));

TEST_F(WheelStreamTest, ZeroSteeringIsSentButNotStored)
{
    DynamicWheelState s = dynamicSample();
    auto frameBits = [&](const DynamicWheelState& state)
    {
        return encodeBits([&](BitStreamWriter& w)
                          { dynamicWheel->writeState(w, slot, state, nullptr, 2); })
            .bits;
    };
    const uint32_t first = frameBits(s);
    const uint32_t same = frameBits(s);
    EXPECT_LT(same, first); // unchanged steering costs one bit
    s.steering = 0.0f;
    const uint32_t zero1 = frameBits(s);
    const uint32_t zero2 = frameBits(s);
    EXPECT_EQ(zero1, zero2); // still sent: the table kept the old steering
    EXPECT_EQ(zero2, same + 3);
}

TEST_F(WheelStreamTest, WideMaterialIndexCostsOneMoreBit)
{
    DynamicWheelState a = dynamicSample();
    a.materialIndex = 200;
    DynamicWheelState b = a;
    b.materialIndex = 256;
    const uint32_t narrow =
        encodeBits([&](BitStreamWriter& w) { dynamicWheel->writeState(w, slot, a, nullptr, 2); })
            .bits;
    resetDynamicWheelBaseline(2, slot);
    const uint32_t wide =
        encodeBits([&](BitStreamWriter& w) { dynamicWheel->writeState(w, slot, b, nullptr, 2); })
            .bits;
    EXPECT_EQ(wide, narrow + 8);
}

TEST_F(WheelStreamTest, ClientWheelCastsSuppressContactAndSpringData)
{
    const DynamicWheelState s = dynamicSample();
    const uint32_t with =
        encodeBits([&](BitStreamWriter& w) { dynamicWheel->writeState(w, slot, s, nullptr, 2); })
            .bits;
    resetDynamicWheelBaseline(2, slot);
    settings.m_enableClientWheelRaycasts = true;
    const uint32_t without =
        encodeBits([&](BitStreamWriter& w) { dynamicWheel->writeState(w, slot, s, nullptr, 2); })
            .bits;
    EXPECT_LT(without, with);
    EXPECT_EQ(without, 1u + 3u + 1u + 5u); // steering and spin only
    WheelUpdate update;
    update.wheelHeight = -7.0f;
    s.makeUpdate(update);
    EXPECT_FLOAT_EQ(update.steeringTarget, s.steering);
    EXPECT_FLOAT_EQ(update.spinVelocity, 20.0f);
    EXPECT_FLOAT_EQ(update.wheelHeight, -7.0f); // untouched
}

TEST_F(WheelStreamTest, InvalidStreamFloatsAndMaterialSlotsNeverReachTheWheel)
{
    DynamicWheelState s = dynamicSample();
    s.steering = std::nanf("");
    s.wheelHeight = INFINITY;
    s.materialIndex = 4000; // past the owner's table
    const EncodedBits bits =
        encodeBits([&](BitStreamWriter& w) { dynamicWheel->writeState(w, slot, s, nullptr, 0); });
    DynamicWheelState got;
    ASSERT_TRUE(decodeBits(bits, [&](BitStreamReader& r)
                           { return dynamicWheel->readState(r, slot, got, nullptr, 0); }));
    EXPECT_FLOAT_EQ(got.steering, 0.0f);
    EXPECT_FLOAT_EQ(got.wheelHeight, 0.0f);
    EXPECT_EQ(got.materialIndex, 4000);
    dynamicWheel->applyState(got);
    EXPECT_EQ(dynamicWheel->getContactMaterial(), nullptr);
    EXPECT_FLOAT_EQ(dynamicWheel->getSteering(), 0.0f);
}

TEST(WheelBaselines, ResetWithUnknownModeChangesNothing)
{
    EXPECT_EQ(resetDynamicWheelBaseline(4, 0), 4u);
    EXPECT_EQ(resetRaceWheelBaseline(9, 0), 9u);
    EXPECT_EQ(resetDynamicWheelBaseline(1, 0), 1u);
    EXPECT_EQ(resetDynamicWheelBaseline(1, 100000), 1u); // past the tables: nothing to clear
}

TEST_F(WheelStreamTest, ReadersRefuseShortStreams)
{
    const EncodedBits bits =
        encodeBits([&](BitStreamWriter& w)
                   { dynamicWheel->writeState(w, slot, dynamicSample(), nullptr, 0); });
    EncodedBits cut = bits;
    cut.bits = 10;
    DynamicWheelState got;
    BitStreamUntraced stream;
    stream.attachForReading(cut.words.data(), cut.bits);
    EXPECT_FALSE(dynamicWheel->readState(stream.reader(), slot, got, nullptr, 0));
}

} // namespace
} // namespace km
