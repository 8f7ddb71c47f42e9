// The kernels' shared lane and separating-axis operations: edge cases by table, NaN lanes in the
// mask blends, the lane gathers by one table.
#include "External/Qv/Collision/kernels/VectorOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace zw::collision;
using zw::math::vpu::VecFloat;
using zw::math::vpu::Vector3;
using zw::math::vpu::Vector4;

namespace
{

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Exact lane comparison by bits, so -0.0 and NaN payloads count.
void ExpectLanesBits(const Vector4& v, float x, float y, float z, float w, const std::string& what)
{
    EXPECT_EQ(Bits(v.X()), Bits(x)) << what << " x " << v.X() << " vs " << x;
    EXPECT_EQ(Bits(v.Y()), Bits(y)) << what << " y " << v.Y() << " vs " << y;
    EXPECT_EQ(Bits(v.Z()), Bits(z)) << what << " z " << v.Z() << " vs " << z;
    EXPECT_EQ(Bits(v.W()), Bits(w)) << what << " w " << v.W() << " vs " << w;
}

void ExpectNear(const Vector4& v, float x, float y, float z, float tol, const std::string& what)
{
    EXPECT_NEAR(v.X(), x, tol) << what;
    EXPECT_NEAR(v.Y(), y, tol) << what;
    EXPECT_NEAR(v.Z(), z, tol) << what;
}

uint32_t MaskBits(const Vector4& m)
{
    return uint32_t(_mm_movemask_ps(m.v));
}

TEST(CollisionVectorOps, ClampSymmetric)
{
    struct Case
    {
        Vector4 v, limit, expected;
        const char* what;
    };
    const Case cases[] = {
        {Vector4(-3, -0.5f, 0.5f, 3), Vector4(1, 1, 1, 1), Vector4(-1, -0.5f, 0.5f, 1), "inside"},
        // A negative limit: the max is taken first, then the min, so every lane is the limit.
        {Vector4(-3, 0, 0.5f, 3), Vector4(-1, -2, -0.25f, -1), Vector4(-1, -2, -0.25f, -1),
         "negative limit"},
        // NaN lanes take the second alternative of each blend: max gives -limit, min keeps it.
        {Vector4(NaN, 2, NaN, -2), Vector4(1, 1, 2, 1), Vector4(-1, 1, -2, -1), "NaN value"},
    };
    for (const Case& c : cases)
    {
        Vector4 out;
        ClampSymmetric(&out, &c.v, &c.limit);
        ExpectLanesBits(out, c.expected.X(), c.expected.Y(), c.expected.Z(), c.expected.W(),
                        c.what);
    }
}

TEST(CollisionVectorOps, SignTransfers)
{
    const Vector4 a(-1, 2, -0.0f, 0.0f), b(3, 4, 5, -6), c(7, -8, 9, 10);
    Vector4 out;
    ApplySignOf(&out, &a, &b);
    ExpectLanesBits(out, -3, 4, -5, -6, "ApplySignOf");
    ApplyRelativeSign(&out, &a, &b, &c);
    // Sign bits differ in lanes 0, 2 and 3.
    ExpectLanesBits(out, -7, -8, -9, -10, "ApplyRelativeSign");
    NegativeAbs(&out, &c);
    ExpectLanesBits(out, -7, -8, -9, -10, "NegativeAbs");
}

TEST(CollisionVectorOps, Masks)
{
    const Vector4 a(2, 1, NaN, -1), b(1, 1, 0, -2);
    Vector4 out;
    GreaterMask(&out, &a, &b); // b < a
    EXPECT_EQ(MaskBits(out), 0b1001u);
    const Vector4 signs(-1.0f, -0.0f, NaN, 0.5f);
    NegativeMask(&out, &signs);
    EXPECT_EQ(MaskBits(out), 0b0001u); // -0.0 is not below 0; NaN is not
    // b*c*|c| < d*a*|a|: lane 0: 1*4 < 1*9 true; lane 1: 4*1 < 1*1 false; lane 2: negatives
    // -1*1 < 1*1 true; lane 3: equal, false.
    const Vector4 sa(3, 1, 1, 2), sb(1, 4, 1, 1), sc(2, 1, -1, 2), sd(1, 1, 1, 1);
    SignedSquareLessMask(&out, &sa, &sb, &sc, &sd);
    EXPECT_EQ(MaskBits(out), 0b0101u);
    const Vector4 m1(_mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0)));
    const Vector4 m2(_mm_castsi128_ps(_mm_setr_epi32(-1, 0, -1, 0)));
    AndMask(&out, &m1, &m2);
    EXPECT_EQ(MaskBits(out), 0b0001u);
}

