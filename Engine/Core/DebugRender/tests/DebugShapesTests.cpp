// Shape drawing against the recording renderer: primitive order, corner tables, subdivision
// counts, the frames of capsules, cones and cylinders, arrows, and that a renderer that is not
// enabled (the null one included) receives nothing.
#include "Engine/Core/DebugRender/DebugRenderer.h"
#include "Engine/Core/DebugRender/NullDebugRenderer.h"
#include "Engine/Core/DebugRender/RecordingDebugRenderer.h"

#include "Engine/Core/Math/Frustum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{

using namespace km;
using Primitive = RecordingDebugRenderer::Primitive;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr uint32_t kColour = 0xFF112233u;

Vec3 v3(float x, float y, float z)
{
    return Vec3{x, y, z, 0.0f};
}
Vec3 pos(const DebugVertex& v)
{
    return v3(v.x, v.y, v.z);
}
float dist(const Vec3& a, const Vec3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}
// Distance of p from the infinite line through a along unit direction d.
float distFromAxis(const Vec3& p, const Vec3& a, const Vec3& d)
{
    const Vec3 ap = v3(p.x - a.x, p.y - a.y, p.z - a.z);
    const float t = ap.x * d.x + ap.y * d.y + ap.z * d.z;
    return dist(ap, v3(d.x * t, d.y * t, d.z * t));
}

#define EXPECT_VEC_NEAR(actual, expected, tol)                                                     \
    do                                                                                             \
    {                                                                                              \
        const Vec3 a_ = (actual), e_ = (expected);                                                 \
        EXPECT_NEAR(a_.x, e_.x, tol);                                                              \
        EXPECT_NEAR(a_.y, e_.y, tol);                                                              \
        EXPECT_NEAR(a_.z, e_.z, tol);                                                              \
    } while (0)

// Eight corners told apart by their x coordinate (corner i at x = i).
void numberedCorners(Vec3 corners[8])
{
    for (int i = 0; i < 8; ++i)
        corners[i] = v3(float(i), 0.0f, 0.0f);
}
int cornerOf(const DebugVertex& v)
{
    return int(std::lround(v.x));
}

TEST(DebugShapes, LineAndTriangles)
{
    RecordingDebugRenderer r;
    r.drawLine(v3(1, 2, 3), v3(4, 5, 6), kColour);
    ASSERT_EQ(r.m_primitives.size(), 1u);
    const Primitive& line = r.m_primitives[0];
    EXPECT_EQ(line.type, DebugPrimitive_WorldLines);
    ASSERT_EQ(line.vertices.size(), 2u);
    EXPECT_VEC_NEAR(pos(line.vertices[0]), v3(1, 2, 3), 0.0f);
    EXPECT_VEC_NEAR(pos(line.vertices[1]), v3(4, 5, 6), 0.0f);
    EXPECT_EQ(line.vertices[1].colour, kColour);

    r.clearPrimitives();
    r.drawTriangle(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), 1u, 2u, 3u);
    r.drawTriangle(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), 7u);
    ASSERT_EQ(r.countOfType(DebugPrimitive_WorldTriangles), 2u);
    EXPECT_EQ(r.m_primitives[0].vertices[0].colour, 1u);
    EXPECT_EQ(r.m_primitives[0].vertices[1].colour, 2u);
    EXPECT_EQ(r.m_primitives[0].vertices[2].colour, 3u);
    EXPECT_EQ(r.m_primitives[1].vertices[2].colour, 7u);
    EXPECT_EQ(r.m_allocations, 2u);
    EXPECT_EQ(r.m_commits, 2u);
    EXPECT_EQ(r.m_protocolErrors, 0u);

    r.clearPrimitives();
    r.drawTriangleEdges(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), kColour);
    ASSERT_EQ(r.m_primitives.size(), 3u);
    EXPECT_VEC_NEAR(pos(r.m_primitives[0].vertices[1]), v3(1, 0, 0), 0.0f); // a-b
    EXPECT_VEC_NEAR(pos(r.m_primitives[1].vertices[1]), v3(0, 1, 0), 0.0f); // b-c
    EXPECT_VEC_NEAR(pos(r.m_primitives[2].vertices[1]), v3(0, 0, 0), 0.0f); // c-a
}

