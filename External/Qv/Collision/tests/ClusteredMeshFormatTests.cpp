// The clustered mesh's format read from hand-assembled bytes: reference and tag splits, vertex
// forms, unit ids, and the unit decoders' volumes and primitives.
#include "External/Qv/Collision/meshes/ClusteredMesh.h"
#include "External/Qv/Collision/meshes/EdgeCodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using namespace zw::collision;

uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// One mesh with one cluster laid out by hand: the cluster table at the start of a 16-aligned
// buffer, the cluster 16 bytes after it, its unit data after its vertex block.
struct HandMesh
{
    alignas(16) uint8_t bytes[2048] = {};
    ClusteredMesh mesh{};

    // Float vertices (mode 0), written as x, y, z, x.
    HandMesh(const std::vector<Vector3>& vertices, const std::vector<uint8_t>& units,
             uint16_t meshFlags, uint8_t groupIdSize, uint8_t surfaceIdSize)
    {
        uint32_t tableEntry = 16;
        std::memcpy(bytes, &tableEntry, 4);
        ClusteredMeshCluster* c = Cluster();
        c->compressionMode = ClusterCompression_Float;
        c->vertexCount = uint8_t(vertices.size());
        c->unitDataStart = uint16_t(vertices.size());
        c->normalStart = c->unitDataStart;
        c->unitCount = 1;
        c->unitDataSize = uint16_t(units.size());
        c->totalSize = uint16_t(16 + 16 * vertices.size() + units.size());
        for (size_t i = 0; i < vertices.size(); ++i)
        {
            const float f[4] = {vertices[i].X(), vertices[i].Y(), vertices[i].Z(), vertices[i].X()};
            std::memcpy(bytes + 32 + 16 * i, f, 16);
        }
        std::memcpy(c->GetUnitData(), units.data(), units.size());
        mesh.mCluster = reinterpret_cast<uint32_t*>(bytes);
        mesh.mNumClusters = 1;
        mesh.mMaxClusters = 1;
        mesh.mVertexGranularity = 0.01f;
        mesh.mMeshFlags = meshFlags;
        mesh.mGroupIdSize = groupIdSize;
        mesh.mSurfaceIdSize = surfaceIdSize;
    }
    ClusteredMeshCluster* Cluster() { return reinterpret_cast<ClusteredMeshCluster*>(bytes + 16); }
};

class ClusteredMeshUnits : public ::testing::Test
{
protected:
    void SetUp() override { RegisterVolumeTypes(); }
};

TEST(ClusteredMeshFormat, ReferenceSplitsUnderBothOffsetWidths)
{
    ClusteredMesh mesh{};
    uint32_t cluster = 0, offset = 0;
    mesh.mMeshFlags = 0x10;
    EXPECT_EQ(mesh.GetUnitReferenceParts(0x00050003u, &cluster, &offset), 5u);
    EXPECT_EQ(cluster, 5u);
    EXPECT_EQ(offset, 3u);
    EXPECT_EQ(mesh.MakeUnitReference(5, 3), 0x00050003u);
    mesh.mMeshFlags = 0x14;
    EXPECT_EQ(mesh.GetUnitReferenceParts(0x00050003u, &cluster, &offset), 0u);
    EXPECT_EQ(cluster, 0u);
    EXPECT_EQ(offset, 0x50003u);
    EXPECT_NE(mesh.IsOneSided(), 0u);
    mesh.mMeshFlags = 0x04;
    EXPECT_EQ(mesh.IsOneSided(), 0u);
}

