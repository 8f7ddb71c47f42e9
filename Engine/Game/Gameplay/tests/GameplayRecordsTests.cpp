// The impact record's valid window and encodings, and the warp pose's transform round trip.
#include "Engine/Core/Math/Quaternion.h"
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Entity/MaterialGrid.h"
#include "Engine/Game/Gameplay/GameplayRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace km;

namespace
{
struct Wire
{
    std::vector<uint8_t> bytes = std::vector<uint8_t>(256, 0);
    uint32_t bits = 0;
};

Wire writeImpact(ImpactRecord& record, const Vec3& reference, float now)
{
    Wire wire;
    BitStream stream;
    stream.attachForWriting(wire.bytes.data(), uint32_t(wire.bytes.size()));
    record.write(stream.writer(), reference, now);
    stream.writer().flush();
    wire.bits = stream.bitPosition();
    return wire;
}

ImpactRecord readImpact(const Wire& wire, const Vec3& reference)
{
    BitStream stream;
    stream.attachForReading(wire.bytes.data(), wire.bits);
    ImpactRecord record;
    record.m_timeStamp = 123.0f;
    record.read(stream.reader(), reference);
    return record;
}
} // namespace

TEST(ImpactRecord, ValidWindowClearsForGood)
{
    ImpactRecord record;
    record.set(10.0f, 1, 2, {1, 2, 3, 0}, {0, 1, 0, 0}, 2.0f);
    EXPECT_GT(writeImpact(record, {}, 11.0f).bits, 1u);
    EXPECT_TRUE(record.m_valid);
    EXPECT_EQ(writeImpact(record, {}, 11.01f).bits, 1u);
    EXPECT_FALSE(record.m_valid);
    EXPECT_EQ(writeImpact(record, {}, 10.5f).bits, 1u); // stays cleared until the next set
    record.set(10.0f, 1, 2, {1, 2, 3, 0}, {0, 1, 0, 0}, 2.0f);
    EXPECT_GT(writeImpact(record, {}, 10.5f).bits, 1u);
}

TEST(ImpactRecord, EncodingsRoundTrip)
{
    const Vec3 reference{100, 50, -20, 0};
    const struct
    {
        float magnitude;
        float expected;
    } magnitudes[] = {{-2.0f, 2.0f}, {0.1f, 0.3125f}, {7.5f, 5.0f}, {5.0f, 5.0f}, {NAN, 0.3125f}};
    for (const auto& m : magnitudes)
    {
        ImpactRecord record;
        record.set(0.0f, 40000u, 7u, {101.5f, 49.25f, -18.0f, 0}, {0, 0, 1, 0}, m.magnitude);
        const Wire wire = writeImpact(record, reference, 0.0f);
        const ImpactRecord read = readImpact(wire, reference);
        ASSERT_TRUE(read.m_valid);
        EXPECT_EQ(read.m_timeStamp, 123.0f); // not on the wire
        EXPECT_EQ(read.m_indexA, 40000u & 0x7fffu);
        EXPECT_EQ(read.m_indexB, 7u);
        EXPECT_NEAR(read.m_position.x, 101.5f, 0.01f);
        EXPECT_NEAR(read.m_position.y, 49.25f, 0.01f);
        EXPECT_NEAR(read.m_position.z, -18.0f, 0.01f);
        EXPECT_NEAR(read.m_direction.z, 1.0f, 0.05f);
        // Four bits over [0, 5]: a step of 1/3.
        EXPECT_NEAR(read.m_magnitude, m.expected, 5.0f / 15.0f / 2.0f + 1e-6f) << m.magnitude;
        EXPECT_GE(read.m_magnitude, 0.0f);
    }
}