TEST(DebugShapes, AppendLineVerticesAdvancesTheCursor)
{
    DebugVertex vertices[4];
    DebugVertex* cursor = vertices;
    appendLineVertices(cursor, v3(1, 1, 1), v3(2, 2, 2), 5u);
    appendLineVertices(cursor, v3(3, 3, 3), v3(4, 4, 4), 6u);
    EXPECT_EQ(cursor, vertices + 4);
    EXPECT_EQ(vertices[2].x, 3.0f);
    EXPECT_EQ(vertices[3].colour, 6u);
}

TEST(DebugShapes, BoxEdgeOrder)
{
    const int expected[12][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 2}, {4, 6},
                                 {1, 3}, {5, 7}, {0, 1}, {4, 5}, {2, 3}, {6, 7}};
    Vec3 corners[8];
    numberedCorners(corners);
    RecordingDebugRenderer r;
    r.drawBoxEdges(corners, kColour);
    ASSERT_EQ(r.countOfType(DebugPrimitive_WorldLines), 12u);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ(cornerOf(r.m_primitives[i].vertices[0]), expected[i][0]) << i;
        EXPECT_EQ(cornerOf(r.m_primitives[i].vertices[1]), expected[i][1]) << i;
    }
}

TEST(DebugShapes, BoxFacesAsTwoTrianglesEach)
{
    const int faces[6][4] = {{0, 2, 6, 4}, {4, 6, 7, 5}, {5, 7, 3, 1},
                             {1, 3, 2, 0}, {2, 3, 7, 6}, {0, 4, 5, 1}};
    Vec3 corners[8];
    numberedCorners(corners);
    RecordingDebugRenderer r;
    r.drawBoxFaces(corners, kColour);
    ASSERT_EQ(r.countOfType(DebugPrimitive_WorldTriangles), 12u);
    for (int f = 0; f < 6; ++f)
    {
        const int p0 = faces[f][0], p1 = faces[f][1], p2 = faces[f][2], p3 = faces[f][3];
        const int want[2][3] = {{p0, p1, p2}, {p2, p3, p0}};
        for (int t = 0; t < 2; ++t)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(cornerOf(r.m_primitives[f * 2 + t].vertices[k]), want[t][k]);
    }
}

TEST(DebugShapes, AabbCornersFollowGetCorner)
{
    const AxisAlignedBox box{v3(-1, -2, -3), v3(1, 2, 3)};
    RecordingDebugRenderer r;
    r.drawAabbEdges(box, kColour);
    ASSERT_EQ(r.m_primitives.size(), 12u);
    // Edge 0 is corner 0 (min) to corner 4 (x from max).
    EXPECT_VEC_NEAR(pos(r.m_primitives[0].vertices[0]), v3(-1, -2, -3), 0.0f);
    EXPECT_VEC_NEAR(pos(r.m_primitives[0].vertices[1]), v3(1, -2, -3), 0.0f);
    // Edge 8 is corner 0 to corner 1 (z from max).
    EXPECT_VEC_NEAR(pos(r.m_primitives[8].vertices[1]), v3(-1, -2, 3), 0.0f);
}