TEST(CollisionVectorOps, MagnitudeSelection)
{
    struct Case
    {
        Vector4 a, b, c;
        Vector4 larger, largest3, smaller;
        const char* what;
    };
    const Case cases[] = {
        {Vector4(-3, 1, 2, 5), Vector4(2, -4, -2, 1), Vector4(1, 1, 2, -6), Vector4(-3, -4, -2, 5),
         Vector4(-3, -4, 2, -6), Vector4(2, 1, 2, 1), "mixed"},
        // Ties: larger and largest3 go to the later argument, smaller keeps a.
        {Vector4(-1, 1, 1, 1), Vector4(1, -1, 1, 1), Vector4(-1, -1, -1, -1), Vector4(1, -1, 1, 1),
         Vector4(-1, -1, -1, -1), Vector4(-1, 1, 1, 1), "ties"},
        // NaN: every comparison is false, so the second alternative is taken.
        {Vector4(NaN, 1, NaN, NaN), Vector4(1, NaN, 2, NaN), Vector4(5, 5, 5, 5),
         Vector4(1, NaN, 2, NaN), Vector4(5, 5, 5, 5), Vector4(NaN, 1, NaN, NaN), "NaN"},
    };
    for (const Case& c : cases)
    {
        Vector4 out;
        SelectLargerMagnitude(&out, &c.a, &c.b);
        ExpectLanesBits(out, c.larger.X(), c.larger.Y(), c.larger.Z(), c.larger.W(),
                        std::string(c.what) + " larger");
        SelectLargestMagnitude3(&out, &c.a, &c.b, &c.c);
        ExpectLanesBits(out, c.largest3.X(), c.largest3.Y(), c.largest3.Z(), c.largest3.W(),
                        std::string(c.what) + " largest3");
        SelectSmallerMagnitude(&out, &c.a, &c.b);
        ExpectLanesBits(out, c.smaller.X(), c.smaller.Y(), c.smaller.Z(), c.smaller.W(),
                        std::string(c.what) + " smaller");
    }
}

TEST(CollisionVectorOps, ScalarTests)
{
    struct Case
    {
        float x, y;
        bool inRange, negative;
    };
    const Case cases[] = {
        {0.0f, 1.0f, true, false},    {-0.0f, 1.0f, true, false}, {1.0f, 1.0f, false, false},
        {-1e-30f, 1.0f, false, true}, {0.5f, NaN, false, false},  {NaN, 1.0f, false, false},
        {0.0f, 0.0f, false, false},
    };
    for (const Case& c : cases)
    {
        const VecFloat x(c.x), y(c.y);
        EXPECT_EQ(IsInHalfOpenRange(&x, &y), c.inRange) << c.x << " " << c.y;
        EXPECT_EQ(IsNegative(&x), c.negative) << c.x;
    }
}

TEST(CollisionVectorOps, SwapsAndScales)
{
    Vector4 a(1, 2, 3, 4), b(5, 6, 7, 8);
    EXPECT_EQ(SwapVectors(&a, &b), &a);
    ExpectLanesBits(a, 5, 6, 7, 8, "swapped a");
    ExpectLanesBits(b, 1, 2, 3, 4, "swapped b");
    uint32_t p = 1, q = 2;
    EXPECT_EQ(SwapWords(&p, &q), &p);
    EXPECT_EQ(p, 2u);
    EXPECT_EQ(q, 1u);

    const Vector4 s(2, 3, 4, 5);
    Vector4 v(1, 1, 1, 1);
    ScaleByLaneX(&v, &s);
    ScaleByLaneY(&v, &s);
    EXPECT_EQ(ScaleByLaneZ(&v, &s), &v);
    ExpectLanesBits(v, 24, 24, 24, 24, "scaled");
    Vector4 out;
    const Vector4 b2(1, 2, 3, 4);
    MultiplyByLaneX(&out, &s, &b2);
    ExpectLanesBits(out, 2, 4, 6, 8, "lane x");
    MultiplyByLaneY(&out, &s, &b2);
    ExpectLanesBits(out, 3, 6, 9, 12, "lane y");
    MultiplyByLaneZ(&out, &s, &b2);
    ExpectLanesBits(out, 4, 8, 12, 16, "lane z");
    MultiplyByLaneW(&out, &s, &b2);
    ExpectLanesBits(out, 5, 10, 15, 20, "lane w");

    VecFloat r;
    const VecFloat three(3.0f);
    LaneZOverScalar(&r, &s, &three);
    EXPECT_EQ(r.Get(), 4.0f * float(1.0 / 3.0));
    EXPECT_EQ(_mm_movemask_ps(_mm_cmpeq_ps(r.v, _mm_set1_ps(r.Get()))), 0xF);

    const Vector4 m1(1, 5, 3, -1), m2(2, 4, NaN, 0), m3(0, 6, 2, 1);
    Min3(&out, &m1, &m2, &m3);
    EXPECT_EQ(out.X(), 0.0f);
    EXPECT_EQ(out.Y(), 4.0f);
    EXPECT_EQ(out.W(), -1.0f);

    const BoundingBox ba(Vector3(0, 1, 2), Vector3(3, 4, 5));
    const BoundingBox bb(Vector3(-1, 2, 1), Vector3(4, 3, 6));
    BoundingBox merged;
    EXPECT_EQ(MergeBoxes(&merged, &ba, &bb), &merged);
    ExpectNear(merged.m_min, -1, 1, 1, 0, "merged min");
    ExpectNear(merged.m_max, 4, 4, 6, 0, "merged max");
}

