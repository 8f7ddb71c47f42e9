#include "External/Qv/Collision/volumes/PartProvider.h"
#include "External/Qv/Collision/volumes/Volume.h"

#include <gtest/gtest.h>

using namespace zw::collision;
using zw::math::vpu::Vector3;
using zw::math::vpu::Vector4;

namespace
{

void ExpectXYZ(const Vector4& v, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(v.X(), x);
    EXPECT_FLOAT_EQ(v.Y(), y);
    EXPECT_FLOAT_EQ(v.Z(), z);
}

// A provider kind that records what the scaling slots receive.
struct Recorder
{
    int clears = 0;
    int scales = 0;
    const PartProvider* provider = nullptr;
    float factor = 0;
    bool once = false;
};
Recorder s_recorder;

void RecordClear(PartProvider* p)
{
    ++s_recorder.clears;
    s_recorder.provider = p;
}

int RecordScale(PartProvider* p, float factor, bool once)
{
    ++s_recorder.scales;
    s_recorder.provider = p;
    s_recorder.factor = factor;
    s_recorder.once = once;
    return 17;
}

constexpr PartProviderDescriptor RecordingDescriptor{
    0x12345, nullptr, 16, 1, nullptr, nullptr, nullptr, 0, &RecordClear, &RecordScale};

class Scaling : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterVolumeTypes();
        s_recorder = Recorder{};
    }
};

} // namespace

TEST(PartProviders, InitializeTagBits)
{
    const struct
    {
        uint32_t parts, bits;
    } cases[] = {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {0, 0}, {255, 8}, {256, 9}, {0xFFFFFFFFu, 32}};
    for (const auto& c : cases)
    {
        PartProvider p;
        p.m_flags = 0xFF;
        p.Initialize(c.parts, &KDTriangleMeshDescriptor);
        EXPECT_EQ(p.m_numTagBits, c.bits) << c.parts;
        EXPECT_EQ(p.m_numParts, c.parts);
        EXPECT_EQ(p.m_flags, 0u);
        EXPECT_EQ(p.m_descriptor, &KDTriangleMeshDescriptor);
    }
}

TEST(PartProviders, AppendPartTagWorkedExamples)
{
    PartProvider outer{}, inner{};
    outer.m_numTagBits = 3;
    inner.m_numTagBits = 2;
    uint32_t tag = 0, bit = 0;
    outer.AppendPartTag(&tag, &bit, 2);
    EXPECT_EQ(tag, 3u);
    EXPECT_EQ(bit, 3u);
    inner.AppendPartTag(&tag, &bit, 0);
    EXPECT_EQ(tag, 11u);
    EXPECT_EQ(bit, 5u);

    // A shift of 32 wraps like the processor's shift instead of being undefined.
    PartProvider none{};
    none.m_numTagBits = 0;
    tag = 0;
    bit = 32;
    none.AppendPartTag(&tag, &bit, 0);
    EXPECT_EQ(tag, 1u);
    EXPECT_EQ(bit, 32u);
}

TEST(PartProviders, DescriptorFields)
{
    const struct
    {
        const PartProviderDescriptor* d;
        uint32_t typeId;
    } cases[] = {{&KDTriangleMeshDescriptor, 0x00080003u},
                 {&ClusteredMeshDescriptor, 0x00080006u},
                 {&SingleClusterMeshDescriptor, 0x0008000Fu}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.d->typeId, c.typeId);
        EXPECT_EQ(c.d->alignment, 16u);
        EXPECT_EQ(c.d->reserved, 1u);
        EXPECT_EQ(c.d->reserved2, 0u);
        EXPECT_NE(c.d->GetSize, nullptr);
        EXPECT_NE(c.d->UpdateBoundingBox, nullptr);
        EXPECT_NE(c.d->LineQuery, nullptr);
        EXPECT_NE(c.d->BBoxQuery, nullptr);
        EXPECT_EQ(c.d->ClearScaleMarkers, nullptr);
        EXPECT_EQ(c.d->ScaleUniformly, nullptr);

        PartProvider p{};
        p.Initialize(4, c.d);
        // The query slots are the meshes' own (tested with the queries).
        EXPECT_EQ(p.ScaleUniformly(2.0f, true), 0);
        p.m_flags = 1;
        p.ClearScaleMarkers();
        EXPECT_EQ(p.m_flags, 0u);
    }
}

TEST_F(Scaling, SphereOnceAndRepeated)
{
    SphereVolume s(1.0f);
    s.transform.row[3] = Vector4(1, 2, 3, 4);
    s.ScaleUniformly(2.0f, true);
    ExpectXYZ(s.transform.row[3], 2, 4, 6);
    EXPECT_EQ(s.transform.row[3].W(), 8.0f);
    EXPECT_EQ(s.radius, 2.0f);
    EXPECT_EQ(s.GetFlags(), uint32_t(VolumeFlag_Enabled | VolumeFlag_Scaled));
    s.ScaleUniformly(2.0f, true);
    ExpectXYZ(s.transform.row[3], 2, 4, 6);
    EXPECT_EQ(s.radius, 2.0f);

    SphereVolume r(1.0f);
    r.transform.row[3] = Vector4(1, 2, 3, 0);
    r.ScaleUniformly(2.0f, false);
    r.ScaleUniformly(2.0f, false);
    ExpectXYZ(r.transform.row[3], 4, 8, 12);
    EXPECT_EQ(r.radius, 4.0f);
    EXPECT_EQ(r.GetFlags() & VolumeFlag_Scaled, 0u);

    // Repeated scaling neither reads nor writes the marker.
    s.ScaleUniformly(0.5f, false);
    EXPECT_EQ(s.radius, 1.0f);
    EXPECT_NE(s.GetFlags() & VolumeFlag_Scaled, 0u);
}

