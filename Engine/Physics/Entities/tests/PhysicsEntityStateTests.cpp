#include "Engine/Physics/Entities/PhysicsEntityState.h"

#include "Engine/Core/Stream/BitStream.h"
#include "PhysicsEntityFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using km::BitStreamUntraced;
using km::PhysicsEntityState;

struct Encoded
{
    std::vector<uint32_t> words = std::vector<uint32_t>(256, 0);
    uint32_t bits = 0;
};

Encoded encode(const PhysicsEntityState& s, const PhysicsEntityState* ref, int mode)
{
    Encoded e;
    BitStreamUntraced stream;
    stream.attachForWriting(e.words.data(), uint32_t(e.words.size() * 4));
    km::writePhysicsEntityState(stream.writer(), s, ref, mode);
    stream.writer().flush();
    e.bits = stream.bitPosition();
    return e;
}

PhysicsEntityState decode(Encoded& e, const PhysicsEntityState* ref, int mode,
                          PhysicsEntityState start = PhysicsEntityState{})
{
    BitStreamUntraced stream;
    stream.attachForReading(e.words.data(), e.bits);
    km::readPhysicsEntityState(stream.reader(), start, ref, mode);
    EXPECT_FALSE(stream.reader().overflowed());
    EXPECT_EQ(stream.bitPosition(), e.bits);
    return start;
}

PhysicsEntityState moving()
{
    PhysicsEntityState s;
    const float n = 1.0f / std::sqrt(1.0f + 0.04f + 0.09f + 0.16f);
    s.m_rotation = km::Quat{0.2f * n, 0.3f * n, 0.4f * n, n};
    s.m_position = km::Vec4{10.25f, -3.5f, 7.125f, 0.0f};
    s.m_linearVelocity = km::Vec4{1.5f, 0.0f, -2.0f, 0.0f};
    s.m_angularVelocity = km::Vec4{0.0f, 0.75f, 0.0f, 0.0f};
    s.m_flag = 1;
    return s;
}

