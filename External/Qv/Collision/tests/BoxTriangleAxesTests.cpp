// Box-triangle axis selection and the box face polygon: the worked cases with their slot orders.
#include "External/Qv/Collision/kernels/BoxTriangleAxes.h"

#include "KernelTestSupport.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{

using namespace zw::collision;
using namespace zw::collision::test;

struct Axis
{
    Vector3 n;
    float s, L;
};

Axis Best(Vector3 v0, Vector3 v1, Vector3 v2, float k = 0.99f, Vector3 h = Vector3(1, 1, 1))
{
    Axis a;
    VecFloat s, L;
    const VecFloat kk(k);
    EXPECT_EQ(BoxTriangleBestAxis(&a.n, &s, &L, &v0, &v1, &v2, &h, &kk), &a.n);
    a.s = s.Get();
    a.L = L.Get();
    return a;
}

Axis CornerEdge(Vector3 v0, Vector3 v1, Vector3 v2)
{
    Axis a;
    VecFloat s, L;
    const VecFloat h(1.0f);
    BoxTriangleCornerEdgeAxis(&a.n, &s, &L, &v0, &v1, &v2, &h, &h, &h);
    a.s = s.Get();
    a.L = L.Get();
    return a;
}

TEST(BoxTriangleBestAxis, TriangleInAPlaneOfConstantX)
{
    const Axis a = Best(Vector3(2, -0.3f, 0.1f), Vector3(2, 0.4f, -0.2f), Vector3(2, 0.1f, 0.5f));
    // The true separation along the winner is 2 - 1, towards +x.
    EXPECT_NEAR(a.s / std::sqrt(a.L), 1.0f, 1e-5f);
    ExpectVector(
        Vector3(a.n.X() / std::sqrt(a.L), a.n.Y() / std::sqrt(a.L), a.n.Z() / std::sqrt(a.L)), 1, 0,
        0, "axis");
    // Without a usable normal (a degenerate triangle in x = 2) the box axis itself wins.
    const Axis b = Best(Vector3(2, 0, 0), Vector3(2, 0, 0), Vector3(2, 0, 0));
    ExpectVector(b.n, 1, 0, 0, "box axis");
    EXPECT_FLOAT_EQ(b.s, 1.0f);
    EXPECT_FLOAT_EQ(b.L, 1.0f);
}

TEST(BoxTriangleBestAxis, EdgeParallelToAnAxisGivesNoCrossAxis)
{
    // The edge along z would give (1, 1, 0) (true gap 0.707) crossed with z; it is skipped, so a
    // box axis (gap 0.5) wins.
    const Axis a =
        Best(Vector3(1.5f, 1.5f, -0.5f), Vector3(1.5f, 1.5f, 0.5f), Vector3(3, 3, 0), 1.0f);
    EXPECT_FLOAT_EQ(a.L, 1.0f);
    EXPECT_FLOAT_EQ(a.s, 0.5f);
    EXPECT_EQ(a.n.Z(), 0.0f);
}

TEST(BoxTriangleBestAxis, SeparatedAboveTheTopFace)
{
    const Axis a =
        Best(Vector3(-0.5f, -0.5f, 1.5f), Vector3(0.5f, -0.5f, 1.6f), Vector3(0, 0.5f, 1.7f));
    EXPECT_NEAR(a.s / std::sqrt(a.L), 0.5f, 1e-2f);
    EXPECT_GT(a.n.Z(), 0.0f);
}

TEST(BoxTriangleCornerEdgeAxis, FullTieKeepsThePositiveCorner)
{
    const Axis a = CornerEdge(Vector3(0, 0, -5), Vector3(0, 0, -5), Vector3(0, 0, 5));
    ExpectVector(a.n, -100, -100, 0, "axis", 1e-3f);
    EXPECT_FLOAT_EQ(a.L, 20000.0f);
    EXPECT_FLOAT_EQ(a.s, -200.0f);
}

