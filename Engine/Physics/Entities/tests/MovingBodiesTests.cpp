// Moving bodies: the axis angle, free and axis bodies, the angular limit, the linear bounce, and
// the state kinds' round trips and bit costs.
#include "Engine/Physics/Entities/MovingBodies.h"

#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/Data/PhysicsData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace km;

namespace
{

constexpr float kPi = 3.1415927f;

struct Bits
{
    uint32_t words[64] = {};
    uint32_t count = 0;
};

template <typename Write> Bits encode(Write write)
{
    Bits out;
    BitStreamUntraced stream;
    stream.attachForWriting(out.words, sizeof(out.words));
    write(stream.writer());
    stream.writer().flush();
    out.count = stream.bitPosition();
    return out;
}

template <typename Read> bool decode(const Bits& in, Read read)
{
    BitStreamUntraced stream;
    stream.attachForReading(in.words, in.count);
    return read(stream.reader()) && stream.bitPosition() == in.count;
}

Quat axisQuat(int axis, float angle)
{
    Quat q{0.0f, 0.0f, 0.0f, std::cos(angle * 0.5f)};
    (&q.x)[axis] = std::sin(angle * 0.5f);
    return q;
}

TEST(RotationAngle, WrapsIntoMinusPiToPi)
{
    const Vec4 y{0.0f, 1.0f, 0.0f, 0.0f};
    const struct
    {
        float angle, expected;
    } cases[] = {{1.0f, 1.0f},   {3.5f, 3.5f - 2.0f * kPi},
                 {-1.0f, -1.0f}, {0.0f, 0.0f},
                 {-3.0f, -3.0f}, {kPi, kPi}};
    for (const auto& c : cases)
        EXPECT_NEAR(rotationAngleAbout(axisQuat(1, c.angle), y), c.expected, 1e-5f) << c.angle;
}

TEST(RotationBody, AxisBodyReportsItsAngle)
{
    RotationBodyData data;
    data.m_rotationAxis = 1;
    data.m_inertia = 4.0f;
    RotationBody body(&data, LinearTransform::identity(), 9);
    EXPECT_EQ(body.getAxis().y, 1.0f);
    EXPECT_EQ(body.getInverseBodyInertia().x, 1.0f);
    EXPECT_EQ(body.getInverseBodyInertia().y, 0.25f);
    body.setAngle(1.0f);
    EXPECT_NEAR(body.getAngle(), 1.0f, 1e-5f);
    body.setAngle(3.5f);
    EXPECT_NEAR(body.getAngle(), 3.5f - 2.0f * kPi, 1e-5f);
    EXPECT_EQ(body.getUserWord(), 9u);
}

TEST(RotationBody, FreeBodyHasNoAxisAndEqualInertia)
{
    RotationBodyData data;
    data.m_rotationAxis = -1;
    data.m_inertia = 2.0f;
    data.m_mass = 4.0f;
    RotationBody body(&data, LinearTransform::identity(), 0);
    EXPECT_FALSE(body.isAxisBody());
    EXPECT_EQ(body.getAxis().x, 0.0f);
    EXPECT_EQ(body.getAxis().y, 0.0f);
    EXPECT_EQ(body.getAxis().z, 0.0f);
    EXPECT_EQ(body.getInverseBodyInertia().x, 0.5f);
    EXPECT_EQ(body.getInverseBodyInertia().y, 0.5f);
    EXPECT_EQ(body.getInverseBodyInertia().z, 0.5f);
    EXPECT_EQ(body.getInverseMass(), 0.25f);
    // Momentum 1 about y turns it by about 0.5 rad/s.
    body.setAngularMomentum(Vec4{0.0f, 1.0f, 0.0f, 0.0f});
    EXPECT_NEAR(body.getAngularVelocity().y, 0.5f, 1e-6f);
    for (int i = 0; i < 10; ++i)
        body.step(0.1f);
    EXPECT_NEAR(rotationAngleAbout(body.getOrientation(), Vec4{0, 1, 0, 0}), 0.5f, 1e-3f);
}

TEST(RotationBody, OutOfRangeAxesMakeAFreeBody)
{
    for (int32_t axis : {-2, 3, 100, INT32_MIN})
    {
        RotationBodyData data;
        data.m_rotationAxis = axis;
        RotationBody body(&data, LinearTransform::identity(), 0);
        EXPECT_FALSE(body.isAxisBody()) << axis;
        body.setAngle(1.0f);
        body.step(0.1f);
    }
}

TEST(RotationBody, ConstraintMaximumStopsAtTheLimit)
{
    RotationBodyData data;
    data.m_rotationAxis = 1;
    data.m_useAngularConstraint = true;
    data.m_angularConstraintMax = 90.0f;
    data.m_angularConstraintMin = -90.0f;
    RotationBody body(&data, LinearTransform::identity(), 0);
    body.setAngle(1.5f);
    body.setAngularMomentum(Vec4{0.0f, 5000.0f, 0.0f, 0.0f});
    body.step(0.1f);
    EXPECT_NEAR(body.getAngle(), kPi / 2.0f, 1e-5f);
    EXPECT_EQ(body.getAngularMomentum().y, 0.0f);
    EXPECT_EQ(body.getAngularVelocity().y, 0.0f);
}

TEST(RotationBody, LimitsWithoutProviderComeFromTheData)
{
    RotationBodyData data;
    data.m_angularConstraintMax = 400.0f;
    data.m_angularConstraintMin = 30.0f;
    RotationBody body(&data, LinearTransform::identity(), 0);
    float lo = 1.0f, hi = 0.0f;
    body.getAngularLimits(Vec4{}, Vec4{}, Vec4{}, lo, hi);
    EXPECT_EQ(lo, 0.0f); // minimum at most 0
    EXPECT_EQ(hi, kPi);  // maximum at most pi
}

RotationBodyState axisState(const RotationBody& body, float angle, float momentum)
{
    (void)body;
    RotationBodyState s;
    s.orientation = axisQuat(1, angle);
    s.angularMomentum = Vec4{0.0f, momentum, 0.0f, 0.0f};
    s.torque = Vec4{0.0f, 2.0f, 0.0f, 0.0f};
    return s;
}

TEST(RotationBodyState, AxisKindsRoundTrip)
{
    RotationBodyData data;
    data.m_rotationAxis = 1;
    RotationBody body(&data, LinearTransform::identity(), 0);
    const RotationBodyState s = axisState(body, 0.75f, 3.0f);
    const RotationBodyState reference = axisState(body, 0.25f, 1.0f);
    const float tolerance[4] = {0.0f, kPi / 32767.0f * 2.0f, kPi / 127.0f * 2.0f,
                                kPi / 32767.0f * 2.0f};
    for (uint32_t kind = 0; kind < 4; ++kind)
    {
        const Bits bits =
            encode([&](BitStreamWriter& w) { body.writeState(w, s, &reference, kind); });
        RotationBodyState back;
        ASSERT_TRUE(decode(bits, [&](BitStreamReader& r)
                           { return body.readState(r, back, &reference, kind); }))
            << kind;
        EXPECT_NEAR(rotationAngleAbout(back.orientation, body.getAxis()), 0.75f,
                    tolerance[kind] + 1e-6f)
            << kind;
        EXPECT_EQ(back.angularMomentum.y, 3.0f) << kind;
        EXPECT_EQ(back.torque.y, 2.0f) << kind;
    }
    const Bits nothing = encode([&](BitStreamWriter& w) { body.writeState(w, s, nullptr, 4); });
    EXPECT_EQ(nothing.count, 0u);
}

TEST(RotationBodyState, UnchangedAxisStateWritesOneClearedBit)
{
    RotationBodyData data;
    data.m_rotationAxis = 0;
    RotationBody body(&data, LinearTransform::identity(), 0);
    RotationBodyState rest;
    const Bits compact = encode([&](BitStreamWriter& w) { body.writeState(w, rest, nullptr, 2); });
    // orientation bool, momentum bool, three absent torque components.
    EXPECT_EQ(compact.count, 5u);
    EXPECT_EQ(compact.words[0] >> 31, 0u);
    const Bits delta = encode([&](BitStreamWriter& w) { body.writeState(w, rest, &rest, 1); });
    EXPECT_EQ(delta.count, 5u);
}

TEST(RotationBodyState, FreeKindsRoundTrip)
{
    RotationBodyData data;
    data.m_rotationAxis = -1;
    RotationBody body(&data, LinearTransform::identity(), 0);
    RotationBodyState s;
    const float n = std::sqrt(0.01f + 0.04f + 0.09f + 0.86f);
    s.orientation = Quat{0.1f / n, 0.2f / n, -0.3f / n, std::sqrt(0.86f) / n};
    s.angularMomentum = Vec4{1.0f, 0.0f, -2.0f, 0.0f};
    s.torque = Vec4{0.0f, 0.5f, 0.0f, 0.0f};
    const RotationBodyState reference;
    for (uint32_t kind = 0; kind < 4; ++kind)
    {
        const Bits bits =
            encode([&](BitStreamWriter& w) { body.writeState(w, s, &reference, kind); });
        RotationBodyState back;
        ASSERT_TRUE(decode(bits, [&](BitStreamReader& r)
                           { return body.readState(r, back, &reference, kind); }))
            << kind;
        // Quaternions q and -q are one rotation.
        const float dot =
            back.orientation.x * s.orientation.x + back.orientation.y * s.orientation.y +
            back.orientation.z * s.orientation.z + back.orientation.w * s.orientation.w;
        EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-3f) << kind;
        EXPECT_EQ(back.angularMomentum.x, 1.0f) << kind;
        EXPECT_EQ(back.angularMomentum.z, -2.0f) << kind;
        EXPECT_EQ(back.torque.y, 0.5f) << kind;
    }
}