TEST(CollisionVectorOps, LaneGathersFollowTheirTables)
{
    const Vector4 a(1, 2, 3, 4), b(5, 6, 7, 8), c(9, 10, 11, 12), d(13, 14, 15, 16);
    struct Case
    {
        const char* what;
        std::function<Vector4()> run;
        Vector4 expected;
    };
    const std::vector<Case> cases = {
        {"PackXYZ",
         [&]
         {
             Vector4 o(0, 0, 0, 0);
             EXPECT_EQ(o.PackXYZ(&a, &b, &c), &o);
             return o;
         },
         Vector4(1, 6, 11, 9)},
        {"PackXY",
         [&]
         {
             Vector4 o;
             o.PackXY(&a, &b);
             return o;
         },
         Vector4(1, 6, 1, 1)},
        {"GatherX4", [&] { return GatherX4(&a, &b, &c, &d); }, Vector4(1, 5, 9, 13)},
        {"GatherY4", [&] { return GatherY4(&a, &b, &c, &d); }, Vector4(2, 6, 10, 14)},
        {"GatherX4 member",
         [&]
         {
             Vector4 o;
             o.GatherX4(&a, &b, &c, &d);
             return o;
         },
         Vector4(1, 5, 9, 13)},
        {"GatherYZX", [&] { return GatherYZX(&a, &b, &c); }, Vector4(2, 7, 9, 9)},
        {"GatherYZX member",
         [&]
         {
             Vector4 o;
             o.GatherYZX(&a, &b, &c);
             return o;
         },
         Vector4(2, 7, 9, 9)},
        {"RotateYZX",
         [&]
         {
             Vector4 o;
             RotateYZX(&o, &a);
             return o;
         },
         Vector4(2, 3, 1, 1)},
        {"GatherZW", [&] { return GatherZW(&a, &b); }, Vector4(3, 8, 3, 3)},
        {"GatherZW member",
         [&]
         {
             Vector4 o;
             o.GatherZW(&a, &b);
             return o;
         },
         Vector4(3, 8, 3, 3)},
        {"CopyTo",
         [&]
         {
             Vector4 o;
             EXPECT_EQ(d.CopyTo(&o), &o);
             return o;
         },
         Vector4(13, 14, 15, 16)},
        {"StorePair",
         [&]
         {
             Interval pair;
             EXPECT_EQ(pair.StorePair(&a, &b), &pair);
             EXPECT_EQ(pair.m_lower.W(), 4.0f);
             return pair.m_upper;
         },
         Vector4(5, 6, 7, 8)},
    };
    for (const Case& c : cases)
    {
        const Vector4 got = c.run();
        ExpectLanesBits(got, c.expected.X(), c.expected.Y(), c.expected.Z(), c.expected.W(),
                        c.what);
    }
}