TEST(BoxTriangleCornerEdgeAxis, DegenerateTriangleGivesThePlaceholder)
{
    const Axis a = CornerEdge(Vector3(3, 2, 1), Vector3(3, 2, 1), Vector3(3, 2, 1));
    ExpectVector(a.n, 0, 0, 0, "axis", 0.0f);
    EXPECT_EQ(a.s, -1.0f);
    EXPECT_EQ(a.L, 0.0f);
}

TEST(BoxTriangleCornerEdgeAxis, EdgeOverABoxEdge)
{
    // The edge along x at y = z = 1.5 over the box edge y = z = 1: the axis (0, 1, 1) scaled.
    const Axis a =
        CornerEdge(Vector3(-0.5f, 1.5f, 1.5f), Vector3(0, 3, 4), Vector3(0.5f, 1.5f, 1.5f));
    const float len = std::sqrt(a.L);
    ExpectVector(Vector3(a.n.X() / len, a.n.Y() / len, a.n.Z() / len), 0, std::sqrt(0.5f),
                 std::sqrt(0.5f), "axis");
    EXPECT_NEAR(a.s / len, std::sqrt(0.5f), 1e-4f);
}

// --- the box face polygon ---

struct Slot
{
    bool valid;
    Vector3 tri, box;
};

std::vector<Slot> Face(Vector3 p0, Vector3 p1, Vector3 p2, float k = 0.9f, float tr = 0.0f,
                       float br = 0.0f)
{
    Vector4 v[7];
    Vector3 t[7], b[7];
    const Vector3 n(0, 0, 1), c(0, 0, 0), a0(1, 0, 0), a1(0, 1, 0), a2(0, 0, 1);
    const VecFloat h(1.0f), triR(tr), boxR(br), kk(k);
    BoxFaceTriangleClip(&v[0], &t[0], &b[0], &v[1], &t[1], &b[1], &v[2], &t[2], &b[2], &v[3], &t[3],
                        &b[3], &v[4], &t[4], &b[4], &v[5], &t[5], &b[5], &v[6], &t[6], &b[6], &n,
                        &p0, &p1, &p2, &triR, &c, &a0, &a1, &a2, &h, &h, &h, &boxR, &kk);
    std::vector<Slot> out;
    for (int j = 0; j < 7; ++j)
    {
        const int m = _mm_movemask_ps(v[j].v);
        EXPECT_TRUE(m == 0 || m == 0xF);
        out.push_back({m == 0xF, t[j], b[j]});
    }
    return out;
}

std::vector<std::pair<float, float>> ValidBoxXY(const std::vector<Slot>& s)
{
    std::vector<std::pair<float, float>> xy;
    for (const Slot& k : s)
        if (k.valid)
            xy.push_back({k.box.X(), k.box.Y()});
    return xy;
}

void ExpectXY(const std::vector<std::pair<float, float>>& got,
              const std::vector<std::pair<float, float>>& want, float tol = 2e-3f)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_NEAR(got[i].first, want[i].first, tol) << i;
        EXPECT_NEAR(got[i].second, want[i].second, tol) << i;
    }
}

TEST(BoxFaceTriangleClip, TriangleInsideTheFace)
{
    const auto s = Face(Vector3(-0.5f, -0.5f, 1), Vector3(0.5f, -0.5f, 1), Vector3(0, 0.5f, 1));
    ExpectXY(ValidBoxXY(s), {{0, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}});
    for (const Slot& k : s)
    {
        ExpectVector(k.tri, k.box.X(), k.box.Y(), 1.0f, "triangle point");
        EXPECT_FLOAT_EQ(k.box.Z(), 1.0f);
    }
}

TEST(BoxFaceTriangleClip, SlotOrderStartsNearestTheMiddleOfTheSecondSlab)
{
    const auto s = Face(Vector3(-0.5f, -0.5f, 1), Vector3(0.5f, -0.2f, 1), Vector3(0, 0.6f, 1));
    const std::pair<float, float> want[7] = {{0.5f, -0.2f},  {0, 0.6f},     {0, 0.6f},    {0, 0.6f},
                                             {-0.5f, -0.5f}, {0.5f, -0.2f}, {0.5f, -0.2f}};
    const bool valid[7] = {true, true, false, false, true, false, false};
    for (int j = 0; j < 7; ++j)
    {
        EXPECT_NEAR(s[j].box.X(), want[j].first, 1e-5f) << j;
        EXPECT_NEAR(s[j].box.Y(), want[j].second, 1e-5f) << j;
        EXPECT_EQ(s[j].valid, valid[j]) << j;
    }
}

