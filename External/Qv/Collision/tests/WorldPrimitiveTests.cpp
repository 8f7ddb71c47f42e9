#include "External/Qv/Collision/volumes/PartProvider.h"
#include "External/Qv/Collision/volumes/WorldPrimitive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace zw::collision;
using zw::math::vpu::Matrix44Affine;
using zw::math::vpu::VecFloat;
using zw::math::vpu::Vector3;
using zw::math::vpu::Vector4;

namespace
{

constexpr float Tol = 1e-5f;
constexpr float Sentinel = 123.0f;

void ExpectXYZ(const Vector4& v, float x, float y, float z, const char* what = "")
{
    EXPECT_NEAR(v.X(), x, Tol) << what;
    EXPECT_NEAR(v.Y(), y, Tol) << what;
    EXPECT_NEAR(v.Z(), z, Tol) << what;
}

bool AllSentinel(const Vector4& v)
{
    return v.X() == Sentinel && v.Y() == Sentinel && v.Z() == Sentinel && v.W() == Sentinel;
}

WorldPrimitive SentinelPrimitive()
{
    WorldPrimitive p;
    const Vector3 s(Sentinel, Sentinel, Sentinel, Sentinel);
    p.position = s;
    for (int i = 0; i < 3; ++i)
        p.normals[i] = p.edges[i] = s;
    p.dimensions = s;
    p.SetEdgeCosines(Sentinel, Sentinel, Sentinel);
    p.volume = nullptr;
    p.radius = Sentinel;
    p.tag = 0xFFFFFFFFu;
    p.numNormals = p.numEdges = 0xEE;
    p.type = p.flags = 0xFFFFFFFFu;
    p.typeRoutine = nullptr;
    return p;
}

class Primitives : public ::testing::Test
{
protected:
    void SetUp() override { RegisterVolumeTypes(); }
};

} // namespace

TEST_F(Primitives, SphereWritesPositionOnly)
{
    SphereVolume s(2.0f);
    s.transform.row[3] = Vector4(1, 1, 1, 0);
    WorldPrimitive p = SentinelPrimitive();
    EXPECT_EQ(s.FillPrimitive(&p, nullptr), 1);
    ExpectXYZ(p.position, 1, 1, 1);
    EXPECT_EQ(p.radius, 2.0f);
    EXPECT_EQ(p.numNormals, 0);
    EXPECT_EQ(p.numEdges, 0);
    EXPECT_EQ(p.type, 1u);
    EXPECT_EQ(p.tag, 0u);
    EXPECT_EQ(p.flags, 1u);
    EXPECT_EQ(p.volume, &s);
    EXPECT_EQ(p.typeRoutine, PrimitiveRoutineTable[1]);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(AllSentinel(p.normals[i]));
        EXPECT_TRUE(AllSentinel(p.edges[i]));
        EXPECT_EQ(p.edgeCosines[i], Sentinel);
    }
    EXPECT_TRUE(AllSentinel(p.dimensions));
}

TEST_F(Primitives, CapsuleAndCylinderWriteTheirLanes)
{
    CapsuleVolume c(0.5f, 2.0f);
    Matrix44Affine shift = Matrix44Affine::Identity();
    shift.row[3] = Vector4(3, 0, 0, 0);
    WorldPrimitive p = SentinelPrimitive();
    EXPECT_EQ(c.FillPrimitive(&p, &shift), 1);
    ExpectXYZ(p.position, 3, 0, 0);
    ExpectXYZ(p.edges[0], 0, 0, 1);
    EXPECT_EQ(p.dimensions.X(), 2.0f);
    EXPECT_EQ(p.dimensions.Y(), Sentinel);
    EXPECT_EQ(p.dimensions.W(), Sentinel);
    EXPECT_TRUE(AllSentinel(p.edges[1]));
    EXPECT_TRUE(AllSentinel(p.normals[0]));
    EXPECT_EQ(p.numNormals, 0);
    EXPECT_EQ(p.numEdges, 1);
    EXPECT_EQ(p.type, 2u);

    alignas(16) unsigned char memory[sizeof(Volume)];
    CylinderVolume* cy = CylinderVolume::Construct(MemoryBlock(memory), 1.5f, 2.5f, 0.1f);
    p = SentinelPrimitive();
    EXPECT_EQ(cy->FillPrimitive(&p, nullptr), 1);
    ExpectXYZ(p.normals[0], 0, 0, 1);
    ExpectXYZ(p.normals[1], 0, 1, 0);
    ExpectXYZ(p.normals[2], 1, 0, 0);
    ExpectXYZ(p.edges[0], 0, 0, 1);
    EXPECT_EQ(p.dimensions.X(), 2.5f);
    EXPECT_EQ(p.dimensions.Y(), 1.5f);
    EXPECT_EQ(p.dimensions.Z(), Sentinel);
    EXPECT_EQ(p.dimensions.W(), Sentinel);
    EXPECT_EQ(p.numNormals, 1);
    EXPECT_EQ(p.numEdges, 1);
    EXPECT_EQ(p.radius, 0.1f);
    EXPECT_EQ(p.GetDimensionY().Get(), 1.5f);
}