void expectVec(const km::Vec4& a, const km::Vec4& b, float tolerance = 0.0f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(PhysicsEntityStateTest, ZeroVelocitiesCostOneFlagPerComponentInEveryMode)
{
    PhysicsEntityState still = moving();
    still.m_linearVelocity = km::Vec4{};
    still.m_angularVelocity = km::Vec4{};
    for (int mode = 0; mode < 4; ++mode)
    {
        // Against a reference with the same velocities, so the kind-1 differences are zero.
        const Encoded a = encode(still, nullptr, mode);
        PhysicsEntityState fast = still;
        fast.m_linearVelocity = km::Vec4{1.0f, 2.0f, 3.0f, 0.0f};
        const Encoded b = encode(fast, nullptr, mode);
        EXPECT_EQ(b.bits - a.bits, 3u * 32u) << mode;
    }
    // Kind 0 in full: 128 rotation, 96 position, 6 velocity flags, 1 flag bit.
    EXPECT_EQ(encode(PhysicsEntityState{}, nullptr, 0).bits, 128u + 96u + 6u + 1u);
}

TEST(PhysicsEntityStateTest, RawAndCompactKindsRoundTrip)
{
    const PhysicsEntityState s = moving();
    for (int mode : {0, 2})
    {
        Encoded e = encode(s, nullptr, mode);
        const PhysicsEntityState r = decode(e, nullptr, mode);
        const float tolerance = mode == 0 ? 0.0f : 0.01f;
        EXPECT_NEAR(r.m_rotation.x, s.m_rotation.x, tolerance) << mode;
        EXPECT_NEAR(r.m_rotation.w, s.m_rotation.w, tolerance) << mode;
        expectVec(r.m_position, s.m_position, tolerance);
        expectVec(r.m_linearVelocity, s.m_linearVelocity);
        expectVec(r.m_angularVelocity, s.m_angularVelocity);
        EXPECT_EQ(r.m_flag & 1, 1);
    }
}

TEST(PhysicsEntityStateTest, NullReferenceMeansTheDefaultState)
{
    const PhysicsEntityState s = moving();
    const PhysicsEntityState identity;
    Encoded a = encode(s, nullptr, 1);
    Encoded b = encode(s, &identity, 1);
    ASSERT_EQ(a.bits, b.bits);
    EXPECT_EQ(0, std::memcmp(a.words.data(), b.words.data(), a.words.size() * 4));
    const PhysicsEntityState r = decode(a, nullptr, 1);
    expectVec(r.m_position, s.m_position, 1.0f / 1024.0f);
    expectVec(r.m_linearVelocity, s.m_linearVelocity);
    EXPECT_NEAR(r.m_rotation.y, s.m_rotation.y, 1e-3f);
}

TEST(PhysicsEntityStateTest, KindThreeReadAsKindZeroEqualsTheKindOneResult)
{
    const PhysicsEntityState s = moving();
    PhysicsEntityState ref = moving();
    ref.m_position = km::Vec4{9.0f, -3.0f, 7.0f, 0.0f};
    ref.m_rotation = km::Quat{0.0f, 0.0f, 0.0f, 1.0f};
    ref.m_linearVelocity = km::Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    Encoded one = encode(s, &ref, 1);
    Encoded three = encode(s, &ref, 3);
    const PhysicsEntityState a = decode(one, &ref, 1);
    const PhysicsEntityState b = decode(three, nullptr, 0);
    const PhysicsEntityState c = decode(three, &ref, 3);
    for (const PhysicsEntityState* r : {&b, &c})
    {
        EXPECT_EQ(r->m_rotation.x, a.m_rotation.x);
        EXPECT_EQ(r->m_rotation.y, a.m_rotation.y);
        EXPECT_EQ(r->m_rotation.z, a.m_rotation.z);
        EXPECT_EQ(r->m_rotation.w, a.m_rotation.w);
        expectVec(r->m_position, a.m_position);
        expectVec(r->m_linearVelocity, a.m_linearVelocity);
        expectVec(r->m_angularVelocity, a.m_angularVelocity);
    }
    // The quantised position is not the exact one, but within a step.
    expectVec(a.m_position, s.m_position, 1.0f / 1024.0f);
}

TEST(PhysicsEntityStateTest, ReadersKeepOrTakeTheUnsentFlagBits)
{
    PhysicsEntityState s = moving();
    s.m_flag = 0xF0; // bit 0 clear; the high bits are never sent
    PhysicsEntityState start;
    start.m_flag = 0x0B;
    PhysicsEntityState ref;
    ref.m_flag = 0x41;
    for (int mode : {0, 2, 3})
    {
        Encoded e = encode(s, &ref, mode);
        EXPECT_EQ(decode(e, &ref, mode, start).m_flag, 0x0A) << mode;
    }
    Encoded e = encode(s, &ref, 1);
    EXPECT_EQ(decode(e, &ref, 1, start).m_flag, 0x40);
}

TEST(PhysicsEntityStateTest, OtherKindsWriteAndReadNothing)
{
    const PhysicsEntityState s = moving();
    for (int mode : {-1, 4, 7})
    {
        Encoded e = encode(s, nullptr, mode);
        EXPECT_EQ(e.bits, 0u);
        const PhysicsEntityState r = decode(e, nullptr, mode);
        EXPECT_EQ(r.m_position.x, 0.0f);
    }
}

} // namespace

TEST_F(PhysicsEntityTest, GetStateTakesPositionAndVelocitiesButNotTheFlag)
{
    using namespace km;
    Body* main = body();
    const float p[3] = {4.0f, 5.0f, 6.0f};
    main->setPosition(p);
    PhysicsEntity entity(EntityCreationInfo{}, info(main), PhysicsKind_Dynamic);
    entity.setLinearVelocity(Vec4{1.0f, 2.0f, 3.0f, 0.0f});
    entity.setAngularVelocity(Vec4{0.0f, 0.5f, 0.0f, 0.0f});
    main->activate();
    PhysicsEntityState s;
    s.m_flag = 0x7E;
    entity.getState(s);
    EXPECT_EQ(s.m_flag, 0x7E);
    EXPECT_EQ(s.m_position.x, 4.0f);
    EXPECT_EQ(s.m_position.z, 6.0f);
    EXPECT_EQ(s.m_rotation.w, 1.0f);
    EXPECT_EQ(s.m_linearVelocity.y, 2.0f);
    EXPECT_EQ(s.m_angularVelocity.y, 0.5f);
    // Asleep: both velocities read zero.
    main->deactivate();
    entity.getState(s);
    EXPECT_EQ(s.m_linearVelocity.y, 0.0f);
    EXPECT_EQ(s.m_angularVelocity.y, 0.0f);
    EXPECT_EQ(s.m_position.y, 5.0f);
}