TEST(ClusteredMeshFormat, Tags)
{
    ClusteredMesh mesh{};
    mesh.mNumClusterTagBits = 3;
    mesh.m_numTagBits = 12;
    const uint32_t tag = mesh.MakeTag(5, 1, 6);
    EXPECT_EQ(tag, 2094u);
    EXPECT_EQ(mesh.GetTagClusterIndex(tag), 6u);
    EXPECT_EQ(mesh.GetTagUnitOffset(tag), 5u);
    EXPECT_EQ(mesh.GetTagTriangleIndex(tag), 1u);
    EXPECT_EQ(mesh.GetUnitOffsetBits(), 8u);
    EXPECT_EQ(mesh.GetTagTriangleBit(), 11u);
    EXPECT_EQ(mesh.RemoveTriangleIndexFromTag(tag), mesh.MakeTag(5, 0, 6));
    EXPECT_EQ(mesh.AddTriangleIndexToTag(mesh.MakeTag(5, 0, 6), 1), tag);

    // Shift counts are taken modulo 32: 32 cluster bits keep nothing of the tag (mask of 0
    // bits), 0 total bits shift by 31.
    mesh.mNumClusterTagBits = 32;
    mesh.m_numTagBits = 0;
    EXPECT_EQ(mesh.GetTagClusterIndex(0xFFFFFFFFu), 0u);
    EXPECT_EQ(mesh.GetTagTriangleIndex(0x80000000u), 1u);
    EXPECT_EQ(mesh.RemoveTriangleIndexFromTag(0xFFFFFFFFu), 0x7FFFFFFFu);
}

TEST(ClusteredMeshFormat, QuantisedVertices)
{
    alignas(16) uint8_t bytes[64] = {};
    auto* c = reinterpret_cast<ClusteredMeshCluster*>(bytes);
    c->compressionMode = ClusterCompression_16Bit;
    const int32_t offsets[3] = {-100, 0, 7};
    std::memcpy(bytes + 16, offsets, 12);
    const uint8_t q[6] = {100, 0, 5, 0, 0, 0};
    std::memcpy(bytes + 28, q, 6);
    const float g = 0.01f;
    Vector3 v;
    c->GetVertex(&v, 0, &g);
    EXPECT_EQ(v.X(), 0.0f);
    EXPECT_EQ(Bits(v.Y()), Bits(float(5.0 * double(g))));
    EXPECT_EQ(Bits(v.Z()), Bits(float(7.0 * double(g))));
    EXPECT_NEAR(v.Y(), 0.05f, 1e-7f);
    EXPECT_NEAR(v.Z(), 0.07f, 1e-7f);
    EXPECT_EQ(v.W(), v.X());
    // Only the low 8 bits of the index count.
    Vector3 w;
    c->GetVertex(&w, 0x100, &g);
    EXPECT_EQ(Bits(w.Y()), Bits(v.Y()));

    c->compressionMode = ClusterCompression_32Bit;
    const int32_t ints[3] = {-3, 12345, 1 << 30};
    std::memcpy(bytes + 16, ints, 12);
    c->GetVertex(&v, 0, &g);
    EXPECT_EQ(Bits(v.X()), Bits(float(-3.0 * double(g))));
    EXPECT_EQ(Bits(v.Y()), Bits(float(12345.0 * double(g))));
    EXPECT_EQ(Bits(v.Z()), Bits(float(double(float(1 << 30)) * double(g))));

    c->compressionMode = 7; // any other mode holds floats
    const float f[4] = {1.5f, -2.5f, 3.25f, 1.5f};
    std::memcpy(bytes + 16, f, 16);
    c->GetVertex(&v, 0, &g);
    EXPECT_EQ(v.X(), 1.5f);
    EXPECT_EQ(v.Y(), -2.5f);
    EXPECT_EQ(v.Z(), 3.25f);
}

TEST(ClusteredMeshFormat, ClusterHeaderBytesAndCopy)
{
    alignas(16) uint8_t bytes[32];
    for (int i = 0; i < 32; ++i)
        bytes[i] = uint8_t(i + 1);
    const auto* c = reinterpret_cast<const ClusteredMeshCluster*>(bytes);
    EXPECT_EQ(c->unitCount, 0x0201u);
    EXPECT_EQ(c->unitDataSize, 0x0403u);
    EXPECT_EQ(c->unitDataStart, 0x0605u);
    EXPECT_EQ(c->normalStart, 0x0807u);
    EXPECT_EQ(c->totalSize, 0x0A09u);
    EXPECT_EQ(c->vertexCount, 11u);
    EXPECT_EQ(c->normalCount, 12u);
    EXPECT_EQ(c->compressionMode, 13u);
    alignas(16) uint8_t copy[48] = {};
    c->CopyTo(reinterpret_cast<ClusteredMeshCluster*>(copy));
    EXPECT_EQ(std::memcmp(copy, bytes, 32), 0);
    EXPECT_EQ(copy[32], 0u);
}