TEST(DebugShapes, TransformedAabbEdgesOnlyWithAVisibleEdgeColour)
{
    const AxisAlignedBox box{v3(0, 0, 0), v3(1, 1, 1)};
    // Rotated a quarter turn about y and moved: x maps to -z, z maps to x.
    LinearTransform t{v3(0, 0, -1), v3(0, 1, 0), v3(1, 0, 0), v3(10, 20, 30)};
    struct Case
    {
        uint32_t edgeColour;
        size_t lines;
    };
    for (const Case& c : {Case{0x00FFFFFFu, 0}, Case{0x01000000u, 12}, Case{0xFF000000u, 12}})
    {
        RecordingDebugRenderer r;
        r.drawTransformedAabb(box, t, kColour, c.edgeColour);
        EXPECT_EQ(r.countOfType(DebugPrimitive_WorldTriangles), 12u);
        EXPECT_EQ(r.countOfType(DebugPrimitive_WorldLines), c.lines) << std::hex << c.edgeColour;
        // The first face starts at corner 0, placed at the translation.
        EXPECT_VEC_NEAR(pos(r.m_primitives[0].vertices[0]), v3(10, 20, 30), 1e-6f);
    }
    RecordingDebugRenderer r;
    r.drawTransformedAabbEdges(box, t, kColour);
    ASSERT_EQ(r.m_primitives.size(), 12u);
    // Edge 0: corner 0 to corner 4 = (1, 0, 0) placed at translation + right.
    EXPECT_VEC_NEAR(pos(r.m_primitives[0].vertices[1]), v3(10, 20, 29), 1e-6f);
}

TEST(DebugShapes, FrustumEdgesAndFaces)
{
    Frustum frustum;
    frustum.setPerspective(1.0f, 1.5f, 0.5f, 50.0f, LinearTransform::identity(), false);
    Vec3 corners[8];
    computeFrustumCorners(frustum.planes(), corners);

    RecordingDebugRenderer edges;
    edges.drawFrustumEdges(frustum, kColour);
    ASSERT_EQ(edges.m_primitives.size(), 12u);
    EXPECT_FALSE(frustum.isStale());
    EXPECT_VEC_NEAR(pos(edges.m_primitives[0].vertices[0]), corners[0], 1e-3f);
    EXPECT_VEC_NEAR(pos(edges.m_primitives[0].vertices[1]), corners[4], 1e-3f);

    RecordingDebugRenderer planeEdges;
    planeEdges.drawFrustumPlanesEdges(frustum.planes(), kColour);
    ASSERT_EQ(planeEdges.m_primitives.size(), 12u);
    EXPECT_VEC_NEAR(pos(planeEdges.m_primitives[11].vertices[1]), corners[7], 1e-4f);

    const int faces[6][4] = {{0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1},
                             {4, 5, 7, 6}, {0, 4, 6, 2}, {7, 5, 1, 3}};
    RecordingDebugRenderer faceRenderer, planeFaces;
    faceRenderer.drawFrustumFaces(frustum, kColour);
    planeFaces.drawFrustumPlanesFaces(frustum.planes(), kColour);
    ASSERT_EQ(faceRenderer.countOfType(DebugPrimitive_WorldTriangles), 12u);
    ASSERT_EQ(planeFaces.countOfType(DebugPrimitive_WorldTriangles), 12u);
    for (int f = 0; f < 6; ++f)
    {
        const int want[2][3] = {{faces[f][0], faces[f][1], faces[f][2]},
                                {faces[f][2], faces[f][3], faces[f][0]}};
        for (int t = 0; t < 2; ++t)
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_VEC_NEAR(pos(planeFaces.m_primitives[f * 2 + t].vertices[k]),
                                corners[want[t][k]], 1e-4f);
                EXPECT_VEC_NEAR(pos(faceRenderer.m_primitives[f * 2 + t].vertices[k]),
                                corners[want[t][k]], 1e-3f);
            }
    }
}