TEST(CollisionVectorOps, Normalisations)
{
    Vector4 a(3, 0, 4, 0), b(0, 2, 0, 0), c(1e-3f, 0, 0, 0);
    Vector4 lengths;
    NormalizeThree(&lengths, &a, &b, &c);
    ExpectNear(lengths, 5, 2, 1e-3f, 1e-5f, "lengths");
    EXPECT_NEAR(lengths.W(), 1e-3f, 1e-8f);
    ExpectNear(a, 0.6f, 0, 0.8f, 1e-5f, "a");
    ExpectNear(b, 0, 1, 0, 1e-5f, "b");
    ExpectNear(c, 1, 0, 0, 1e-5f, "c");

    // Offset across the axis; a direction along the axis leaves e = 0 and the point unmoved.
    const Vector3 z(0, 0, 1), p(1, 1, 1);
    const VecFloat r(2.0f);
    Vector3 out;
    const Vector3 d1(3, 0, 5), d2(0, 0, 7);
    PerpendicularOffset(&out, &d1, &p, &z, &r);
    ExpectNear(out, 3, 1, 1, 1e-5f, "offset");
    PerpendicularOffset(&out, &d2, &p, &z, &r);
    ExpectNear(out, 1, 1, 1, 0, "offset along axis");

    VecFloat t;
    const Vector3 o(0, 0, 0), x(1, 0, 0), y(0, 1, 0);
    // (b x (c - a)) . (d - a) with a = 0, b = x, c = y, d = z: (x cross y).z = 1.
    TripleProduct(&t, &y, &z, &o, &x);
    EXPECT_EQ(t.Get(), 1.0f);

    // a != b: b - a normalised.
    const Vector3 pa(1, 1, 1), pb(1, 1, 4), dir(0, 7, 0);
    SeparationDirection(&out, &pa, &pb, &o, &dir, &x);
    ExpectNear(out, 0, 0, 1, 1e-5f, "apart");
    // a = b: ((a - c) x d) x e with a - c = x, d = y, e = x: (z) x x = y.
    const Vector3 pc(0, 1, 1);
    SeparationDirection(&out, &pa, &pa, &pc, &y, &x);
    ExpectNear(out, 0, 1, 0, 1e-5f, "crossed");
    // a = b and a degenerate w: d unchanged.
    SeparationDirection(&out, &pa, &pa, &pa, &dir, &x);
    ExpectLanesBits(out, 0, 7, 0, 0, "degenerate");
}

TEST(CollisionVectorOps, IntervalGapsAndSigns)
{
    struct Case
    {
        float aLo, aHi, bLo, bHi;
        float gap, sign;
    };
    const Case cases[] = {
        {0, 1, 1, 2, 0, -1},    // touching, A below B
        {1, 2, 0, 1, 0, 1},     // touching, A above B
        {0, 1, 3, 4, 2, -1},    // apart, A below
        {5, 6, 0, 1, 4, 1},     // apart, A above
        {0, 4, 1, 2, -2, 1},    // B inside A: g1 = -3, g2 = -2
        {-1, 1, -1, 1, -2, -1}, // equal gaps g1 = g2 give -1
        {0, 2, 1, 3, -1, -1},   // overlap
        {NaN, 1, 0, 1, -1, -1}, // a NaN gap: the blend takes g1 and the sign -1
    };
    for (const Case& c : cases)
    {
        Interval a, b;
        a.m_lower = Vector4(c.aLo, c.aLo, c.aLo, c.aLo);
        a.m_upper = Vector4(c.aHi, c.aHi, c.aHi, c.aHi);
        b.m_lower = Vector4(c.bLo, c.bLo, c.bLo, c.bLo);
        b.m_upper = Vector4(c.bHi, c.bHi, c.bHi, c.bHi);
        VecFloat gap, sign;
        a.IntervalGap(&gap, &b, &sign);
        EXPECT_EQ(gap.Get(), c.gap) << c.aLo << " " << c.aHi << " " << c.bLo << " " << c.bHi;
        EXPECT_EQ(sign.Get(), c.sign) << c.aLo << " " << c.aHi << " " << c.bLo << " " << c.bHi;
    }
}

TEST(CollisionVectorOps, Projections)
{
    const Vector3 axis(0, 0, 1), centre(1, 2, 3), dir(0, 0.6f, 0.8f);
    const VecFloat half(2.0f), radius(1.0f);
    Interval i;
    ProjectSegment(&i, &axis, &centre, &dir, &half);
    EXPECT_FLOAT_EQ(i.m_lower.X(), 3 - 1.6f);
    EXPECT_FLOAT_EQ(i.m_upper.W(), 3 + 1.6f);

    const Vector3 v0(0, 0, -1), v1(0, 0, 5), v2(0, 0, 2);
    ProjectTriangle(&i, &axis, &v0, &v1, &v2);
    EXPECT_EQ(i.m_lower.X(), -1.0f);
    EXPECT_EQ(i.m_upper.X(), 5.0f);

    const Vector3 x(1, 0, 0), y(0, 1, 0), z(0, 0, -1);
    const Vector3 diag(0, 0.6f, 0.8f);
    const VecFloat ex(1), ey(2), ez(3);
    ProjectBox(&i, &diag, &centre, &x, &y, &z, &ex, &ey, &ez);
    EXPECT_NEAR(i.m_lower.X(), 3.6f - (1.2f + 2.4f), 1e-6f);
    EXPECT_NEAR(i.m_upper.X(), 3.6f + 3.6f, 1e-6f);

    // Axis along the direction: the extent is the half length, the root term clamped at 0.
    const Vector3 along(0, 0.6f, 0.8f);
    ProjectCylinder(&i, &along, &centre, &along, &half, &radius);
    EXPECT_FALSE(std::isnan(i.m_lower.X()));
    EXPECT_NEAR(i.m_upper.X() - i.m_lower.X(), 4.0f, 1e-5f);
    ProjectCylinderCentred(&i, &x, &along, &half, &radius);
    EXPECT_NEAR(i.m_upper.X(), 1.0f, 1e-6f); // across: radius only
    EXPECT_EQ(i.m_lower.X(), -i.m_upper.X());
    ProjectCylinderCentred(&i, &along, &along, &half, &radius);
    EXPECT_NEAR(i.m_upper.X(), 2.0f, 1e-6f);
}