namespace
{
template <class T> T* makeData()
{
    T* object = static_cast<T*>(T::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    object->addRef();
    return object;
}
} // namespace

TEST(ImpactRecord, ResolvePastTheTableGivesTheDefault)
{
    TypeInfo::initializeAll();
    MaterialGridData* table = makeData<MaterialGridData>();
    MaterialContainerPair* fallback = makeData<MaterialContainerPair>();
    MaterialContainerPair* first = makeData<MaterialContainerPair>();
    table->m_defaultMaterial.reset(fallback);
    table->m_materialPairs.assign(&first, 1);
    ImpactRecord record;
    record.set(0.0f, 0, 5, {1, 2, 3, 0}, {1, 0, 0, 0}, 1.5f);
    ResolvedImpact out;
    record.resolve(*table, out);
    EXPECT_EQ(out.m_entryA, first);
    EXPECT_EQ(out.m_entryB, fallback);
    EXPECT_EQ(out.m_magnitude, 1.5f);
    EXPECT_EQ(out.m_position.z, 3.0f);
    first->release();
    fallback->release();
    table->release();
}

TEST(EntityQueryInfo, StoresEachArgument)
{
    int object = 0;
    const EntityQueryInfo info(2, {1, 2, 3, 0}, 0.5f, {0, 0, 1, 0}, &object, -1, 99u, 1, 0);
    EXPECT_EQ(info.m_kind, 2);
    EXPECT_EQ(info.m_amount, 0.5f);
    EXPECT_EQ(info.m_id, -1);
    EXPECT_EQ(info.m_flagA, 1);
    EXPECT_EQ(info.m_flagB, 0);
    EXPECT_EQ(info.m_object, &object);
    EXPECT_EQ(info.m_position.y, 2.0f);
}

TEST(WarpAnimationPose, TransformRoundTripAndQuarterTurn)
{
    // Row-vector rotation of 0.7 rad about an arbitrary axis, built from a quaternion.
    const float half = 0.35f;
    const float n = 1.0f / std::sqrt(3.0f);
    LinearTransform source =
        quatToRows({n * std::sin(half), n * std::sin(half), n * std::sin(half), std::cos(half)});
    source.trans = {4, 5, 6, 1};

    WarpAnimationPose pose;
    setWarpPoseFromTransforms(&source, 1, &pose);
    EXPECT_EQ(pose.m_count, 1);
    EXPECT_EQ(pose.m_valid, 1);
    // The stored rotation is the transform's turned by -90 degrees about Y.
    const Quat stored = pose.m_rotations[0];
    const Quat expected = quatHamilton(
        Quat::fromMatrix(source), {0, float(std::sin(-M_PI / 4)), 0, float(std::cos(-M_PI / 4))});
    const float sign = stored.w * expected.w >= 0 ? 1.0f : -1.0f;
    EXPECT_NEAR(stored.x, sign * expected.x, 1e-5f);
    EXPECT_NEAR(stored.y, sign * expected.y, 1e-5f);
    EXPECT_NEAR(stored.w, sign * expected.w, 1e-5f);

    LinearTransform back;
    warpChannelToTransform(back, pose);
    const Vec3* rows[] = {&source.right, &source.up, &source.forward};
    const Vec3* got[] = {&back.right, &back.up, &back.forward};
    for (int r = 0; r < 3; ++r)
    {
        EXPECT_NEAR(got[r]->x, rows[r]->x, 1e-5f);
        EXPECT_NEAR(got[r]->y, rows[r]->y, 1e-5f);
        EXPECT_NEAR(got[r]->z, rows[r]->z, 1e-5f);
    }
    EXPECT_EQ(back.trans.x, 4.0f);
    EXPECT_EQ(back.trans.z, 6.0f);
    EXPECT_EQ(back.trans.w, 1.0f);
}

TEST(WarpAnimationPose, ListForms)
{
    WarpAnimationPose pose;
    pose.m_positions[0] = {9, 9, 9, 0};
    setWarpPoseFromTransforms(nullptr, 0, &pose);
    EXPECT_EQ(pose.m_count, 0);
    EXPECT_EQ(pose.m_valid, 1);
    EXPECT_EQ(pose.m_positions[0].x, 9.0f);
    setWarpPoseFromTransforms(nullptr, 0, nullptr); // no pose: nothing

    LinearTransform many[7];
    for (int i = 0; i < 7; ++i)
    {
        many[i] = LinearTransform::identity();
        many[i].trans = {float(i), 0, 0, 1};
    }
    setWarpPoseFromTransforms(many, 7, &pose);
    EXPECT_EQ(pose.m_count, kWarpChannelCount);
    EXPECT_EQ(pose.m_positions[4].x, 4.0f);
    pose.m_current = 3;
    LinearTransform out;
    EXPECT_EQ(warpChannelToTransform(out, pose).trans.x, 3.0f);
    EXPECT_NEAR(out.right.x, 1.0f, 1e-6f);
}