TEST(ClusteredMeshFormat, UnitIds)
{
    const uint8_t ids[3] = {0x34, 0x12, 0x56};
    EXPECT_EQ(ReadId(ids, 1, 0), 0x34u);
    EXPECT_EQ(ReadId(ids, 2, 0), 0x1234u);
    EXPECT_EQ(ReadId(ids, 3, 0xABCDEF), 0xCDEFu);
    EXPECT_EQ(ReadUnitId(ids, 0xC0, 0x40, 2, 1, 0), 0x1234u);
    EXPECT_EQ(ReadUnitId(ids, 0xC0, 0x80, 2, 1, 0), 0x56u);
    EXPECT_EQ(ReadUnitId(ids, 0x80, 0x80, 2, 1, 0), 0x34u);
    EXPECT_EQ(ReadUnitId(ids, 0x80, 0x40, 2, 1, 0x12345), 0x2345u);

    HandMesh hand({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)},
                  {0xE1, 0, 1, 2, 0x21, 0x42, 0x63, 0x34, 0x12, 0x56}, 0x10, 2, 1);
    const UnitView view(hand.Cluster(), hand.Cluster()->GetUnitData(), 2, 1);
    EXPECT_EQ(view.GetUnitOffset(), 0u);
    EXPECT_EQ(view.GetGroupId(), 0x1234u);
    EXPECT_EQ(view.GetSurfaceId(), 0x56u);
    EXPECT_EQ(hand.mesh.GetUnitType(0, 0), 1u);
    EXPECT_EQ(hand.mesh.GetClusterUnitCount(0), 1u);
}

