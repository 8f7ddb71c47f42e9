#include "Engine/Physics/Vehicle/VehicleInputFilter.h"
#include "Engine/Physics/VehicleWheels/WingPhysics.h"
#include "StateStreamHelpers.h"
#include "WheelFakes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace km
{
namespace
{

class WingOwner final : public VehiclePhysicsObject
{
public:
    WingOwner() : filter(nullptr) {}
    PhysicsEntity* getPhysicsEntity() const override { return nullptr; }
    const VehicleInputFilter* getInputFilter() const override { return &filter; }
    Vec4 getBodyLinearVelocity() const override { return velocity; }
    float getBodyMass() const override { return 100.0f; }
    void applyBodyForceAtPoint(const Vec4& f, const Vec4& p, float) override
    {
        force = f;
        point = p;
    }
    VehicleInputFilter filter;
    Vec4 velocity{};
    Vec4 force{};
    Vec4 point{};
};

class WingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        data.liftCoefficient = WheelCurve{cx, cy, 2};
        data.dragCoefficient = WheelCurve{cx, cy, 2};
        data.flapTurnSpeed = 0.5f;
        wing = WingPhysics::create(allocator, &data, LinearTransform::identity());
        ASSERT_NE(wing, nullptr);
        wing->setOwner(&owner);
    }
    void TearDown() override { WingPhysics::destroy(allocator, wing); }
    const float cx[2] = {-90.0f, 90.0f};
    const float cy[2] = {100.0f, 100.0f};
    test::TestAllocator allocator;
    WingPhysicsData data;
    WingOwner owner;
    WingPhysics* wing = nullptr;
};

TEST_F(WingTest, TinySmoothedInputCountsAsZero)
{
    owner.filter.m_pitchInput = 0.0015f;
    wing->updateInputFromSource(); // 0.00075
    EXPECT_FLOAT_EQ(wing->getInput(), 0.0f);
    owner.filter.m_pitchInput = 1.0f;
    wing->updateInputFromSource();
    EXPECT_FLOAT_EQ(wing->getInput(), 0.5f);
    wing->updateVisualFlap();
    EXPECT_NEAR(wing->getVisualFlapAngle(), 20.0f * 0.017453292f * 0.5f * 0.1f, 1e-6f);
    wing->reset();
    EXPECT_FLOAT_EQ(wing->getInput(), 0.0f);
    EXPECT_FLOAT_EQ(wing->getVisualFlapAngle(), 0.0f);
}

TEST_F(WingTest, CompactModeSendsNoChangeBelowItsStep)
{
    WingState base;
    base.input = 0.5f;
    WingState small = base;
    small.input = 0.5f + 1.0f / 256.0f;
    WingState got;
    const EncodedBits bits =
        encodeBits([&](BitStreamWriter& w) { wing->writeState(w, 0, small, &base, 2); });
    EXPECT_EQ(bits.bits, 1u);
    ASSERT_TRUE(
        decodeBits(bits, [&](BitStreamReader& r) { return wing->readState(r, 0, got, &base, 2); }));
    EXPECT_FLOAT_EQ(got.input, 0.5f);
    WingState big = base;
    big.input = -0.75f;
    const EncodedBits changed =
        encodeBits([&](BitStreamWriter& w) { wing->writeState(w, 0, big, &base, 2); });
    EXPECT_EQ(changed.bits, 7u);
    ASSERT_TRUE(decodeBits(changed, [&](BitStreamReader& r)
                           { return wing->readState(r, 0, got, &base, 2); }));
    EXPECT_NEAR(got.input, -0.75f, 1.0f / 31.0f);
    for (uint32_t mode : {0u, 1u, 3u})
    {
        WingState s;
        s.input = 0.3f;
        s.flags[2] = 1;
        const EncodedBits b =
            encodeBits([&](BitStreamWriter& w) { wing->writeState(w, 0, s, nullptr, mode); });
        WingState back;
        ASSERT_TRUE(decodeBits(b, [&](BitStreamReader& r)
                               { return wing->readState(r, 0, back, nullptr, mode); }));
        EXPECT_FLOAT_EQ(back.input, 0.3f);
        EXPECT_EQ(back.flags[2], 1);
    }
}

TEST_F(WingTest, NoForceBelowTheMinimumSpeed)
{
    owner.velocity = Vec4{0.0f, 0.0f, 0.9f, 0.0f};
    wing->updateForces(0.1f);
    EXPECT_FLOAT_EQ(wing->getForce().x, 0.0f);
    EXPECT_FLOAT_EQ(wing->getForce().y, 0.0f);
    EXPECT_FLOAT_EQ(wing->getForce().z, 0.0f);
}

TEST_F(WingTest, LiftAndDragAreCapped)
{
    data.baseAngleOfAttack = 3.0f;
    owner.velocity = Vec4{0.0f, 0.0f, 100.0f, 0.0f};
    const float dt = 0.1f;
    wing->updateForces(dt);
    EXPECT_NEAR(wing->getAngleOfAttack(), 3.0f, 1e-4f);
    const float weight = 9.8f * 100.0f;
    const Vec4 f = wing->getForce();
    // Level flight along z: lift along d x r = z x x = +y, drag along -z.
    EXPECT_NEAR(f.y, 3.0f * weight, 1e-2f);
    EXPECT_NEAR(f.z, -0.5f * 100.0f * 100.0f / dt, 1e-1f);
}

TEST_F(WingTest, VelocityAlongTheUpAxisGivesNinetyDegrees)
{
    data.baseAngleOfAttack = 2.0f;
    owner.velocity = Vec4{0.0f, -30.0f, 0.0f, 0.0f};
    wing->updateForces(0.1f);
    EXPECT_NEAR(wing->getAngleOfAttack(), 92.0f, 1e-3f);
    wing->applyForce(0.1f);
    EXPECT_FLOAT_EQ(owner.force.y, wing->getForce().y);
}

TEST(WingFactory, NullOnAllocationFailure)
{
    test::TestAllocator allocator;
    WingPhysicsData data;
    data.inputForFlap = 9; // refused with a message, roll used
    allocator.failNext = true;
    EXPECT_EQ(WingPhysics::create(allocator, &data, LinearTransform::identity()), nullptr);
    EXPECT_EQ(WingPhysics::create(allocator, nullptr, LinearTransform::identity()), nullptr);
    allocator.failNext = false;
    WingPhysics* wing = WingPhysics::create(allocator, &data, LinearTransform::identity());
    ASSERT_NE(wing, nullptr);
    WingPhysics::destroy(allocator, wing);
    EXPECT_EQ(allocator.live, 0);
}

} // namespace
} // namespace km