TEST(DebugShapes, ArcOfFourSegmentsHasFivePoints)
{
    LinearTransform t{v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1), v3(5, 6, 7)};
    RecordingDebugRenderer r;
    r.drawArc(t, 2.0f, kColour, 4, 0.0f, kPi / 2.0f);
    ASSERT_EQ(r.countOfType(DebugPrimitive_WorldLines), 4u);
    EXPECT_VEC_NEAR(pos(r.m_primitives[0].vertices[0]), v3(7, 6, 7), 1e-5f); // trans + right*r
    for (int i = 0; i + 1 < 4; ++i)
        EXPECT_VEC_NEAR(pos(r.m_primitives[i].vertices[1]), pos(r.m_primitives[i + 1].vertices[0]),
                        0.0f);
    EXPECT_VEC_NEAR(pos(r.m_primitives[3].vertices[1]), v3(5, 6, 9), 1e-5f); // trans + fwd*r
    for (const Primitive& p : r.m_primitives)
        EXPECT_NEAR(dist(pos(p.vertices[1]), v3(5, 6, 7)), 2.0f, 1e-5f);

    RecordingDebugRenderer none;
    none.drawArc(t, 2.0f, kColour, 0, 0.0f, kPi);
    none.drawArc(t, 2.0f, kColour, -3, 0.0f, kPi);
    EXPECT_EQ(none.m_primitives.size(), 0u);
}

TEST(DebugShapes, Grid)
{
    RecordingDebugRenderer one;
    one.drawGrid(v3(0, 0, 0), 4.0f, 1, kColour);
    one.drawGrid(v3(0, 0, 0), 4.0f, 0, kColour);
    EXPECT_EQ(one.m_primitives.size(), 0u);

    RecordingDebugRenderer r;
    const Vec3 centre = v3(10, 3, -10);
    r.drawGrid(centre, 4.0f, 4, kColour);
    ASSERT_EQ(r.countOfType(DebugPrimitive_WorldLines), 24u);
    // First pass: lines of constant x at -2, -1, 0, 1, each three cells from z = -2 to 1.
    for (int line = 0; line < 4; ++line)
    {
        const float x = -2.0f + float(line);
        for (int n = 0; n < 3; ++n)
        {
            const Primitive& p = r.m_primitives[line * 3 + n];
            EXPECT_VEC_NEAR(pos(p.vertices[0]), v3(10 + x, 3, -10 - 2.0f + float(n)), 1e-6f);
            EXPECT_VEC_NEAR(pos(p.vertices[1]), v3(10 + x, 3, -10 - 1.0f + float(n)), 1e-6f);
        }
    }
    // Second pass: constant z.
    const Primitive& last = r.m_primitives[23];
    EXPECT_VEC_NEAR(pos(last.vertices[0]), v3(10 + 0, 3, -10 + 1), 1e-6f);
    EXPECT_VEC_NEAR(pos(last.vertices[1]), v3(10 + 1, 3, -10 + 1), 1e-6f);
}

TEST(DebugShapes, SphereSubdivision)
{
    struct Case
    {
        float radius;
        bool adaptive;
        bool wireframe;
        size_t triangles;
        size_t lines;
    };
    const Case cases[] = {
        {0.5f, true, false, 12, 0},   // 3 rings of 3 points
        {0.5f, false, false, 180, 0}, // 10 rings of 10
        {2.0f, true, false, 180, 0},
        {0.5f, true, true, 12, 36}, // six lines per cell
    };
    const Vec3 centre = v3(1, 2, 3);
    for (const Case& c : cases)
    {
        RecordingDebugRenderer r;
        r.drawSphere(centre, c.radius, kColour, c.wireframe, c.adaptive);
        EXPECT_EQ(r.countOfType(DebugPrimitive_WorldTriangles), c.triangles) << c.radius;
        EXPECT_EQ(r.countOfType(DebugPrimitive_WorldLines), c.lines);
        for (const Primitive& p : r.m_primitives)
        {
            EXPECT_EQ(p.vertices[0].colour,
                      p.type == DebugPrimitive_WorldLines ? kDebugWireframeColour : kColour);
            for (const DebugVertex& v : p.vertices)
                EXPECT_NEAR(dist(pos(v), centre), c.radius, 1e-5f);
        }
    }
    // The short form is adaptive without wireframe; the first triangle touches the top pole.
    RecordingDebugRenderer r;
    r.drawSphere(centre, 0.5f, kColour);
    ASSERT_EQ(r.m_primitives.size(), 12u);
    EXPECT_VEC_NEAR(pos(r.m_primitives[0].vertices[0]), v3(1, 2.5f, 3), 1e-6f);
    EXPECT_VEC_NEAR(pos(r.m_primitives[0].vertices[2]), v3(1, 2.5f, 3), 1e-6f);
    // Q(1, 0): phi = pi/2, theta = 0.
    EXPECT_VEC_NEAR(pos(r.m_primitives[0].vertices[1]), v3(1.5f, 2, 3), 1e-6f);
}

