#include "KDMeshFixtures.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zw::collision;
using namespace zw::collision::test;
using zw::math::vpu::Vector3;

namespace
{

// Triangles (0, 1, 2) and (2, 1, 3) over the square's corners, the fourth vertex given.
OwnedKDMesh Fold(const Vector3& fourth)
{
    return BuildKDMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, fourth}, {{0, 1, 2, 0}, {2, 1, 3, 1}});
}

TEST(KDTriangleMeshEdgeFlags, FoldsByTable)
{
    const struct
    {
        Vector3 fourth;
        uint32_t first, second;
        const char* what;
    } cases[] = {
        {{1, 1, 0}, 0xB, 0xD, "coplanar: the shared edge is a seam"},
        {{1, 1, -1}, 0xF, 0xF, "convex fold keeps the edge"},
        {{1, 1, 1}, 0xB, 0xD, "valley clears it"},
        {{1, 1, -0.1f}, 0xB, 0xD, "slightly convex fold clears it"},
        {{0.2f, 0.2f, -1}, 0xE, 0xE, "folding back makes both two-sided"},
    };
    for (const auto& c : cases)
    {
        OwnedKDMesh owned = Fold(c.fourth);
        KDTriangleMesh* mesh = owned.mesh;
        mesh->ComputeEdgeFlags(0.01f);
        // The builder may store the two in either order; ids name them.
        const uint32_t a = mesh->m_triangles[0].m_id == 0 ? 0u : 1u;
        EXPECT_EQ(mesh->GetTriangleNibble(a), c.first) << c.what;
        EXPECT_EQ(mesh->GetTriangleNibble(1 - a), c.second) << c.what;
        EXPECT_TRUE(mesh->Validate()) << c.what;
    }
}

TEST(KDTriangleMeshEdgeFlags, WorkedNormalsAndIncircle)
{
    OwnedKDMesh owned = Fold(Vector3(1, 1, -1));
    const uint32_t b = owned.mesh->m_triangles[0].m_id == 1 ? 0u : 1u;
    Vector3 normal;
    EXPECT_NEAR(owned.mesh->GetTriangleNormal(b, &normal), std::sqrt(3.0f), 1e-6f);
    EXPECT_NEAR(normal.X(), 1 / std::sqrt(3.0f), 1e-6f);
    EXPECT_NEAR(normal.Z(), 1 / std::sqrt(3.0f), 1e-6f);

    Vector3 centre;
    float perimeter = 0;
    // The 3-4-5 triangle: inradius 1, centre (1, 1).
    EXPECT_NEAR(
        TriangleIncircle(Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(0, 3, 0), &centre, &perimeter),
        1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(perimeter, 12.0f);
    EXPECT_NEAR(centre.X(), 1.0f, 1e-6f);
    EXPECT_NEAR(centre.Y(), 1.0f, 1e-6f);
    // A point: centre at the first vertex.
    EXPECT_EQ(
        TriangleIncircle(Vector3(2, 2, 2), Vector3(2, 2, 2), Vector3(2, 2, 2), &centre, nullptr),
        0.0f);
    EXPECT_FLOAT_EQ(centre.X(), 2.0f);
}

TEST(KDTriangleMeshEdgeFlags, SliversAndDegenerateTrianglesKeepTheirNibble)
{
    OwnedKDMesh owned = BuildKDMesh({{0, 0, 0}, {10, 0, 0}, {5, 0.001f, 0}, {0, 0, 1}},
                                    {{0, 1, 2, 0}, {0, 1, 1, 1}});
    owned.mesh->SetTriangleFlags(0, 0x5, 0xF);
    owned.mesh->SetTriangleFlags(1, 0x6, 0xF);
    owned.mesh->ComputeEdgeFlags(0.01f);
    EXPECT_EQ(owned.mesh->GetTriangleNibble(0), 0x5u);
    EXPECT_EQ(owned.mesh->GetTriangleNibble(1), 0x6u);
}

TEST(KDTriangleMeshEdgeFlags, BackToBackBecomeTwoSidedFacingDoNot)
{
    // The upper triangle faces +z; the lower one, 0.001 below it, faces -z (away) or, placed
    // above, faces the upper one.
    for (const bool backToBack : {true, false})
    {
        const float z = backToBack ? -0.001f : 0.001f;
        OwnedKDMesh owned =
            BuildKDMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, z}, {0, 1, z}, {1, 0, z}},
                        {{0, 1, 2, 0}, {3, 4, 5, 1}});
        owned.mesh->ComputeEdgeFlags(0.01f);
        const uint32_t expected = backToBack ? 0xEu : 0xFu;
        EXPECT_EQ(owned.mesh->GetTriangleNibble(0), expected) << backToBack;
        EXPECT_EQ(owned.mesh->GetTriangleNibble(1), expected) << backToBack;
    }
}