TEST_F(ClusteredMeshUnits, TriangleWithIdsTakesTenBytes)
{
    HandMesh hand({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)},
                  {0xE1, 0, 1, 2, 0x21, 0x42, 0x63, 0x34, 0x12, 0x56}, 0x04, 2, 1);
    const UnitTemplate t{0xE0, 2, 1};
    EXPECT_EQ(GetUnitSize(1, t, true, true), 10u);
    TriangleVolume out[2];
    uint32_t count = 0;
    EXPECT_EQ(hand.mesh.GetUnitVolumes(0, 0, out, &count), 10u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(out[0].GetFlags(), 0xDA3u);
    EXPECT_EQ(out[0].group, 0x1234u);
    EXPECT_EQ(out[0].surface, 0x56u);
    EXPECT_EQ(Bits(out[0].GetEdgeCosine(0)), Bits(EdgeCosineFromCode(1)));
    EXPECT_EQ(Bits(out[0].GetEdgeCosine(1)), Bits(EdgeCosineFromCode(2)));
    EXPECT_EQ(Bits(out[0].GetEdgeCosine(2)), Bits(EdgeCosineFromCode(3)));

    // Two-sided as a primitive too: no one-sided bit, no stale-normal bit.
    const BoundingBox everything(Vector3(-1, -1, -1), Vector3(2, 2, 2));
    const UnitParameters params = hand.mesh.GetUnitParameters();
    WorldPrimitive prim;
    EXPECT_EQ(hand.Cluster()->GetUnitPrimitives(0, everything, nullptr, &prim, &count, &params),
              10u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(prim.flags, 0xDA1u);
    EXPECT_EQ(prim.tag, 0x00561234u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Bits(prim.edgeCosines[i]), Bits(out[0].GetEdgeCosine(i)));
}

TEST_F(ClusteredMeshUnits, QuadInOneSidedMesh)
{
    const std::vector<Vector3> vertices = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0),
                                           Vector3(1, 1, -0.5f)};
    HandMesh hand(vertices, {0xE2, 0, 1, 2, 3, 0x21, 0x42, 0x63, 0x24, 0x34, 0x12, 0x56}, 0x10, 2,
                  1);
    TriangleVolume out[2];
    uint32_t count = 0;
    EXPECT_EQ(hand.mesh.GetUnitVolumes(0, 0, out, &count), 12u);
    ASSERT_EQ(count, 2u);
    const float cosA[3] = {0.38315f, 0.8165f, 0.84579f};
    const float cosB[3] = {0.92289f, 0.8165f, 0.69157f};
    EXPECT_EQ(out[0].GetFlags(), 0xDF3u);
    EXPECT_EQ(out[1].GetFlags(), 0xD73u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(out[0].GetEdgeCosine(i), cosA[i], 1e-4f) << i;
        EXPECT_NEAR(out[1].GetEdgeCosine(i), cosB[i], 1e-4f) << i;
    }
    for (const TriangleVolume& t : out)
    {
        EXPECT_EQ(t.group, 0x1234u);
        EXPECT_EQ(t.surface, 0x56u);
        EXPECT_EQ(t.radius, 0.0f);
    }
    // B = (v3, v2, v1).
    Vector3 b0, b1, b2;
    out[1].GetVertices(&b0, &b1, &b2, nullptr);
    EXPECT_EQ(b0.Z(), -0.5f);
    EXPECT_EQ(b1.Y(), 1.0f);
    EXPECT_EQ(b2.X(), 1.0f);

    TriangleVolume single;
    EXPECT_EQ(hand.mesh.GetUnitTriangle(0, 0, 1, &single), 12u);
    EXPECT_EQ(single.GetFlags(), 0xD73u);

    // The same unit as primitives, moved by (10, 0, 0).
    Matrix44Affine m = Matrix44Affine::Identity();
    m.row[3] = Vector4(10, 0, 0, 0);
    const BoundingBox everything(Vector3(-100, -100, -100), Vector3(100, 100, 100));
    WorldPrimitive prims[2];
    const UnitParameters params = hand.mesh.GetUnitParameters();
    EXPECT_EQ(hand.Cluster()->GetUnitPrimitives(0, everything, &m, prims, &count, &params), 12u);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(prims[0].flags, 0xDF1u);
    EXPECT_EQ(prims[1].flags, 0xD71u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Bits(prims[0].edgeCosines[i]), Bits(out[0].GetEdgeCosine(i)));
        EXPECT_EQ(Bits(prims[1].edgeCosines[i]), Bits(out[1].GetEdgeCosine(i)));
    }
    for (const WorldPrimitive& p : prims)
    {
        EXPECT_EQ(p.tag, 0x00561234u);
        EXPECT_EQ(p.type, uint32_t(VolumeType_Triangle));
        EXPECT_EQ(p.radius, 0.0f);
        EXPECT_EQ(p.volume, nullptr);
        EXPECT_EQ(p.typeRoutine, PrimitiveRoutineTable[VolumeType_Triangle]);
    }
    EXPECT_EQ(prims[0].GetTriangleVertex0().X(), 10.0f);
    EXPECT_EQ(prims[0].GetTriangleVertex1().X(), 11.0f);
    EXPECT_EQ(prims[0].GetTriangleVertex2().Y(), 1.0f);
    EXPECT_NEAR(prims[0].GetNormal0().Z(), 1.0f, 1e-5f);
    EXPECT_EQ(prims[1].GetTriangleVertex0().Z(), -0.5f);
}