TEST(DebugShapes, CapsuleFrameAndCentres)
{
    const Vec3 a = v3(0, 0, 4), b = v3(0, 0, 0);
    RecordingDebugRenderer r;
    r.drawCapsule(a, b, 1.0f, kColour); // k = 10
    ASSERT_EQ(r.countOfType(DebugPrimitive_WorldTriangles), 9u * 10u * 2u);
    // The first triangle's Q(0, j+1) is the pole at b, away from a.
    EXPECT_VEC_NEAR(pos(r.m_primitives[0].vertices[0]), v3(0, 0, -1), 1e-5f);
    // The last ring is the pole beyond a.
    EXPECT_VEC_NEAR(pos(r.m_primitives.back().vertices[2]), v3(0, 0, 5), 1e-5f);
    for (const Primitive& p : r.m_primitives)
        for (const DebugVertex& v : p.vertices)
        {
            const float nearest = std::min(dist(pos(v), a), dist(pos(v), b));
            EXPECT_NEAR(nearest, 1.0f, 1e-5f);
        }

    struct Case
    {
        float radius;
        int k;
        bool oneSphere; // odd k: every ring around b
    };
    for (const Case& c : {Case{0.3f, 8, false}, Case{0.35f, 9, true}, Case{0.1f, 5, true},
                          Case{0.45f, 9, true}, Case{0.2f, 4, false}, Case{0.6f, 10, false}})
    {
        RecordingDebugRenderer adaptive;
        adaptive.drawCapsule(a, b, c.radius, kColour, true, true);
        EXPECT_EQ(adaptive.countOfType(DebugPrimitive_WorldTriangles), size_t((c.k - 1) * c.k * 2))
            << c.radius;
        EXPECT_EQ(adaptive.countOfType(DebugPrimitive_WorldLines), size_t((c.k - 1) * c.k * 6));
        bool nearA = false;
        for (const Primitive& p : adaptive.m_primitives)
            for (const DebugVertex& v : p.vertices)
                nearA |= dist(pos(v), a) < c.radius + 1e-4f;
        EXPECT_EQ(nearA, !c.oneSphere) << c.radius;
    }
}

TEST(DebugShapes, ConeRimAndFrames)
{
    struct Case
    {
        Vec3 apex;
        Vec3 firstRim; // radial direction from the base centre (radius 1)
    };
    const Case cases[] = {
        {v3(0, 3, 0), v3(1, 0, 0)}, // vertical: falls back to x
        {v3(0, -3, 0), v3(1, 0, 0)},
        {v3(3, 0, 0), v3(0, 1, 0)},                      // horizontal: up
        {v3(3, 3, 0), v3(-0.70710678f, 0.70710678f, 0)}, // up minus its axis part
    };
    for (const Case& c : cases)
    {
        const Vec3 base = v3(0, 0, 0);
        RecordingDebugRenderer r;
        r.drawCone(base, c.apex, 1.0f, kColour, true, false);
        ASSERT_EQ(r.countOfType(DebugPrimitive_WorldTriangles), 20u);
        ASSERT_EQ(r.countOfType(DebugPrimitive_WorldLines), 30u);
        // Per step: triangle (a, rim k, rim k+1), triangle (rim k, b, rim k+1), three lines.
        const Primitive& first = r.m_primitives[0];
        EXPECT_VEC_NEAR(pos(first.vertices[0]), base, 0.0f);
        EXPECT_VEC_NEAR(pos(first.vertices[1]), c.firstRim, 1e-5f);
        EXPECT_VEC_NEAR(pos(r.m_primitives[1].vertices[1]), c.apex, 0.0f);
        const float len = dist(c.apex, base);
        const Vec3 axis = v3(c.apex.x / len, c.apex.y / len, c.apex.z / len);
        const float step = 2.0f * std::sin(kPi / 10.0f);
        for (int k = 0; k < 10; ++k)
        {
            const Primitive& t = r.m_primitives[k * 5];
            EXPECT_NEAR(distFromAxis(pos(t.vertices[1]), base, axis), 1.0f, 1e-4f);
            EXPECT_NEAR(dist(pos(t.vertices[1]), pos(t.vertices[2])), step, 1e-4f);
            EXPECT_EQ(r.m_primitives[k * 5 + 2].vertices[0].colour, kDebugWireframeColour);
        }
    }
    RecordingDebugRenderer small;
    small.drawCone(v3(0, 0, 0), v3(0, 0, 1), 0.5f, kColour, false, true);
    EXPECT_EQ(small.countOfType(DebugPrimitive_WorldTriangles), 6u); // three segments
}

