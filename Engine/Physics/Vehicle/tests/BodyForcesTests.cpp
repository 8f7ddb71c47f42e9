// Motion damping and aero drag against a recording body, and the aero drag state codec.
#include "Engine/Physics/Vehicle/BodyForces.h"

#include "StateStreamHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace km
{
namespace
{

struct AppliedForce
{
    float dt;
    Vec4 force, point;
};

class FakeBody : public VehicleBody
{
public:
    bool resting = false;
    float mass = 100.0f;
    LinearTransform transform = LinearTransform::identity();
    Vec4 linear{}, angular{};
    std::vector<AppliedForce> forces;
    int velocityWrites = 0;

    bool isStaticOrInactive() const override { return resting; }
    float getMass() const override { return mass; }
    LinearTransform getTransform() const override { return transform; }
    Vec4 getLinearVelocity() const override { return linear; }
    Vec4 getAngularVelocity() const override { return angular; }
    void setLinearVelocity(const Vec4& v) override
    {
        linear = v;
        ++velocityWrites;
    }
    void setAngularVelocity(const Vec4& v) override
    {
        angular = v;
        ++velocityWrites;
    }
    void applyForceAtPoint(float dt, const Vec4& force, const Vec4& point) override
    {
        forces.push_back({dt, force, point});
    }
};

class FakeOwner : public VehicleBodyOwner
{
public:
    FakeBody body;
    bool skip = false;
    Vec4 centre{};
    VehicleBody* getBody() override { return &body; }
    bool skipsMotionDamping() const override { return skip; }
    Vec4 getCenterOffset() const override { return centre; }
};

TEST(MotionDamping, ZeroCoefficientsChangeNothing)
{
    FakeOwner owner;
    owner.body.linear = Vec4{1.5f, -2.0f, 3.25f, 0};
    owner.body.angular = Vec4{0.5f, 0.25f, -1.0f, 0};
    MotionDampingData data;
    MotionDampingComponent damping(&data, &owner);
    damping.update(0.016f);
    EXPECT_EQ(owner.body.linear.x, 1.5f);
    EXPECT_EQ(owner.body.linear.y, -2.0f);
    EXPECT_EQ(owner.body.linear.z, 3.25f);
    EXPECT_EQ(owner.body.angular.x, 0.5f);
    EXPECT_EQ(owner.body.angular.z, -1.0f);
}

TEST(MotionDamping, DecaysPerAxisAndSkips)
{
    FakeOwner owner;
    owner.body.linear = Vec4{2.0f, 2.0f, 2.0f, 0};
    owner.body.angular = Vec4{1.0f, 1.0f, 1.0f, 0};
    MotionDampingData data;
    data.Pitch = 1.0f;
    data.Roll = 0.5f;
    data.Linear = 1.0f;
    data.LinearModifier = Vec3{0.0f, 1.0f, 2.0f, 0.0f};
    MotionDampingComponent damping(&data, &owner);
    damping.update(0.1f);
    EXPECT_NEAR(owner.body.angular.x, std::exp(-1.0), 1e-6);
    EXPECT_FLOAT_EQ(owner.body.angular.y, 1.0f);
    EXPECT_NEAR(owner.body.angular.z, std::exp(-0.5), 1e-6);
    EXPECT_FLOAT_EQ(owner.body.linear.x, 2.0f);
    EXPECT_NEAR(owner.body.linear.y, 2.0 * std::exp(-1.0), 1e-6);
    EXPECT_NEAR(owner.body.linear.z, 2.0 * std::exp(-2.0), 1e-6);

    owner.body.velocityWrites = 0;
    owner.skip = true;
    damping.update(0.1f);
    owner.skip = false;
    owner.body.resting = true;
    damping.update(0.1f);
    EXPECT_EQ(owner.body.velocityWrites, 0);
}

TEST(AeroDrag, QuadraticDragCappedAndAppliedAtOffset)
{
    FakeOwner owner;
    owner.body.mass = 10.0f;
    owner.body.transform.trans = Vec3{100.0f, 0.0f, 0.0f, 0.0f};
    owner.body.linear = Vec4{0.0f, 0.0f, 2.0f, 0}; // forward at 2 m/s
    owner.centre = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    AeroDynamicPhysicsData data;
    data.BodyDrag = Vec3{1.0f, 1.0f, 0.5f, 0.0f};
    data.BodyDragOffsetXY = Vec3{0.0f, 0.0f, -3.0f, 0.0f};
    AeroDragComponent drag(&data, &owner);
    drag.update(0.1f, nullptr);
    ASSERT_EQ(owner.body.forces.size(), 3u);
    // z: h = -2, D = 0.5 x 10 x 4 = 20 < L = |10 x 2| / 0.1 = 200: force -20 along z.
    const AppliedForce& z = owner.body.forces[2];
    EXPECT_FLOAT_EQ(z.force.z, -20.0f);
    EXPECT_FLOAT_EQ(z.point.x, 100.0f);
    EXPECT_FLOAT_EQ(z.point.y, 1.0f);
    EXPECT_FLOAT_EQ(z.point.z, -3.0f);
    EXPECT_EQ(owner.body.forces[0].force.x, 0.0f);

    // A huge coefficient is capped so that one step at most stops the motion.
    owner.body.forces.clear();
    drag.setDragOverride(Vec4{0.0f, 0.0f, 1000.0f, 0.0f});
    drag.update(0.1f, nullptr);
    EXPECT_FLOAT_EQ(owner.body.forces[2].force.z, -200.0f);
    // A resting body gets nothing.
    owner.body.forces.clear();
    owner.body.resting = true;
    drag.update(0.1f, nullptr);
    EXPECT_TRUE(owner.body.forces.empty());
}

TEST(AeroDragState, ModeCostsAndRoundTrips)
{
    const AeroDragState none;
    const EncodedBits delta =
        encodeBits([&](BitStreamWriter& w) { AeroDragComponent::writeState(w, none, nullptr, 1); });
    EXPECT_EQ(delta.bits, 4u);
    const EncodedBits full =
        encodeBits([&](BitStreamWriter& w) { AeroDragComponent::writeState(w, none, nullptr, 0); });
    EXPECT_EQ(full.bits, 16u);
    for (uint32_t mode : {2u, 3u})
    {
        const EncodedBits nothing = encodeBits(
            [&](BitStreamWriter& w) { AeroDragComponent::writeState(w, none, nullptr, mode); });
        EXPECT_EQ(nothing.bits, 0u);
    }

    AeroDragState s;
    s.overrideDrag = 1;
    s.dragOverride = Vec4{0.5f, 0.0f, -2.0f, 0.0f};
    s.overrideOffsetXY = 1;
    s.offsetXYOverride = Vec4{1.0f, 2.0f, 3.0f, 0.0f};
    s.offsetYZOverride = Vec4{7.0f, 0.0f, 0.0f, 0.0f}; // sent in mode 0 although not selected
    const EncodedBits f =
        encodeBits([&](BitStreamWriter& w) { AeroDragComponent::writeState(w, s, nullptr, 0); });
    EXPECT_EQ(f.bits, 4u + 12u + 6u * 32u);
    AeroDragState r;
    EXPECT_TRUE(decodeBits(f, [&](BitStreamReader& rd)
                           { return AeroDragComponent::readState(rd, r, nullptr, 0); }));
    EXPECT_EQ(r.overrideDrag, 1);
    EXPECT_EQ(r.overrideOffsetYZ, 0);
    EXPECT_EQ(r.dragOverride.z, -2.0f);
    EXPECT_EQ(r.offsetYZOverride.x, 7.0f);
    EXPECT_EQ(r.offsetXYOverride.y, 2.0f);

    // Mode 1: an unchanged selected vector costs its two bits; a changed one travels as a
    // position; a vector not sent keeps the value in the record read into.
    const EncodedBits same =
        encodeBits([&](BitStreamWriter& w) { AeroDragComponent::writeState(w, s, &s, 1); });
    EXPECT_EQ(same.bits, 6u);
    AeroDragState keep;
    keep.dragOverride = Vec4{9.0f, 9.0f, 9.0f, 0.0f};
    EXPECT_TRUE(decodeBits(same, [&](BitStreamReader& rd)
                           { return AeroDragComponent::readState(rd, keep, &s, 1); }));
    EXPECT_EQ(keep.overrideDrag, 1);
    EXPECT_EQ(keep.dragOverride.x, 9.0f);
    const EncodedBits moved =
        encodeBits([&](BitStreamWriter& w) { AeroDragComponent::writeState(w, s, nullptr, 1); });
    AeroDragState back;
    EXPECT_TRUE(decodeBits(moved, [&](BitStreamReader& rd)
                           { return AeroDragComponent::readState(rd, back, nullptr, 1); }));
    EXPECT_NEAR(back.offsetXYOverride.z, 3.0f, 0.01f);
    EXPECT_NEAR(back.dragOverride.x, 0.5f, 0.01f);
}

TEST(AeroDragState, InvalidFloatsRefusedAndSizeReported)
{
    const EncodedBits bad = encodeBits(
        [&](BitStreamWriter& w)
        {
            w.writeBool(1);
            w.writeBool(1);
            w.writeBits(0x7FC00000u, 32); // NaN x
            w.writeBits(0, 2);
            for (int i = 0; i < 3; ++i)
                w.writeBits(0, 4);
        });
    AeroDragState r;
    r.dragOverride = Vec4{1.0f, 2.0f, 3.0f, 0.0f};
    EXPECT_TRUE(decodeBits(bad, [&](BitStreamReader& rd)
                           { return AeroDragComponent::readState(rd, r, nullptr, 0); }));
    EXPECT_EQ(r.dragOverride.x, 1.0f);
    uint32_t size = 0;
    AeroDragComponent::constructState(nullptr, &size);
    EXPECT_EQ(size, 80u);
    AeroDragComponent c(nullptr, nullptr);
    r.dragOverride = Vec4{NAN, 0.0f, 0.0f, 0.0f};
    c.restoreState(r);
    EXPECT_EQ(c.overrides().dragOverride.x, 0.0f);
}

} // namespace
} // namespace km
