// The unfiltered round-shape kernels (worked cases and agreement with the filtered kernels when
// no filter is installed), the cylinder and triangle feature steps, and the two readers of the
// slab clipper's case tables over every mask pattern.
#include "External/Qv/Collision/kernels/FeatureOperations.h"

#include "External/Qv/Collision/kernels/BoxSphereContact.h"
#include "External/Qv/Collision/kernels/SlabClipper.h"
#include "External/Qv/Collision/kernels/SphereCapsuleContacts.h"
#include "KernelTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

using namespace zw::collision;
using namespace zw::collision::test;

Vector4 LaneMask(bool x, bool y, bool z, bool w)
{
    const float set = std::numeric_limits<float>::quiet_NaN();
    return Vector4(x ? set : 0.0f, y ? set : 0.0f, z ? set : 0.0f, w ? set : 0.0f);
}

int Bits(const Vector4& m)
{
    return _mm_movemask_ps(m.v);
}

TEST(BoxSphereContactUnfiltered, OutsideAndInsideCases)
{
    const Vector3 t(10, 0, 0), x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    const VecFloat h(1.0f), tol(0.5f), eps(1e-12f);
    {
        Sink s;
        const Vector3 u(11.3f, 0.5f, 0);
        const VecFloat r(0.2f), br(0.0f);
        EXPECT_EQ(
            BoxSphereContactUnfiltered(&s.out, &u, &x, &y, &z, &h, &h, &h, &r, &t, &br, &tol, &eps),
            1);
        ASSERT_EQ(s.Count(), 1u);
        ExpectVector(s.normal, 1, 0, 0, "normal");
        ExpectVector(s.onA[0], 11.1f, 0.5f, 0, "sphere point");
        ExpectVector(s.onB[0], 11, 0.5f, 0, "box point");
    }
    {
        Sink s;
        const Vector3 u(10.5f, 0.2f, 0.1f);
        const VecFloat r(0.3f), br(0.1f);
        EXPECT_EQ(
            BoxSphereContactUnfiltered(&s.out, &u, &x, &y, &z, &h, &h, &h, &r, &t, &br, &tol, &eps),
            1);
        ASSERT_EQ(s.Count(), 1u);
        ExpectVector(s.normal, 1, 0, 0, "normal");
        ExpectVector(s.onA[0], 10.2f, 0.2f, 0.1f, "sphere point");
        ExpectVector(s.onB[0], 11.1f, 0.2f, 0.1f, "box point");
    }
    {
        Sink s;
        const Vector3 u(13, 0, 0);
        const VecFloat r(0.2f), br(0.0f);
        EXPECT_EQ(
            BoxSphereContactUnfiltered(&s.out, &u, &x, &y, &z, &h, &h, &h, &r, &t, &br, &tol, &eps),
            0);
        EXPECT_TRUE(s.NormalUntouched());
    }
}

TEST(SphereSphereContactUnfiltered, CoincidentCentresWriteNothing)
{
    Sink s;
    const Vector3 c(1, 2, 3);
    const VecFloat r(0.5f), tol(0.0f), eps(1e-6f);
    EXPECT_EQ(SphereSphereContactUnfiltered(&s.out, &c, &r, &c, &r, &tol, &eps), 0);
    EXPECT_TRUE(s.NormalUntouched());
    EXPECT_EQ(s.Count(), 0u);
}