TEST_F(Primitives, BoxAxesAndDimensions)
{
    BoxVolume b(Vector3(1, 2, 3), 0.0f);
    WorldPrimitive p = SentinelPrimitive();
    EXPECT_EQ(b.FillPrimitive(&p, nullptr), 1);
    const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i)
    {
        ExpectXYZ(p.normals[i], axes[i][0], axes[i][1], axes[i][2]);
        ExpectXYZ(p.edges[i], axes[i][0], axes[i][1], axes[i][2]);
    }
    ExpectXYZ(p.dimensions, 1, 2, 3);
    EXPECT_EQ(p.dimensions.W(), 3.0f);
    EXPECT_EQ(p.numNormals, 3);
    EXPECT_EQ(p.numEdges, 3);
    EXPECT_EQ(p.type, 4u);
    EXPECT_EQ(p.edgeCosines[0], Sentinel);
}

TEST_F(Primitives, TriangleEdgesLengthsAndNormal)
{
    TriangleVolume t(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 2, 0), 0.0f);
    t.SetEdgeCosines(0.5f, 0.25f, -0.5f);
    WorldPrimitive p = SentinelPrimitive();
    EXPECT_EQ(t.FillPrimitive(&p, nullptr), 1);
    // The stale normal was recomputed in the volume.
    EXPECT_EQ(t.GetFlags() & VolumeFlag_NormalStale, 0u);
    ExpectXYZ(p.normals[0], 0, 0, 1);
    ExpectXYZ(p.GetTriangleVertex1(), 2, 0, 0);
    ExpectXYZ(p.GetTriangleVertex2(), 0, 2, 0);
    ExpectXYZ(p.GetTriangleEdgeFrom0To2(), 0, 1, 0);
    ExpectXYZ(p.GetTriangleEdgeFrom2To1(), 0.70710678f, -0.70710678f, 0);
    ExpectXYZ(p.GetTriangleEdgeFrom1To0(), -1, 0, 0);
    ExpectXYZ(p.dimensions, 2, 2.8284271f, 2);
    EXPECT_NEAR(p.dimensions.W(), 2, Tol);
    EXPECT_EQ(p.numNormals, 1);
    EXPECT_EQ(p.numEdges, 3);
    EXPECT_EQ(p.flags, 0x1E1u);
    EXPECT_EQ(p.edgeCosines[0], 0.5f);
    EXPECT_EQ(p.edgeCosines[1], 0.25f);
    EXPECT_EQ(p.edgeCosines[2], -0.5f);
    ExpectXYZ(p.GetEdgeCosines(), 0.5f, 0.25f, -0.5f);
    EXPECT_EQ(p.GetEdgeCosines().W(), 0.5f);

    // Through a frame: turned 90 degrees about z and moved.
    Matrix44Affine m = Matrix44Affine::Identity();
    m.row[0] = Vector4(0, 1, 0, 7);
    m.row[1] = Vector4(-1, 0, 0, 7);
    m.row[3] = Vector4(1, 0, 0, 7);
    p = SentinelPrimitive();
    t.FillPrimitive(&p, &m);
    ExpectXYZ(p.position, 1, 0, 0);
    EXPECT_EQ(p.position.W(), 1.0f);
    ExpectXYZ(p.normals[0], 0, 0, 1);
    ExpectXYZ(p.GetTriangleVertex1(), 1, 2, 0);
    ExpectXYZ(p.GetTriangleEdgeFrom0To2(), -1, 0, 0);
}

TEST_F(Primitives, StaleTriangleMatchesExplicitNormal)
{
    TriangleVolume a(Vector3(0, 0, 0), Vector3(1, 2, 0), Vector3(0, 1, 3), 0.0f);
    TriangleVolume b = a;
    Vector3 n;
    b.GetNormal(&n, nullptr);
    WorldPrimitive p = SentinelPrimitive();
    a.FillPrimitive(&p, nullptr);
    ExpectXYZ(p.normals[0], n.X(), n.Y(), n.Z());
    EXPECT_EQ(a.GetFlags() & VolumeFlag_NormalStale, 0u);
}