TEST(BoxFaceTriangleClip, WideTriangleClippedToFiveSlots)
{
    const auto s = Face(Vector3(-2, -0.5f, 1), Vector3(2, -0.5f, 1), Vector3(0, 0.5f, 1));
    auto xy = ValidBoxXY(s);
    ASSERT_EQ(xy.size(), 5u);
    // Cyclically (-1, -0.5), (1, -0.5), (1, 0), (0, 0.5), (-1, 0).
    const std::vector<std::pair<float, float>> ring = {
        {-1, -0.5f}, {1, -0.5f}, {1, 0}, {0, 0.5f}, {-1, 0}};
    size_t start = 0;
    for (size_t i = 0; i < 5; ++i)
        if (std::fabs(xy[0].first - ring[i].first) < 1e-3f &&
            std::fabs(xy[0].second - ring[i].second) < 1e-3f)
            start = i;
    std::vector<std::pair<float, float>> want;
    for (size_t i = 0; i < 5; ++i)
        want.push_back(ring[(start + i) % 5]);
    ExpectXY(xy, want);
    for (const Slot& k : s)
        ExpectVector(k.tri, k.box.X(), k.box.Y(), 1.0f, "triangle point", 2e-3f);

    // With a loose tolerance the slanted edges count as parallel to x = +-1: no crossings, the
    // vertices clamped.
    const auto p = Face(Vector3(-2, -0.5f, 1), Vector3(2, -0.5f, 1), Vector3(0, 0.5f, 1), 0.2f);
    auto pxy = ValidBoxXY(p);
    std::sort(pxy.begin(), pxy.end());
    ExpectXY(pxy, {{-1, -0.5f}, {0, 0.5f}, {1, -0.5f}});
    for (const Slot& k : p)
    {
        if (k.valid)
        {
            EXPECT_NEAR(std::fabs(k.tri.X()), k.box.X() == 0.0f ? 0.0f : 2.0f, 1e-5f);
        }
    }
}

TEST(BoxFaceTriangleClip, TriangleWhollyBeyondOneSide)
{
    ExpectXY(
        ValidBoxXY(Face(Vector3(-0.8f, -1.9f, 1), Vector3(0.8f, -1.3f, 1), Vector3(0, -2.5f, 1))),
        {{0.8f, -1}});
    auto two =
        ValidBoxXY(Face(Vector3(-0.8f, -1.3f, 1), Vector3(0.8f, -1.35f, 1), Vector3(0, -2.5f, 1)));
    std::sort(two.begin(), two.end());
    ExpectXY(two, {{-0.8f, -1}, {0.8f, -1}});
}

TEST(BoxFaceTriangleClip, OverhangingTriangleReachesTwoCorners)
{
    const auto xy =
        ValidBoxXY(Face(Vector3(-1.6f, -1.2f, 1), Vector3(1.8f, -1.1f, 1), Vector3(0.1f, 1.9f, 1)));
    EXPECT_EQ(xy.size(), 6u);
    int corners = 0;
    for (const auto& p : xy)
        corners += std::fabs(std::fabs(p.first) - 1) < 1e-5f && std::fabs(p.second + 1) < 1e-5f;
    EXPECT_EQ(corners, 2);
}

TEST(BoxFaceTriangleClip, RadiiMoveThePointsAlongTheNormal)
{
    const auto s = Face(Vector3(-0.5f, -0.5f, 1), Vector3(0.5f, -0.5f, 1), Vector3(0, 0.5f, 1),
                        0.9f, 0.1f, 0.05f);
    for (const Slot& k : s)
    {
        EXPECT_NEAR(k.tri.Z(), 0.9f, 1e-6f);
        EXPECT_NEAR(k.box.Z(), 1.05f, 1e-6f);
    }
}

} // namespace