// With no filter installed, the unfiltered kernels write what the filtered ones write.
TEST(UnfilteredKernels, AgreeWithTheFilteredOnes)
{
    const VecFloat tol(0.1f), eps(1e-9f);
    auto same = [](const Sink& a, const Sink& b, bool swapped, const char* what)
    {
        ASSERT_EQ(a.Count(), b.Count()) << what;
        const float sign = swapped ? -1.0f : 1.0f;
        ExpectVector(a.normal, sign * b.normal.X(), sign * b.normal.Y(), sign * b.normal.Z(), what,
                     1e-6f);
        for (uint32_t i = 0; i < a.Count(); ++i)
        {
            const Vector3& bA = swapped ? b.onB[i] : b.onA[i];
            const Vector3& bB = swapped ? b.onA[i] : b.onB[i];
            ExpectVector(a.onA[i], bA.X(), bA.Y(), bA.Z(), what, 1e-5f);
            ExpectVector(a.onB[i], bB.X(), bB.Y(), bB.Z(), what, 1e-5f);
        }
    };
    {
        const Vector3 a(0, 0, 0), b(0.8f, 0.3f, -0.2f);
        const VecFloat ra(0.5f), rb(0.4f);
        Sink u, f;
        EXPECT_EQ(SphereSphereContactUnfiltered(&u.out, &a, &ra, &b, &rb, &tol, &eps), 1);
        SphereSphereContact(&f.out, &a, &ra, &b, &rb, &tol, &eps);
        same(u, f, false, "spheres");
    }
    const Vector3 centre(0, 0, 0), axis(0, 0, 1);
    const VecFloat half(1.0f), rc(0.3f), rs(0.25f);
    for (const Vector3 sphere : {Vector3(0.4f, 0.2f, 0.5f), Vector3(0.1f, -0.2f, 1.4f)})
    {
        Sink u, f;
        EXPECT_EQ(CapsuleSphereContactUnfiltered(&u.out, &centre, &axis, &half, &rc, &sphere, &rs,
                                                 &tol, &eps),
                  1);
        CapsuleSphereContact(&f.out, &centre, &axis, &half, &rc, &sphere, &rs, &tol, &eps);
        same(u, f, false, "capsule and sphere (crossing, then clamped to the end)");
    }
    const Vector3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    const VecFloat hx(1.0f), hy(0.5f), hz(0.75f), br(0.05f), sr(0.2f);
    for (const Vector3 sphere : {Vector3(1.2f, 0.1f, 0.2f), Vector3(1.1f, 0.6f, 0.8f)})
    {
        Sink u, f;
        EXPECT_EQ(BoxSphereContactUnfiltered(&u.out, &sphere, &x, &y, &z, &hx, &hy, &hz, &sr,
                                             &centre, &br, &tol, &eps),
                  1);
        BoxSphereContact(&f.out, &centre, &x, &y, &z, &hx, &hy, &hz, &br, &sphere, &sr, &tol, &eps);
        same(u, f, true, "box and sphere (a face, then a corner)");
    }
}

TEST(CylinderSupportFeature, CapSideAndRim)
{
    SupportFeature f;
    const Vector3 centre(0, 0, 0), axis(0, 0, 1);
    const VecFloat h(2.0f), r(0.5f), e(0.01f);
    const Vector3 up(0, 0, 1);
    EXPECT_EQ(CylinderSupportFeature(&f, &up, &centre, &axis, &h, &r, &e), 0);
    ExpectVector(f.m_point, 0, 0, 2, "cap centre");
    ExpectVector(f.m_second, 0, 0, 1, "cap normal");
    EXPECT_EQ(f.m_radius.X(), 0.5f);

    const Vector3 side(1, 0, 0);
    EXPECT_EQ(CylinderSupportFeature(&f, &side, &centre, &axis, &h, &r, &e), 2);
    ExpectVector(f.m_point, 0.5f, 0, 2, "segment start");
    ExpectVector(f.m_second, 0.5f, 0, -2, "segment end");

    const float s = std::sqrt(0.5f);
    const Vector3 slanted(s, 0, -s);
    EXPECT_EQ(CylinderSupportFeature(&f, &slanted, &centre, &axis, &h, &r, &e), 0);
    const VecFloat wide(0.9f); // neither the cap (0.5 < 0.9) nor the side (0.5 > 0.1)
    EXPECT_EQ(CylinderSupportFeature(&f, &slanted, &centre, &axis, &h, &r, &wide), 1);
    ExpectVector(f.m_point, 0.5f, 0, -2, "rim point");

    EXPECT_EQ(PointSupportFeature(&f, nullptr, &slanted), 1);
    ExpectVector(f.m_point, s, 0, -s, "point");
}

TEST(PointCylinderSeparation, AxialRadialAndOnTheAxis)
{
    const Vector3 c(0, 0, 0), a(0, 0, 1);
    const VecFloat h(1.0f), r(0.5f), th(1e-12f);
    VecFloat gap;
    Vector3 dir;
    const Vector3 above(0.1f, 0, 3);
    PointCylinderSeparation(&gap, &dir, &c, &a, &h, &r, &above, &th);
    EXPECT_NEAR(gap.Get(), 2.0f, 1e-5f);
    ExpectVector(dir, 0, 0, -1, "axial");
    const Vector3 beside(2, 0, 0.2f);
    PointCylinderSeparation(&gap, &dir, &c, &a, &h, &r, &beside, &th);
    EXPECT_NEAR(gap.Get(), 1.5f, 1e-4f);
    ExpectVector(dir, -1, 0, 0, "radial");
    const Vector3 onAxis(0, 0, 0.2f);
    PointCylinderSeparation(&gap, &dir, &c, &a, &h, &r, &onAxis, &th);
    EXPECT_NEAR(gap.Get(), 0.5f, 1e-4f); // 1 - r
}