TEST(CollisionVectorOps, BestAxisUpdates)
{
    Interval a, b;
    const Vector4 zero(0, 0, 0, 0), one(1, 1, 1, 1), three(3, 3, 3, 3), four(4, 4, 4, 4);
    a.StorePair(&three, &four); // A above B
    b.StorePair(&zero, &one);
    const Vector3 axis(0, 1, 0);
    VecFloat best(-Inf);
    Vector3 bestAxis(9, 9, 9);
    UpdateBestAxisFromIntervals(&axis, &a, &b, &best, &bestAxis);
    EXPECT_EQ(best.Get(), 2.0f);
    ExpectNear(bestAxis, 0, 1, 0, 0, "from B towards A");
    // An equal gap keeps the earlier axis.
    const Vector3 other(1, 0, 0);
    UpdateBestAxisFromIntervals(&other, &a, &b, &best, &bestAxis);
    ExpectNear(bestAxis, 0, 1, 0, 0, "tie keeps");

    const VecFloat candidate(3.0f), negative(-1.0f), positive(1.0f);
    UpdateBestAxis(&candidate, &negative, &other, &best, &bestAxis);
    EXPECT_EQ(best.Get(), 3.0f);
    ExpectNear(bestAxis, -1, 0, 0, 0, "negated");
    UpdateBestAxis(&candidate, &positive, &axis, &best, &bestAxis);
    ExpectNear(bestAxis, -1, 0, 0, 0, "equal candidate keeps");
    const VecFloat nan(NaN);
    UpdateBestAxis(&nan, &positive, &axis, &best, &bestAxis);
    EXPECT_EQ(best.Get(), 3.0f);
}

TEST(CollisionVectorOps, BoxBoxEdgeAxis)
{
    // Two unit boxes (half-axes of length 1) apart by 5 along y; edges x and z give axis y.
    const Vector3 A[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
    const Vector3 B[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
    const Vector3 ea(0, 0, 1), eb(1, 0, 0), d(0, -5, 0);
    VecFloat best(-Inf);
    Vector3 bestAxis(0, 0, 0);
    const VecFloat threshold(1e-6f);
    TestBoxBoxEdgeAxis(&ea, &eb, &d, A, B, &best, &bestAxis, &threshold);
    EXPECT_NEAR(best.Get(), 3.0f, 1e-5f);
    ExpectNear(bestAxis, 0, -1, 0, 1e-5f, "negated along d");
    // Parallel edges are skipped.
    VecFloat untouched(-Inf);
    TestBoxBoxEdgeAxis(&ea, &ea, &d, A, B, &untouched, &bestAxis, &threshold);
    EXPECT_EQ(untouched.Get(), -Inf);
}

TEST(CollisionVectorOps, EdgeEdgeAxis)
{
    const Vector3 a(1, 0, 0), b(0, 1, 0); // e = z
    const Vector3 p(0, 0, 2), q(0, 0, -1), L(0, 0, 3);
    VecFloat best(-Inf);
    Vector3 bestAxis(0, 0, 0);
    TestEdgeEdgeAxis(&a, &p, &b, &q, &L, &best, &bestAxis);
    EXPECT_NEAR(best.Get(), 9.0f, 1e-4f);
    ExpectNear(bestAxis, 0, 0, 1, 0, "h");
    // Same side: no update.
    VecFloat untouched(-Inf);
    const Vector3 q2(0, 0, 1);
    TestEdgeEdgeAxis(&a, &p, &b, &q2, &L, &untouched, &bestAxis);
    EXPECT_EQ(untouched.Get(), -Inf);
    // Parallel edges: no update.
    TestEdgeEdgeAxis(&a, &p, &a, &q, &L, &untouched, &bestAxis);
    EXPECT_EQ(untouched.Get(), -Inf);
}

} // namespace
