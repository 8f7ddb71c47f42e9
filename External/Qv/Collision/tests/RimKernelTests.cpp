// Rim searches: the worked examples of the circle-segment and circle-circle directions, the
// untouched output on a refusal, ties in the axis tests, and manifold reduction.
#include "External/Qv/Collision/kernels/RimKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace zw::collision;
using zw::math::vpu::VecFloat;
using zw::math::vpu::Vector3;
using zw::math::vpu::Vector4;

namespace
{

void ExpectNear(const Vector4& v, float x, float y, float z, const std::string& what,
                float tol = 1e-3f)
{
    EXPECT_NEAR(v.X(), x, tol) << what;
    EXPECT_NEAR(v.Y(), y, tol) << what;
    EXPECT_NEAR(v.Z(), z, tol) << what;
}

TEST(CollisionRimKernels, CircleSegmentDirectionWorkedExamples)
{
    struct Case
    {
        const char* what;
        Vector3 s, e;
        Vector3 expected;
    };
    const Case cases[] = {
        {"beside, along the axis", Vector3(2, 0, -1), Vector3(2, 0, 1), Vector3(1, 0, 0)},
        {"across, above", Vector3(2, -1, 0.5f), Vector3(2, 1, 0.5f),
         Vector3(0.894427f, 0, 0.447214f)},
        {"inside the rim", Vector3(0.5f, 0, -1), Vector3(0.5f, 0, 1), Vector3(-1, 0, 0)},
        {"touching", Vector3(1, 0, -1), Vector3(1, 0, 1), Vector3(-1, 0, 0)},
        {"touching, reversed", Vector3(1, 0, 1), Vector3(1, 0, -1), Vector3(1, 0, 0)},
    };
    const Vector3 centre(0, 0, 0), axis(0, 0, 1);
    const VecFloat radius(1.0f);
    for (const Case& c : cases)
    {
        Vector3 out(9, 9, 9);
        EXPECT_EQ(CircleSegmentDirection(&out, &centre, &axis, &radius, &c.s, &c.e), &out);
        ExpectNear(out, c.expected.X(), c.expected.Y(), c.expected.Z(), c.what);
        const float length2 = out.X() * out.X() + out.Y() * out.Y() + out.Z() * out.Z();
        EXPECT_NEAR(length2, 1.0f, 1e-5f) << c.what;
    }
}

TEST(CollisionRimKernels, CircleSegmentDirectionFindsALocalMinimum)
{
    // A segment below the circle's plane, across it: the alternation from the second start
    // settles on a nearby minimum, which is a unit vector from the circle towards the segment.
    const Vector3 centre(0, 0, 0), axis(0, 0, 1);
    const VecFloat radius(1.0f);
    const Vector3 s(-3, 0.5f, -2), e(3, 0.5f, -1);
    Vector3 out;
    CircleSegmentDirection(&out, &centre, &axis, &radius, &s, &e);
    const float length2 = out.X() * out.X() + out.Y() * out.Y() + out.Z() * out.Z();
    EXPECT_NEAR(length2, 1.0f, 1e-5f);
    EXPECT_LT(out.Z(), 0.0f); // towards the segment, which lies below

    // Two separated local minima below the circle: the second start is the lower end S, so the
    // search settles on the minimum on S's side (distance 0.632 at x = -0.72) and not on the
    // global one (0.349 at x = 0.94), whose direction leans the other way in y.
    const Vector3 low(-3, 0.5f, -1), high(3, 0.5f, 0);
    CircleSegmentDirection(&out, &centre, &axis, &radius, &low, &high);
    ExpectNear(out, 0.1633f, -0.1139f, -0.9800f, "local minimum on the start side", 2e-3f);

    // A degenerate segment and a point on the axis: the axis comes back.
    const Vector3 p(0, 0, 0);
    CircleSegmentDirection(&out, &centre, &axis, &radius, &p, &p);
    ExpectNear(out, 0, 0, 1, "point at the centre", 1e-5f);
}

TEST(CollisionRimKernels, CylinderCapSegmentDirectionPicksTheCap)
{
    const Vector3 axis(0, 0, 1);
    const VecFloat half(1.0f), radius(1.0f);
    // A segment beside the top cap, across y at z = 1.5: the +z cap.
    const Vector3 s(2, -1, 1.5f), e(2, 1, 1.5f);
    Vector3 out;
    CylinderCapSegmentDirection(&out, &axis, &half, &radius, &s, &e);
    ExpectNear(out, 0.894427f, 0, 0.447214f, "top cap");
    // The same below: the -z cap, mirrored.
    const Vector3 s2(2, -1, -1.5f), e2(2, 1, -1.5f);
    CylinderCapSegmentDirection(&out, &axis, &half, &radius, &s2, &e2);
    ExpectNear(out, 0.894427f, 0, -0.447214f, "bottom cap");
}

TEST(CollisionRimKernels, CircleCircleDirectionWorkedExamples)
{
    struct Case
    {
        const char* what;
        Vector3 cA, aA;
        float rA;
        Vector3 cB, aB;
        float rB;
        Vector3 hint;
        bool answer;
        Vector3 expected;
    };
    const Vector3 z(0, 0, 1), x(1, 0, 0), y(0, 1, 0);
    const Case cases[] = {
        {"coplanar, hint x", Vector3(0, 0, 0), z, 1, Vector3(3, 0, 0), z, 1, x, true,
         Vector3(1, 0, 0)},
        {"coplanar, hint y", Vector3(0, 0, 0), z, 1, Vector3(3, 0, 0), z, 1, y, true,
         Vector3(1, 0, 0)},
        {"stacked", Vector3(0, 0, 0), z, 1, Vector3(0, 0, 2), z, 1, x, true, Vector3(0, 0, 1)},
        {"start within B's radius of its axis", Vector3(0, 0, 0), z, 1, Vector3(0, 1.5f, 3), x,
         3.3f, x, false, Vector3()},
        {"tiny radius", Vector3(0, 0, 0), z, 1.0e-35f, Vector3(3, 0, 0), z, 1, x, false, Vector3()},
    };
    for (const Case& c : cases)
    {
        const VecFloat rA(c.rA), rB(c.rB);
        Vector3 out(7, 7, 7);
        EXPECT_EQ(CircleCircleDirection(&c.cA, &c.aA, &rA, &c.cB, &c.aB, &rB, &c.hint, &out),
                  c.answer)
            << c.what;
        if (c.answer)
            ExpectNear(out, c.expected.X(), c.expected.Y(), c.expected.Z(), c.what);
        else
            ExpectNear(out, 7, 7, 7, std::string(c.what) + ": not written", 0);
    }
}

TEST(CollisionRimKernels, CircleCircleDirectionBelowTheOtherAxis)
{
    // B's centre moved to the other side: the start point is clear of B's axis and the search
    // ends with a unit vector from a point of A to a point of B.
    const Vector3 cA(0, 0, 0), z(0, 0, 1), cB(0, -1.5f, 3), x(1, 0, 0);
    const VecFloat rA(1.0f), rB(3.3f);
    Vector3 out(7, 7, 7);
    ASSERT_TRUE(CircleCircleDirection(&cA, &z, &rA, &cB, &x, &rB, &x, &out));
    const float length2 = out.X() * out.X() + out.Y() * out.Y() + out.Z() * out.Z();
    EXPECT_NEAR(length2, 1.0f, 1e-4f);
}

TEST(CollisionRimKernels, CylinderSegmentAxes)
{
    const Vector3 centre(0, 0, 0), u(0, 0, 1);
    const VecFloat half(1.0f), radius(1.0f), threshold(1e-6f);
    struct Case
    {
        const char* what;
        Vector3 c, m;
        float l;
        float gap;
        Vector3 axis;
    };
    const Case cases[] = {
        // Above the top cap, along the axis: the axis wins; the gap is 3 - 1 - 1 = 1.
        {"above, along", Vector3(0, 0, 3), Vector3(0, 0, 1), 1.0f, 1.0f, Vector3(0, 0, -1)},
        // Beside, parallel to the axis at x = 3: gap 2 across, axis from segment to cylinder.
        {"beside, parallel", Vector3(3, 0, 0), Vector3(0, 0, 1), 1.0f, 2.0f, Vector3(-1, 0, 0)},
        // Beside, across y at x = 3: the across axis u x B is x; gap 2.
        {"beside, across", Vector3(3, 0, 0), Vector3(0, 1, 0), 1.0f, 2.0f, Vector3(-1, 0, 0)},
        // Below the bottom cap, across x at z = -3: the axis gives 2 (axis +z, from below).
        {"below, across", Vector3(0, 0, -3), Vector3(1, 0, 0), 1.0f, 2.0f, Vector3(0, 0, 1)},
    };
    for (const Case& c : cases)
    {
        const VecFloat l(c.l);
        VecFloat gap;
        Vector3 axis;
        EXPECT_EQ(TestCylinderSegmentAxes(&gap, &axis, &centre, &u, &half, &radius, &c.c, &c.m, &l,
                                          &threshold),
                  &gap);
        EXPECT_NEAR(gap.Get(), c.gap, 1e-4f) << c.what;
        ExpectNear(axis, c.axis.X(), c.axis.Y(), c.axis.Z(), c.what);
    }
}

TEST(CollisionRimKernels, CylinderBoxCornerEdgesKeepTheEarlierOnTies)
{
    const Vector3 axis(0, 0, 1), direction(0, 0, 1);
    const VecFloat half(1.0f), radius(1.0f);
    // A unit box at (4, 0, 0): every rim direction reaches the box at a positive gap.
    const Vector3 hx(1, 0, 0), hy(0, 1, 0), hz(0, 0, 1), centre(4, 0, 0);
    const Vector3 unit[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
    const VecFloat extents[3] = {VecFloat(1.0f), VecFloat(1.0f), VecFloat(1.0f)};
    VecFloat best(-std::numeric_limits<float>::infinity());
    Vector3 bestAxis(0, 0, 0);
    TestCylinderBoxCornerEdges(&axis, &hx, &hy, &hz, &centre, &direction, &half, &radius, unit,
                               extents, &best, &bestAxis);
    EXPECT_GT(best.Get(), 0.0f);
    EXPECT_LT(best.Get(), 2.0f + 1e-4f); // never more than the true separation
    EXPECT_LT(bestAxis.X(), 0.0f);       // from the box towards the cylinder
    // A best gap already at that value is kept with its axis: the comparisons are strict.
    VecFloat same = best;
    Vector3 marker(0, 1, 0);
    TestCylinderBoxCornerEdges(&axis, &hx, &hy, &hz, &centre, &direction, &half, &radius, unit,
                               extents, &same, &marker);
    EXPECT_EQ(same.Get(), best.Get());
    ExpectNear(marker, 0, 1, 0, "kept", 0);
}

struct Manifold
{
    std::vector<Vector3> a, b;
    void Add(float x, float y, float depth)
    {
        a.emplace_back(x, y, 0.0f);
        b.emplace_back(x, y, depth); // (P - Q).n with n = z is -depth
    }
};

TEST(CollisionRimKernels, ReduceContactManifold)
{
    const Vector3 n(0, 0, 1);
    struct Case
    {
        const char* what;
        Manifold m;
        uint32_t answer;
        std::vector<uint32_t> picks;
    };
    std::vector<Case> cases;
    {
        Manifold m;
        for (int i = 0; i < 5; ++i)
            m.Add(1, 1, 0.5f);
        cases.push_back({"all equal", m, 1, {0}});
    }
    {
        Manifold m;
        m.Add(0, 0, 0.1f);
        m.Add(1, 0, 0.3f); // deepest
        m.Add(2, 0, 0.1f);
        cases.push_back({"collinear", m, 2, {1, 0, 0}});
    }
    {
        Manifold m;
        m.Add(0, 0, 0.5f); // deepest
        m.Add(2, 0, 0.1f);
        m.Add(0, 1, 0.1f);
        cases.push_back({"triangle", m, 3, {0, 1, 2, 0}});
    }
    {
        // A square with points inside: the four corners, the deepest first.
        Manifold m;
        m.Add(0.5f, 0.5f, 0.1f);
        m.Add(0, 0, 0.2f);
        m.Add(2, 0, 0.1f);
        m.Add(0.7f, 1.1f, 0.1f);
        m.Add(2, 2, 0.3f); // deepest
        m.Add(0, 2, 0.1f);
        m.Add(1.5f, 1.0f, 0.1f);
        cases.push_back({"square", m, 4, {4, 1, 2, 5}});
    }
    {
        // Equal depths: the earliest index wins.
        Manifold m;
        m.Add(0, 0, 0.1f);
        m.Add(1, 0, 0.1f);
        m.Add(-1, 0, 0.1f);
        cases.push_back({"ties", m, 2, {0, 1, 0}});
    }
    for (const Case& c : cases)
    {
        uint32_t out[4] = {99, 99, 99, 99};
        const uint32_t got =
            ReduceContactManifold(c.m.a.data(), c.m.b.data(), uint32_t(c.m.a.size()), &n, out);
        EXPECT_EQ(got, c.answer) << c.what;
        for (size_t i = 0; i < c.picks.size(); ++i)
            EXPECT_EQ(out[i], c.picks[i]) << c.what << " pick " << i;
    }
    uint32_t out[4] = {99, 99, 99, 99};
    EXPECT_EQ(ReduceContactManifold(nullptr, nullptr, 0, &n, out), 0u);
    EXPECT_EQ(out[0], 99u);
}

} // namespace