TEST(DirectionOperations, PerpendicularsAndReflections)
{
    const VecFloat th(1e-10f);
    Vector3 out;
    const Vector3 c(0, 0, 1), b(1, 0, 0), a(0, 1, 0);
    PerpendicularToAxis(&out, &c, &b, &a, &th);
    ExpectVector(out, 0, -1, 0, "fallback x cross c"); // c x (a x b) = 0
    const Vector3 b2(1, 0, 0), a2(0, 0, 0.5f);
    PerpendicularToAxis(&out, &c, &b2, &a2, &th);
    ExpectVector(out, -1, 0, 0, "c x (a x b)");

    const Vector3 u(0, 0, 1);
    const Vector3 s0(1, -1, 0), s1(1, 1, 0);
    AxisSegmentPerpendicular(&out, &u, &s0, &s1, &th);
    ExpectVector(out, -1, 0, 0, "u x d across the middle");
    const Vector3 e0(1, 1, 0), e1(1, 2, 0);
    AxisSegmentPerpendicular(&out, &u, &e0, &e1, &th);
    const float s = std::sqrt(0.5f);
    ExpectVector(out, s, s, 0, "the near end across the axis");

    const Vector4 v(1, 2, 3, 4);
    Vector4 r;
    const Vector4 xz(-1, 2, -3, 4), xy(-1, -2, 3, 4);
    ReflectXZ(&r, &v);
    EXPECT_EQ(std::memcmp(&r, &xz, 16), 0);
    ReflectXY(&r, &v);
    EXPECT_EQ(std::memcmp(&r, &xy, 16), 0);
    EXPECT_EQ(ZeroResult(), 0.0f);
}

TEST(TriangleBoxVertexSeparation, VertexRegions)
{
    const Vector3 d(1, 1, 1);
    Vector3 out;
    Vector4 mask;
    // v0 beyond the +x face with the other two away from it along +x.
    const Vector3 v0(1.5f, 0, 0), v1(3, -1, 0), v2(3, 1, 0);
    TriangleBoxVertexSeparation(&out, &mask, &v0, &v1, &v2, &d);
    // o(v0) = (0.5, 0, 0): o.(v2 - v0) > 0 and o.(v0 - v1) < 0.
    EXPECT_EQ(Bits(mask), 0xF);
    ExpectVector(out, 0.5f, 0, 0, "offset");
    const Vector3 w0(0, 0, 0), w1(0.5f, 0, 0), w2(0, 0.5f, 0);
    TriangleBoxVertexSeparation(&out, &mask, &w0, &w1, &w2, &d);
    EXPECT_EQ(Bits(mask), 0);
}

TEST(SegmentsClosestToZeroStep, TakesAPointThatPassesItsSideTests)
{
    // p = (1, 1, 0); edge A along -x reaches (0, 1, 0) nearest the origin.
    const Vector3 p(1, 1, 0), e(-2, 0, 0), w(0, -2, 0);
    const Vector3 s1(0, 1, 0), s4(0, 1, 0), s2(0, 0, 1), s3(0, 0, 1);
    VecFloat best(0.5f);
    Vector3 bestVector(9, 9, 9);
    SegmentsClosestToZeroStep(&e, &s1, &s2, &w, &s3, &s4, &p, &best, &bestVector);
    EXPECT_NEAR(best.Get(), 1.0f, 1e-5f);
    ExpectVector(bestVector, 0, 1, 0, "nearest on A");
}

TEST(BitMatrix, TestsRowsAndColumns)
{
    const uint32_t words[2] = {0x80000001u, 0x00000004u};
    const BitMatrix m = {0, 20, 0, words};
    EXPECT_NE(m.Test(0, 0), 0u);
    EXPECT_EQ(m.Test(0, 1), 0u);
    EXPECT_NE(m.Test(1, 11), 0u); // bit 31
    EXPECT_EQ(m.Test(1, 11), 0x80000000u);
    EXPECT_NE(m.Test(1, 14), 0u); // bit 34
}