TEST(DebugShapes, CylinderRims)
{
    const Vec3 a = v3(0, 0, 0), b = v3(0, 5, 0);
    RecordingDebugRenderer r;
    r.drawCylinder(a, b, 2.0f, kColour, true, false);
    ASSERT_EQ(r.countOfType(DebugPrimitive_WorldTriangles), 40u);
    ASSERT_EQ(r.countOfType(DebugPrimitive_WorldLines), 50u);
    // First step: (b, B0, B1), (a, A1, A0), (B0, A0, B1), (B1, A0, A1), then five lines.
    EXPECT_VEC_NEAR(pos(r.m_primitives[0].vertices[0]), b, 0.0f);
    EXPECT_VEC_NEAR(pos(r.m_primitives[0].vertices[1]), v3(2, 5, 0), 1e-5f);
    EXPECT_VEC_NEAR(pos(r.m_primitives[1].vertices[2]), v3(2, 0, 0), 1e-5f);
    EXPECT_VEC_NEAR(pos(r.m_primitives[2].vertices[1]), v3(2, 0, 0), 1e-5f);
    EXPECT_VEC_NEAR(pos(r.m_primitives[4].vertices[1]), v3(2, 5, 0), 1e-5f); // b - B0
    for (const Primitive& p : r.primitivesOfType(DebugPrimitive_WorldTriangles))
        for (const DebugVertex& v : p.vertices)
        {
            const float d = distFromAxis(pos(v), a, v3(0, 1, 0));
            EXPECT_TRUE(std::fabs(d - 2.0f) < 1e-4f || d < 1e-6f);
        }
    RecordingDebugRenderer adaptive;
    adaptive.drawCylinder(a, b, 0.5f, kColour, false, true);
    EXPECT_EQ(adaptive.countOfType(DebugPrimitive_WorldTriangles), 12u);
}

TEST(DebugShapes, ArrowProportions)
{
    RecordingDebugRenderer tooShort;
    tooShort.drawArrow(v3(0, 0, 0), v3(0.1f, 0, 0), kColour);
    tooShort.drawArrow(v3(1, 1, 1), v3(1, 1, 1), kColour);
    EXPECT_EQ(tooShort.m_primitives.size(), 0u);
    EXPECT_EQ(tooShort.m_allocations, 0u);

    struct Case
    {
        float length;
        float shaft;
    };
    for (const Case& c : {Case{10.0f, 0.25f}, Case{1.0f, 0.04f}, Case{0.2f, 0.02f}})
    {
        RecordingDebugRenderer r;
        const Vec3 from = v3(1, 2, 3), to = v3(1 + c.length, 2, 3);
        r.drawArrow(from, to, kColour);
        ASSERT_EQ(r.countOfType(DebugPrimitive_WorldTriangles), 60u) << c.length;
        EXPECT_EQ(r.countOfType(DebugPrimitive_WorldLines), 0u);
        const float head = 1.5f * c.shaft;
        const float neckX = 1 + c.length - 2.0f * head;
        // Cylinder first (40 triangles): its rim sits at the shaft radius.
        EXPECT_VEC_NEAR(pos(r.m_primitives[0].vertices[0]), v3(neckX, 2, 3), 1e-5f);
        EXPECT_NEAR(distFromAxis(pos(r.m_primitives[0].vertices[1]), from, v3(1, 0, 0)), c.shaft,
                    1e-5f);
        // Then the cone: base at the neck with the head radius, apex at the tip.
        const Primitive& cone = r.m_primitives[40];
        EXPECT_VEC_NEAR(pos(cone.vertices[0]), v3(neckX, 2, 3), 1e-5f);
        EXPECT_NEAR(distFromAxis(pos(cone.vertices[1]), from, v3(1, 0, 0)), head, 1e-5f);
        EXPECT_VEC_NEAR(pos(r.m_primitives[41].vertices[1]), to, 0.0f);
    }
}