TEST(RotationBodyState, ApplyRefusesInvalidFloats)
{
    RotationBodyData data;
    data.m_rotationAxis = 2;
    RotationBody body(&data, LinearTransform::identity(), 0);
    body.setAngle(0.5f);
    RotationBodyState bad;
    bad.orientation = Quat{NAN, 0.0f, 0.0f, 1.0f};
    body.applyState(bad);
    EXPECT_NEAR(body.getAngle(), 0.5f, 1e-6f);
    RotationBodyState good;
    good.orientation = axisQuat(2, -0.25f);
    good.angularMomentum = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    body.applyState(good);
    EXPECT_NEAR(body.getAngle(), -0.25f, 1e-6f);
    EXPECT_NEAR(body.getAngularVelocity().z, 1.0f / 1000.0f, 1e-7f);
    uint32_t size = 0;
    RotationBody::constructState(nullptr, &size);
    EXPECT_EQ(size, sizeof(RotationBodyState));
}

TEST(LinearMovingBody, BouncesOffTheStart)
{
    LinearMovingBodyData data;
    data.m_axis = Vec3{0.0f, 0.0f, 2.0f, 0.0f};
    data.m_start.m_pos = 0.0f;
    data.m_start.m_endDamping = 0.5f;
    data.m_start.m_springLength = 0.0f;
    data.m_end.m_pos = 1.0f;
    data.m_end.m_endDamping = 0.5f;
    data.m_end.m_springLength = 0.0f;
    LinearTransform base = LinearTransform::identity();
    base.trans = Vec3{1.0f, 2.0f, 3.0f, 1.0f};
    LinearMovingBody body(&data, base, 0);
    body.setPosition(0.1f);
    body.setVelocity(-2.0f);
    body.step(0.1f);
    EXPECT_NEAR(body.getVelocity(), 1.0f, 1e-6f);
    EXPECT_NEAR(body.getPosition(), 0.05f, 1e-6f);
    EXPECT_NEAR(body.getTransform().trans.z, 3.1f, 1e-6f);
    EXPECT_EQ(body.getTransform().trans.x, 1.0f);
    // Within a spring the body is pushed along.
    data.m_end.m_springLength = 0.5f;
    data.m_end.m_springAcceleration = 4.0f;
    body.setPosition(0.75f);
    body.setVelocity(0.0f);
    body.step(0.1f);
    EXPECT_NEAR(body.getVelocity(), 0.5f * 4.0f * 0.1f, 1e-6f);
}