TEST_F(ClusteredMeshUnits, TriangleWithoutCodes)
{
    HandMesh hand({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)}, {0x01, 0, 1, 2}, 0x10, 1,
                  1);
    TriangleVolume out[2];
    uint32_t count = 0;
    EXPECT_EQ(hand.mesh.GetUnitVolumes(0, 0, out, &count), 4u);
    EXPECT_EQ(out[0].GetFlags(), 0x1E3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(out[0].GetEdgeCosine(i), -1.0f);
    EXPECT_EQ(out[0].group, 0u);
    EXPECT_EQ(out[0].surface, 0u);

    const BoundingBox everything(Vector3(-1, -1, -1), Vector3(2, 2, 2));
    WorldPrimitive prim;
    const UnitParameters params = hand.mesh.GetUnitParameters();
    EXPECT_EQ(hand.Cluster()->GetUnitPrimitives(0, everything, nullptr, &prim, &count, &params),
              4u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(prim.flags, 0x1E0u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(prim.edgeCosines[i], 0.0f);
    EXPECT_EQ(prim.tag, 0u);
}

TEST_F(ClusteredMeshUnits, CullingCountsTouchingAsOverlap)
{
    HandMesh hand({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)},
                  {0x61, 0, 1, 2, 0x21, 0x42, 0x63, 7}, 0x10, 1, 1);
    const UnitParameters params = hand.mesh.GetUnitParameters();
    const struct
    {
        BoundingBox box;
        uint32_t count;
    } cases[] = {
        {BoundingBox(Vector3(1, -5, -5), Vector3(3, 5, 5)), 1},      // touches x = 1
        {BoundingBox(Vector3(-5, -5, 0), Vector3(5, 5, 1)), 1},      // touches z = 0 from above
        {BoundingBox(Vector3(-5, 1, -5), Vector3(5, 2, 5)), 1},      // touches y = 1
        {BoundingBox(Vector3(1.001f, -5, -5), Vector3(3, 5, 5)), 0}, // a gap on x
        {BoundingBox(Vector3(-5, -5, 0.001f), Vector3(5, 5, 1)), 0}, // a gap on z
        {BoundingBox(Vector3(-5, -3, -5), Vector3(5, -0.5f, 5)), 0}, // a gap on y
    };
    for (const auto& c : cases)
    {
        WorldPrimitive prim;
        uint32_t count = 99;
        EXPECT_EQ(hand.Cluster()->GetUnitPrimitives(0, c.box, nullptr, &prim, &count, &params), 8u);
        EXPECT_EQ(count, c.count);
    }
}

TEST_F(ClusteredMeshUnits, FanUnitsReportCountAndSizeOnly)
{
    const std::vector<Vector3> vertices(8, Vector3(0, 0, 0));
    struct
    {
        std::vector<uint8_t> unit;
        uint32_t size;
    } cases[] = {
        {{0x03, 5, 0, 1, 2, 3, 4, 5, 6}, 9},
        {{0x23, 5, 0, 1, 2, 3, 4, 5, 6, 1, 1, 1, 1, 1, 1, 1}, 16},
        {{0xE3, 5, 0, 1, 2, 3, 4, 5, 6, 1, 1, 1, 1, 1, 1, 1, 0x34, 0x12, 0x56}, 19},
    };
    for (const auto& c : cases)
    {
        HandMesh hand(vertices, c.unit, 0x10, 2, 1);
        alignas(16) uint8_t sentinel[2 * sizeof(TriangleVolume)];
        std::memset(sentinel, 0xA5, sizeof sentinel);
        uint32_t count = 0;
        EXPECT_EQ(
            hand.mesh.GetUnitVolumes(0, 0, reinterpret_cast<TriangleVolume*>(sentinel), &count),
            c.size);
        EXPECT_EQ(count, 5u);
        for (uint8_t b : sentinel)
            ASSERT_EQ(b, 0xA5);
        const BoundingBox everything(Vector3(-1, -1, -1), Vector3(1, 1, 1));
        const UnitParameters params = hand.mesh.GetUnitParameters();
        WorldPrimitive prim;
        EXPECT_EQ(hand.Cluster()->GetUnitPrimitives(0, everything, nullptr, &prim, &count, &params),
                  c.size);
        EXPECT_EQ(count, 0u);
    }
}

} // namespace