TEST_F(Scaling, TypesScaleTheirSizesButNeverTheirAxes)
{
    CapsuleVolume c(0.5f, 2.0f);
    c.ScaleUniformly(3.0f, false);
    EXPECT_EQ(c.radius, 1.5f);
    EXPECT_EQ(c.GetHalfHeight(), 6.0f);

    BoxVolume b(Vector3(1, 2, 3), 0.25f);
    b.transform.row[0] = Vector4(0, 1, 0, 0);
    b.transform.row[1] = Vector4(-1, 0, 0, 0);
    b.transform.row[3] = Vector4(1, 1, 1, 0);
    b.ScaleUniformly(2.0f, true);
    ExpectXYZ(b.transform.row[0], 0, 1, 0);
    ExpectXYZ(b.transform.row[1], -1, 0, 0);
    ExpectXYZ(b.transform.row[2], 0, 0, 1);
    ExpectXYZ(b.transform.row[3], 2, 2, 2);
    EXPECT_EQ(b.radius, 0.5f);
    Vector3 h;
    b.GetHalfExtents(&h);
    ExpectXYZ(h, 2, 4, 6);

    alignas(16) unsigned char memory[sizeof(Volume)];
    CylinderVolume* cy = CylinderVolume::Construct(MemoryBlock(memory), 1.0f, 2.0f, 0.1f);
    cy->ScaleUniformly(2.0f, false);
    EXPECT_EQ(cy->GetDiscRadius(), 2.0f);
    EXPECT_EQ(cy->GetHalfHeight(), 4.0f);
    EXPECT_FLOAT_EQ(cy->radius, 0.2f);
    ExpectXYZ(cy->transform.row[2], 0, 0, 1);
}

TEST_F(Scaling, TriangleVerticesAndStaleNormal)
{
    TriangleVolume t(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), 0.1f);
    Vector3 before;
    t.GetNormal(&before, nullptr);
    t.ScaleUniformly(3.0f, true);
    ExpectXYZ(t.transform.row[0], 3, 0, 0);
    ExpectXYZ(t.transform.row[1], 0, 3, 0);
    ExpectXYZ(t.transform.row[2], 0, 0, 3);
    EXPECT_FLOAT_EQ(t.radius, 0.3f);
    EXPECT_NE(t.GetFlags() & VolumeFlag_NormalStale, 0u);
    // The cached normal itself was not touched.
    ExpectXYZ(t.transform.row[3], before.X(), before.Y(), before.Z());
    Vector3 after;
    t.GetNormal(&after, nullptr);
    EXPECT_NEAR(after.X(), before.X(), 1e-5f);
    EXPECT_NEAR(after.Y(), before.Y(), 1e-5f);
    EXPECT_NEAR(after.Z(), before.Z(), 1e-5f);
}

TEST_F(Scaling, AggregatePassesOnToItsProvider)
{
    alignas(16) PartProvider provider{};
    provider.Initialize(4, &RecordingDescriptor);
    AggregateVolume a(&provider);
    a.transform.row[0] = Vector4(0, 1, 0, 0);
    a.transform.row[3] = Vector4(1, 2, 3, 0);
    a.ScaleUniformly(2.0f, true);
    ExpectXYZ(a.transform.row[3], 2, 4, 6);
    ExpectXYZ(a.transform.row[0], 0, 1, 0);
    EXPECT_EQ(s_recorder.scales, 1);
    EXPECT_EQ(s_recorder.provider, &provider);
    EXPECT_EQ(s_recorder.factor, 2.0f);
    EXPECT_TRUE(s_recorder.once);
    EXPECT_NE(a.GetFlags() & VolumeFlag_Scaled, 0u);
    EXPECT_EQ(provider.ScaleUniformly(5.0f, false), 17);

    provider.m_flags = 1;
    a.ClearScaleMarkers();
    EXPECT_EQ(a.GetFlags() & VolumeFlag_Scaled, 0u);
    EXPECT_EQ(provider.m_flags, 0u);
    EXPECT_EQ(s_recorder.clears, 1);

    // A kind without scaling slots: only the aggregate's own position scales.
    alignas(16) PartProvider plain{};
    plain.Initialize(4, &KDTriangleMeshDescriptor);
    AggregateVolume b(&plain);
    b.transform.row[3] = Vector4(1, 1, 1, 0);
    b.ScaleUniformly(4.0f, false);
    ExpectXYZ(b.transform.row[3], 4, 4, 4);
    plain.m_flags = 1;
    b.ClearScaleMarkers();
    EXPECT_EQ(plain.m_flags, 0u);

    // Without a provider only the volume's own marker is cleared.
    AggregateVolume c(nullptr);
    c.ScaleUniformly(2.0f, true);
    EXPECT_NE(c.GetFlags() & VolumeFlag_Scaled, 0u);
    c.ClearScaleMarkers();
    EXPECT_EQ(c.GetFlags() & VolumeFlag_Scaled, 0u);
    EXPECT_EQ(s_recorder.scales, 2);
}