TEST(KDTriangleMeshEdgeFlags, SeparatedByEdge)
{
    OwnedKDMesh owned =
        BuildKDMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {2, 1, 0}},
                    {{0, 1, 2, 0}, {3, 4, 5, 1}});
    const uint32_t a = owned.mesh->m_triangles[0].m_id == 0 ? 0u : 1u;
    Vector3 normal;
    owned.mesh->GetTriangleNormal(a, &normal);
    EXPECT_TRUE(owned.mesh->IsSeparatedByEdge(a, 1 - a, normal));
    EXPECT_FALSE(owned.mesh->IsSeparatedByEdge(a, a, normal));
}

// Eight triangles in a row along x, each in [i, i + 0.5].
std::vector<Vector3> RowVertices()
{
    std::vector<Vector3> v;
    for (int i = 0; i < 8; ++i)
        v.insert(v.end(), {{float(i), 0, 0}, {i + 0.5f, 0, 0}, {float(i), 0.5f, 0}});
    return v;
}
std::vector<KDMeshTriangle> RowTriangles()
{
    std::vector<KDMeshTriangle> t;
    for (uint32_t i = 0; i < 8; ++i)
        t.push_back(KDMeshTriangle{3 * i, 3 * i + 1, 3 * i + 2, i});
    return t;
}

TEST(KDTriangleMeshValidate, LeavesMustCoverEveryTriangleInOrder)
{
    const BoundingBox box = Box(0, 0, 0, 7.5f, 0.5f, 0);
    {
        OwnedKDMesh good = MakeKDMesh(RowVertices(), RowTriangles(),
                                      {Node(0, 0, Leaf(4, 0), Leaf(4, 4), 3.5f, 4.0f)}, box);
        EXPECT_TRUE(good.mesh->Validate());
    }
    {
        // Leaves 0-3 and 5-7: a gap.
        OwnedKDMesh gap = MakeKDMesh(RowVertices(), RowTriangles(),
                                     {Node(0, 0, Leaf(4, 0), Leaf(3, 5), 3.5f, 4.0f)}, box);
        EXPECT_FALSE(gap.mesh->Validate());
    }
    {
        // Leaves 0-6 of 8 triangles.
        OwnedKDMesh shortOne = MakeKDMesh(RowVertices(), RowTriangles(),
                                          {Node(0, 0, Leaf(4, 0), Leaf(3, 4), 3.5f, 4.0f)}, box);
        EXPECT_FALSE(shortOne.mesh->Validate());
    }
    {
        // Triangle 3 reaches x = 3.5: out of a left leaf that ends at 3.2.
        OwnedKDMesh out = MakeKDMesh(RowVertices(), RowTriangles(),
                                     {Node(0, 0, Leaf(4, 0), Leaf(4, 4), 3.2f, 4.0f)}, box);
        EXPECT_FALSE(out.mesh->Validate());
    }
    {
        // A vertex index past the vertices is refused, not read.
        std::vector<KDMeshTriangle> triangles = RowTriangles();
        triangles[5].b = 1000;
        OwnedKDMesh bad = MakeKDMesh(RowVertices(), triangles,
                                     {Node(0, 0, Leaf(4, 0), Leaf(4, 4), 3.5f, 4.0f)}, box);
        EXPECT_FALSE(bad.mesh->Validate());
    }
}

TEST(KDTriangleMeshValidate, BuiltMeshesPass)
{
    for (uint32_t seed : {1u, 2u, 3u})
    {
        RandomKDTriangles source = MakeRandomKDTriangles(300, 10.0f, 0.5f, seed);
        OwnedKDMesh owned = BuildKDMesh(source.vertices, source.triangles, 1 + seed);
        EXPECT_TRUE(owned.mesh->Validate()) << seed;
        owned.mesh->ComputeEdgeFlags(0.01f);
        EXPECT_TRUE(owned.mesh->Validate()) << seed;
    }
}

} // namespace