TEST_F(Primitives, ExplicitTriangleEqualsVolumeFill)
{
    TriangleVolume t(Vector3(0, 0, 0), Vector3(3, 1, 0), Vector3(1, 2, 1), 0.2f);
    t.SetEdgeCosines(0.1f, 0.2f, 0.3f);
    t.SetFlags(0x1F1);
    WorldPrimitive fromVolume = SentinelPrimitive();
    t.FillPrimitive(&fromVolume, nullptr);
    Vector3 n;
    t.GetNormal(&n, nullptr);
    WorldPrimitive explicitFill = SentinelPrimitive();
    FillTrianglePrimitive(&explicitFill, Vector3(0, 0, 0), Vector3(3, 1, 0), Vector3(1, 2, 1),
                          VecFloat(0.2f), 0x1F1, 0.1f, 0.2f, 0.3f, &t, 0, n);
    ExpectXYZ(explicitFill.position, fromVolume.position.X(), fromVolume.position.Y(),
              fromVolume.position.Z());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(std::memcmp(&explicitFill.normals[i], &fromVolume.normals[i], 12), 0) << i;
        EXPECT_EQ(std::memcmp(&explicitFill.edges[i], &fromVolume.edges[i], 12), 0) << i;
        EXPECT_EQ(explicitFill.edgeCosines[i], fromVolume.edgeCosines[i]);
    }
    EXPECT_EQ(std::memcmp(&explicitFill.dimensions, &fromVolume.dimensions, 16), 0);
    EXPECT_EQ(explicitFill.volume, fromVolume.volume);
    EXPECT_EQ(explicitFill.radius, fromVolume.radius);
    EXPECT_EQ(explicitFill.tag, fromVolume.tag);
    EXPECT_EQ(explicitFill.numNormals, fromVolume.numNormals);
    EXPECT_EQ(explicitFill.numEdges, fromVolume.numEdges);
    EXPECT_EQ(explicitFill.type, fromVolume.type);
    EXPECT_EQ(explicitFill.flags, fromVolume.flags);
    EXPECT_EQ(explicitFill.typeRoutine, fromVolume.typeRoutine);

    FillTrianglePrimitive(&explicitFill, Vector3(0, 0, 0), Vector3(3, 1, 0), Vector3(1, 2, 1),
                          VecFloat(0.2f), 0x1F1, 0.1f, 0.2f, 0.3f, nullptr, 0xABCD, n);
    EXPECT_EQ(explicitFill.tag, 0xABCDu);
    EXPECT_EQ(explicitFill.volume, nullptr);
}

TEST_F(Primitives, AggregateAnswersZeroAndChangesNothing)
{
    alignas(16) PartProvider provider{};
    AggregateVolume a(&provider);
    WorldPrimitive p = SentinelPrimitive();
    alignas(16) unsigned char before[sizeof p];
    std::memcpy(before, &p, sizeof p);
    EXPECT_EQ(a.FillPrimitive(&p, nullptr), 0);
    EXPECT_EQ(std::memcmp(&p, before, sizeof p), 0);
}

TEST_F(Primitives, RoutineTable)
{
    EXPECT_EQ(PrimitiveRoutineTable[0], nullptr);
    for (int i = 1; i < 6; ++i)
    {
        ASSERT_NE(PrimitiveRoutineTable[i], nullptr);
        for (int j = 1; j < i; ++j)
            EXPECT_NE(PrimitiveRoutineTable[i], PrimitiveRoutineTable[j]);
        PrimitiveRoutineTable[i](nullptr);
        EXPECT_EQ(WorldPrimitive::GetRoutineAddress(i), &PrimitiveRoutineTable[i]);
    }
}

TEST_F(Primitives, ArrayFills)
{
    alignas(16) Volume volumes[3];
    ::new (&volumes[0]) SphereVolume(1.0f);
    ::new (&volumes[1]) BoxVolume(Vector3(1, 1, 1), 0.0f);
    ::new (&volumes[2]) SphereVolume(3.0f);
    Matrix44Affine transforms[3];
    for (int i = 0; i < 3; ++i)
    {
        transforms[i] = Matrix44Affine::Identity();
        transforms[i].row[3] = Vector4(float(i), 0, 0, 0);
    }
    WorldPrimitive out[3];
    for (auto& p : out)
        p = SentinelPrimitive();
    FillPrimitives(out, volumes, transforms, 3);
    for (int i = 0; i < 3; ++i)
    {
        ExpectXYZ(out[i].position, float(i), 0, 0);
        EXPECT_EQ(out[i].volume, &volumes[i]);
    }
    EXPECT_EQ(out[1].type, 4u);

    const Matrix44Affine* pointers[3] = {&transforms[2], nullptr, &transforms[1]};
    FillPrimitivesIndirect(out, volumes, pointers, 3);
    ExpectXYZ(out[0].position, 2, 0, 0);
    ExpectXYZ(out[1].position, 0, 0, 0);
    ExpectXYZ(out[2].position, 1, 0, 0);

    for (auto& p : out)
        p = SentinelPrimitive();
    FillPrimitives(out, volumes, transforms, 0);
    FillPrimitivesIndirect(out, volumes, pointers, -2);
    for (auto& p : out)
        EXPECT_TRUE(AllSentinel(p.position));
}