TEST(ClassifyFeatureCombination, ReadsTheCaseIndexTableForEveryPattern)
{
    const SlabCaseTables& t = GetSlabCaseTables();
    for (uint32_t index = 0; index < SlabCaseIndexCount; ++index)
    {
        uint32_t rest = index >> 6;
        bool m4[4], m5[4];
        for (int i = 0; i < 4; ++i, rest /= 3)
        {
            m4[i] = rest % 3 == 1;
            m5[i] = rest % 3 == 2;
        }
        // m1 and m3 count as set when any lane is: set a different lane each time.
        const int lane = static_cast<int>(index % 4);
        const Vector4 m1 = LaneMask((index & 1) && lane == 0, (index & 1) && lane == 1,
                                    (index & 1) && lane == 2, (index & 1) && lane == 3);
        const Vector4 m2 = LaneMask(index & 2, index & 4, index & 8, index & 16);
        const Vector4 m3 = (index & 32) ? Vector4(0, 0, 0, -1.0f) : Vector4(0, -0.0f, 0, 0);
        const Vector4 v4 = LaneMask(m4[0], m4[1], m4[2], m4[3]);
        const Vector4 v5 = LaneMask(m5[0], m5[1], m5[2], m5[3]);
        ASSERT_EQ(ClassifyFeatureCombination(&m1, &m2, &m3, &v4, &v5), t.m_caseIndex[index])
            << index;
    }
}

TEST(ClassifyFeatureCombination, BothExclusiveBitsInALaneAnswerCaseZero)
{
    const Vector4 none(0, 0, 0, 0), all = LaneMask(true, true, true, true);
    EXPECT_EQ(ClassifyFeatureCombination(&all, &all, &all, &all, &all), 0u);
    const Vector4 w = LaneMask(false, false, false, true);
    EXPECT_EQ(ClassifyFeatureCombination(&none, &none, &none, &w, &w), 0u);
}

TEST(DecodeFeatureWord, KindNibblesAsMasks)
{
    // Case 13's kinds read, from the top, 1, 2, 2, 1, 1, 1, 1, 0.
    Vector4 o1, o2, o3, o4;
    EXPECT_EQ(DecodeFeatureWord(&o1, &o2, &o3, &o4, 13), 1);
    EXPECT_EQ(Bits(o1), 0xF);
    EXPECT_EQ(Bits(o2), 0xF);
    EXPECT_EQ(Bits(o3), 0b1001);
    EXPECT_EQ(Bits(o4), 0xF);
    // Only the low byte names the case.
    Vector4 p1, p2, p3, p4;
    DecodeFeatureWord(&p1, &p2, &p3, &p4, 0x100u + 13u);
    EXPECT_EQ(std::memcmp(&o3, &p3, 16), 0);

    // Every case agrees with its kind word, lanes all set or all clear.
    const SlabCaseTables& t = GetSlabCaseTables();
    for (uint32_t c = 0; c < SlabCaseCount; ++c)
    {
        DecodeFeatureWord(&o1, &o2, &o3, &o4, c);
        const uint32_t n[8] = {SlabNibble(t.m_kind[c], 0), SlabNibble(t.m_kind[c], 1),
                               SlabNibble(t.m_kind[c], 2), SlabNibble(t.m_kind[c], 3),
                               SlabNibble(t.m_kind[c], 4), SlabNibble(t.m_kind[c], 5),
                               SlabNibble(t.m_kind[c], 6), SlabNibble(t.m_kind[c], 7)};
        // nibble 7 (the top) is n[0]; nibble q is n[7 - q].
        const int q1[4] = {7, 6, 5, 4}, q2[4] = {3, 2, 1, 2};
        int b1 = 0, b2 = 0, b3 = 0, b4 = 0;
        for (int i = 0; i < 4; ++i)
        {
            b1 |= (n[7 - q1[i]] != 0) << i;
            b2 |= (n[7 - q2[i]] != 0) << i;
            b3 |= (n[7 - q1[i]] == 1) << i;
            b4 |= (n[7 - q2[i]] == 1) << i;
        }
        EXPECT_EQ(Bits(o1), b1) << c;
        EXPECT_EQ(Bits(o2), b2) << c;
        EXPECT_EQ(Bits(o3), b3) << c;
        EXPECT_EQ(Bits(o4), b4) << c;
    }
}

TEST(DecodeFeatureWord, CodeBeyondTheLastCaseClearsTheMasks)
{
    for (uint32_t code : {148u, 200u, 255u})
    {
        Vector4 o[4];
        for (Vector4& v : o)
            v = LaneMask(true, true, true, true);
        EXPECT_EQ(DecodeFeatureWord(&o[0], &o[1], &o[2], &o[3], code), 1);
        for (const Vector4& v : o)
            EXPECT_EQ(Bits(v), 0) << code;
    }
}

} // namespace