TEST(LinearMovingBodyState, KindsAndCosts)
{
    LinearMovingBodyData data;
    LinearMovingBody body(&data, LinearTransform::identity(), 0);
    LinearMovingBodyState s;
    s.position = 0.5f;
    s.velocity = -1.5f;
    for (uint32_t kind : {0u, 2u, 3u})
    {
        const Bits bits = encode([&](BitStreamWriter& w) { body.writeState(w, s, nullptr, kind); });
        EXPECT_EQ(bits.count, 64u);
        LinearMovingBodyState back;
        ASSERT_TRUE(decode(bits, [&](BitStreamReader& r)
                           { return body.readState(r, back, nullptr, kind); }));
        EXPECT_TRUE(back.equals(s));
    }
    const Bits same = encode([&](BitStreamWriter& w) { body.writeState(w, s, &s, 1); });
    EXPECT_EQ(same.count, 1u);
    LinearMovingBodyState back;
    ASSERT_TRUE(decode(same, [&](BitStreamReader& r) { return body.readState(r, back, &s, 1); }));
    EXPECT_TRUE(back.equals(s));
    const Bits changed = encode([&](BitStreamWriter& w) { body.writeState(w, s, nullptr, 1); });
    EXPECT_EQ(changed.count, 65u);
    EXPECT_EQ(encode([&](BitStreamWriter& w) { body.writeState(w, s, nullptr, 7); }).count, 0u);

    LinearMovingBodyState bad;
    bad.position = INFINITY;
    body.applyState(s);
    body.applyState(bad);
    EXPECT_EQ(body.getPosition(), 0.5f);
}

} // namespace

#ifdef KM_FUZZ_CORPUS_DIR
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{

TEST(MovingBodySeeds, TheSeedsAreInTheTreeAndRead)
{
    const std::filesystem::path dir =
        std::filesystem::path(KM_FUZZ_CORPUS_DIR) / "MovingBodyStateFuzz";
    uint32_t count = 0;
    RotationBodyData data;
    data.m_rotationAxis = 1;
    RotationBody body(&data, LinearTransform::identity(), 0);
    for (const auto& entry : std::filesystem::directory_iterator(dir))
    {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty());
        uint32_t words[16] = {};
        std::memcpy(words, bytes.data() + 1, std::min<size_t>(bytes.size() - 1, sizeof(words)));
        BitStreamUntraced stream;
        stream.attachForReading(words, uint32_t((bytes.size() - 1) * 8));
        RotationBodyState state;
        body.readState(stream.reader(), state, nullptr, uint32_t(bytes[0]) & 3u);
        body.applyState(state);
        ++count;
    }
    EXPECT_GE(count, 6u);
}

} // namespace
#endif