// Every shape once, against a renderer.
void drawEverything(DebugRenderer& r)
{
    Vec3 corners[8];
    numberedCorners(corners);
    const AxisAlignedBox box{v3(0, 0, 0), v3(1, 1, 1)};
    const LinearTransform t = LinearTransform::identity();
    Frustum frustum;
    frustum.setPerspective(1.0f, 1.0f, 1.0f, 10.0f, t, false);
    r.drawLine(v3(0, 0, 0), v3(1, 1, 1), kColour);
    r.drawTriangleEdges(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), kColour);
    r.drawTriangle(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), kColour);
    r.drawBoxEdges(corners, kColour);
    r.drawBoxFaces(corners, kColour);
    r.drawAabbEdges(box, kColour);
    r.drawTransformedAabbEdges(box, t, kColour);
    r.drawTransformedCornersEdges(corners, t, kColour);
    r.drawTransformedAabb(box, t, kColour, 0xFF000000u);
    r.drawFrustumEdges(frustum, kColour);
    r.drawFrustumPlanesEdges(frustum.planes(), kColour);
    r.drawFrustumFaces(frustum, kColour);
    r.drawFrustumPlanesFaces(frustum.planes(), kColour);
    r.drawArc(t, 1.0f, kColour, 8, 0.0f, kPi);
    r.drawGrid(v3(0, 0, 0), 8.0f, 8, kColour);
    r.drawSphere(v3(0, 0, 0), 2.0f, kColour, true, false);
    r.drawCapsule(v3(0, 0, 0), v3(0, 3, 0), 1.0f, kColour, true, false);
    r.drawCone(v3(0, 0, 0), v3(0, 3, 0), 1.0f, kColour, true, false);
    r.drawCylinder(v3(0, 0, 0), v3(0, 3, 0), 1.0f, kColour, true, false);
    r.drawArrow(v3(0, 0, 0), v3(5, 0, 0), kColour);
}

TEST(DebugShapes, NothingReachesARendererThatIsNotEnabled)
{
    RecordingDebugRenderer off(false);
    drawEverything(off);
    EXPECT_GT(off.m_enabledQueries, 0u);
    EXPECT_EQ(off.m_allocations, 0u);
    EXPECT_EQ(off.m_commits, 0u);
    EXPECT_TRUE(off.m_primitives.empty());

    NullDebugRenderer null;
    drawEverything(null);
    for (uint32_t type = 0; type < DebugPrimitive_Count; ++type)
        EXPECT_EQ(null.scratchSize(type), 0u);

    // The same shapes all arrive at an enabled renderer, one commit per allocation.
    RecordingDebugRenderer on;
    drawEverything(on);
    EXPECT_EQ(on.m_allocations, on.m_enabledQueries);
    EXPECT_EQ(on.m_commits, on.m_allocations);
    EXPECT_EQ(on.m_primitives.size(), on.m_commits);
    EXPECT_EQ(on.m_protocolErrors, 0u);
}

} // namespace
