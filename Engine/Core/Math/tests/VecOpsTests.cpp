// Value types, lane operations, scalar helpers, validity checks, boxes, colours and tables.
#include "TestUtil.h"

#include "Engine/Core/Math/MathReflection.h"

#include <cfloat>
#include <cstddef>
#include <limits>

using namespace km;
using namespace km::test;

TEST(MathLayout, SizesAlignmentsAndOffsets)
{
    EXPECT_EQ(offsetof(LinearTransform, trans), 48u);
    EXPECT_EQ(offsetof(AxisAlignedBox, max), 16u);
    EXPECT_EQ(offsetof(Mat4, m43), 56u);
    Vec3 a = {1, 2, 3, 42.0f};
    Vec3 b = a; // copies carry the w lane along
    EXPECT_EQ(b.w, 42.0f);
    const MathValueTypeLayout* l = mathValueTypeLayouts();
    const uint32_t sizes[8] = {8, 16, 16, 16, 16, 64, 64, 32};
    const uint32_t aligns[8] = {4, 16, 16, 16, 16, 16, 16, 16};
    for (uint32_t i = 0; i < kMathValueTypeCount; ++i)
    {
        EXPECT_EQ(l[i].size, sizes[i]) << l[i].name;
        EXPECT_EQ(l[i].alignment, aligns[i]) << l[i].name;
    }
    EXPECT_EQ(findMathValueTypeLayout("Vec3")->fieldCount, 3u);
    EXPECT_STREQ(findMathValueTypeLayout("Mat4")->fields[6].name, "m23");
    EXPECT_EQ(findMathValueTypeLayout("Mat4")->fields[6].offset, 24u);
    EXPECT_EQ(findMathValueTypeLayout("Nope"), nullptr);
}

TEST(MathVec, LaneOperations)
{
    const Vec128 a = vecSet(1, -2, 3, -4), b = vecSet(2, 2, -5, 8);
    auto eq = [](Vec128 v, float x, float y, float z, float w)
    {
        const Vec4 r = toVec4(v);
        EXPECT_EQ(r.x, x);
        EXPECT_EQ(r.y, y);
        EXPECT_EQ(r.z, z);
        EXPECT_EQ(r.w, w);
    };
    eq(vecAdd(a, b), 3, 0, -2, 4);
    eq(vecMultiply(a, b), 2, -4, -15, -32);
    eq(vecDivide(a, b), 0.5f, -1, -0.6f, -0.5f);
    eq(vecScale(a, 2), 2, -4, 6, -8);
    eq(vecNegate(a), -1, 2, -3, 4);
    eq(vecAbs(a), 1, 2, 3, 4);
    eq(vecMin(a, b), 1, -2, -5, -4);
    eq(vecMax(a, b), 2, 2, 3, 8);
    eq(vecSelect(a, b, vecLaneMask(true, false, true, false)), 2, -2, -5, -4);
    eq(vecSetY(a, b), 1, 2, 3, -4);
    eq(vecSetZ(a, b), 1, -2, -5, -4);
    eq(vecWithW1(a), 1, -2, 3, 1);
    eq(vecClearW(a), 1, -2, 3, 0);
    eq(vecMoveYToZ(a), 0, 0, -2, 0);
    eq(vecMoveZToY(a), 0, 3, 0, 0);
    eq(vecMoveXToZ(a), 0, 0, 1, 0);
    eq(vecSplatW(a), -4, -4, -4, -4);
    eq(vecHalf(), 0.5f, 0.5f, 0.5f, 0.5f);
    eq(vecUnitZ(), 0, 0, 1, 0);
    EXPECT_EQ(vecGetXBits(vecMaxValue()), 0x7f7f7f7fu);
    EXPECT_EQ(vecGetX(vecMaxValue()), kEmptyBoxMax);
    const Vec4 w4 = {1, 2, 3, 4};
    EXPECT_EQ(w4.getW(), 4.0f);
    EXPECT_EQ((Vec4{1, 2, 3, 4}).component(2), 3.0f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vec128 n = vecSet(nan, 1, 2, 3);
    EXPECT_EQ(vecMoveMask(vecLess(n, vecSet(5, 5, 5, 5))), 0xE);     // ordered: NaN is false
    EXPECT_EQ(vecMoveMask(vecNotEqual(n, vecSet(0, 1, 2, 3))), 0x1); // unordered: NaN is true
    EXPECT_EQ(vecMoveMask(vecNotNanMask(n)), 0xE);
    EXPECT_TRUE(vecAllLess(a, vecSet(2, 0, 4, 0)));
    EXPECT_FALSE(vecAllLess(a, vecSet(1, 0, 4, 0)));
    EXPECT_TRUE(vecAllLessEqual(a, vecSet(1, -2, 3, -4)));
    EXPECT_EQ(vecGetXBits(vecAnyBits(vecLaneMask(false, false, false, true))), 0xFFFFFFFFu);
    EXPECT_EQ(vecGetXBits(vecAnyBits(vecZero())), 0u);

    Vec128 o0, o1, o2, o3;
    vecTranspose4(vecSet(0, 1, 2, 3), vecSet(4, 5, 6, 7), vecSet(8, 9, 10, 11),
                  vecSet(12, 13, 14, 15), o0, o1, o2, o3);
    eq(o0, 0, 4, 8, 12);
    eq(o3, 3, 7, 11, 15);
}

TEST(MathVec, ReductionsAddYThenXThenZ)
{
    // (y + x) + z: pairing y with z first, or x with z first, would give a different float.
    EXPECT_EQ(vecGetX(vecDot3(vecSet(1, 1e8f, -1e8f, 0), vecSet(1, 1, 1, 0))), 0.0f);
    EXPECT_EQ(vecGetX(vecDot3(vecSet(1e8f, 1, -1e8f, 0), vecSet(1, 1, 1, 0))), 0.0f);
    EXPECT_EQ(vecGetX(vecDot3(vecSet(1, 2, 3, 100), vecSet(4, 5, 6, 100))), 32.0f);
    EXPECT_EQ(vecLength3(vecSet(3, 4, 12, 100)), 13.0f);
    EXPECT_EQ(vecLength4(vecSet(2, 4, 5, 6)), 9.0f);
    EXPECT_EQ(vecGetX(vecDistanceSquared3(vecSet(1, 1, 1, 0), vecSet(2, 3, 4, 9))), 14.0f);
    Vec128 v = vecSet(0, 3, 4, 10);
    vecNormalize3Exact(v);
    const Vec4 r = toVec4(v);
    EXPECT_EQ(r.y, 0.6f);
    EXPECT_EQ(r.z, 0.8f);
    EXPECT_EQ(r.w, 2.0f); // all four lanes scaled
    Vec128 z = vecZero();
    vecNormalize3Exact(z);
    EXPECT_TRUE(std::isnan(vecGetX(z)));
}

TEST(MathVec, RefinedReciprocalAndRsqrt)
{
    const float values[] = {1.0f, 2.0f, 3.0f, 0.1f, 1e-20f, 7e20f, 123.456f};
    for (float x : values)
    {
        EXPECT_NEAR(vecGetX(vecReciprocal(vecSplat(x))) * x, 1.0f, 1e-6f) << x;
        const float rs = vecGetX(vecRsqrt(vecSplat(x)));
        EXPECT_NEAR(rs * std::sqrt(double(x)), 1.0, 2e-6) << x;
        EXPECT_NEAR(vecGetX(vecReciprocalEstimate(vecSplat(x))) * x, 1.0f, 1e-3f);
    }
    const Vec4 r = toVec4(vecReciprocal(vecSet(0.0f, 2.0f, -0.0f, 4.0f)));
    EXPECT_EQ(r.x, std::numeric_limits<float>::infinity());
    EXPECT_EQ(r.z, -std::numeric_limits<float>::infinity());
    EXPECT_NEAR(r.y, 0.5f, 1e-7f);

    const Vec4 n0 = toVec4(vecNormalize3(vecZero()));
    EXPECT_EQ(n0.x, 0.0f);
    EXPECT_EQ(n0.y, 0.0f);
    EXPECT_EQ(n0.z, 0.0f);
    EXPECT_FALSE(std::signbit(n0.x));
    expectVec3Near(toVec3(vecNormalize3(vecSet(3, 0, 4, 0))), v3(0.6f, 0, 0.8f), 2e-6f);
}

TEST(MathScalar, FastFloorf)
{
    const float denormal = -std::numeric_limits<float>::denorm_min();
    struct Case
    {
        float in, out;
    } cases[] = {{2.5f, 2.0f},
                 {-2.5f, -3.0f},
                 {-1.5f, -2.0f},
                 {0.75f, 0.0f},
                 {-0.75f, -1.0f},
                 {-0.5f, -1.0f},
                 {denormal, -1.0f},
                 {3.0f, 3.0f},
                 {-3.0f, -3.0f},
                 {-8388607.5f, -8388608.0f},
                 {8388608.0f, 8388608.0f},
                 {-1e30f, -1e30f},
                 {0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(floatBits(fastFloorf(c.in)), floatBits(c.out)) << c.in;
        if (std::fabs(c.in) < 8388608.0f)
        {
            EXPECT_EQ(fastFloorf(c.in), std::floor(c.in));
        }
    }
    EXPECT_EQ(floatBits(fastFloorf(-0.0f)), 0x80000000u);
    EXPECT_EQ(floatBits(fastFloorf(floatFromBits(0x7fc01234u))), 0x7fc01234u);
    TestRandom r;
    for (int i = 0; i < 2000; ++i)
    {
        const float x = r.uniform(-5000.0f, 5000.0f);
        EXPECT_EQ(fastFloorf(x), std::floor(x)) << x;
    }
}

TEST(MathScalar, HelpersAndValidity)
{
    const float a = 3, b = -1, c = 2;
    EXPECT_EQ(minOf3(&a, &b, &c), -1.0f);
    EXPECT_EQ(maxOf3(&a, &b, &c), 3.0f);
    // minFloat answers b unless b > a: b for ties and whenever NaN takes part.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(minFloat(1.0f, 2.0f), 1.0f);
    EXPECT_EQ(minFloat(2.0f, 1.0f), 1.0f);
    EXPECT_EQ(floatBits(minFloat(0.0f, -0.0f)), floatBits(-0.0f));
    EXPECT_EQ(floatBits(minFloat(-0.0f, 0.0f)), floatBits(0.0f));
    EXPECT_TRUE(std::isnan(minFloat(1.0f, nan)));
    EXPECT_EQ(minFloat(nan, 1.0f), 1.0f);
    const uint32_t v = 5, lo = 10, hi = 3;
    EXPECT_EQ(clampUInt32(&v, &lo, &hi), 3u); // low above high yields high
    const uint32_t big = 0xFFFFFFFFu, l2 = 0, h2 = 7;
    EXPECT_EQ(clampUInt32(&big, &l2, &h2), 7u);
    EXPECT_EQ(mathAsinClamped(2.0f), mathAsin(1.0f));
    EXPECT_EQ(mathSquare(-3.0f), 9.0f);

    struct Case
    {
        uint32_t bits;
        bool valid, nan, inf, fill;
    } cases[] = {
        {0x7f800000u, false, false, true, false}, {0xff800000u, false, false, true, false},
        {0x7fc00000u, false, true, false, false}, {0xffc00001u, false, true, false, false},
        {0x7f800001u, false, true, false, false}, {0xcdcdcdcdu, false, false, false, true},
        {0xfeeefeeeu, false, false, false, true}, {0x00000000u, true, false, false, false},
        {0x80000000u, true, false, false, false}, {0x00000001u, true, false, false, false},
        {0x7f7fffffu, true, false, false, false}, {0x3f800000u, true, false, false, false}};
    for (const Case& k : cases)
    {
        const float f = floatFromBits(k.bits);
        EXPECT_EQ(isValidFloat(f), k.valid) << std::hex << k.bits;
        EXPECT_EQ(isNanFloat(f), k.nan) << std::hex << k.bits;
        EXPECT_EQ(isInfFloat(f), k.inf) << std::hex << k.bits;
        EXPECT_EQ(isDebugFillValue(f), k.fill) << std::hex << k.bits;
    }
    Vec3 p = v3(1, 2, 3);
    p.w = floatFromBits(0xcdcdcdcdu); // w is not looked at
    EXPECT_TRUE(isValidVec3(p));
    p.z = floatFromBits(0xfeeefeeeu);
    EXPECT_FALSE(isValidVec3(p));
    AxisAlignedBox box = {v3(0, 0, 0), v3(1, 1, 1)};
    EXPECT_TRUE(isValidBox(box));
    box.max.y = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(isValidBox(box));

    LinearTransform t = LinearTransform::identity();
    EXPECT_TRUE(isOrthogonalTransform(t));
    t.trans.x = floatFromBits(0xcdcdcdcdu);
    EXPECT_FALSE(isValidTransform(t));
    EXPECT_FALSE(isOrthogonalTransform(t));
    t = LinearTransform::identity();
    t.up = v3(0.0099f, 1, 0); // |dot| = 0.0099 < 0.01 * |up| * |right|
    EXPECT_TRUE(isOrthogonalTransform(t));
    t.up = v3(0.0101f, 1, 0);
    EXPECT_FALSE(isOrthogonalTransform(t));
    t = LinearTransform::identity();
    t.forward = v3(3e-5f, 0, 0); // squared length 9e-10 is not above 1e-9
    EXPECT_FALSE(isOrthogonalTransform(t));
}

TEST(MathBox, Helpers)
{
    AxisAlignedBox box;
    box.setEmpty();
    EXPECT_EQ(floatBits(box.min.x), 0x7f7f7f7fu);
    EXPECT_EQ(floatBits(box.max.w), 0xff7f7f7fu);
    const Vec3 p = v3(1.5f, -2, 7);
    box.expand(p);
    expectVec3Eq(box.min, p);
    expectVec3Eq(box.max, p);
    expectVec3Eq(box.getSize(), v3(0, 0, 0));

    const AxisAlignedBox b = {v3(-1, -2, -3), v3(1, 2, 3)};
    expectVec3Eq(b.getHalfExtents(), v3(1, 2, 3));
    expectVec3Eq(b.getCenter(), v3(0, 0, 0));
    EXPECT_EQ(b.signedDistanceTo(v3(0, 0, 0)), -1.0f);
    EXPECT_EQ(b.signedDistanceTo(v3(0, 1.5f, 0)), -0.5f);
    EXPECT_EQ(b.distanceTo(v3(0.5f, 1, -2)), 0.0f);
    EXPECT_EQ(b.distanceTo(v3(1, 2, 3)), 0.0f);
    EXPECT_EQ(b.distanceTo(v3(4, 6, 3)), 5.0f);
    EXPECT_EQ(b.signedDistanceTo(v3(4, 6, 3)), 5.0f);
    EXPECT_EQ(b.distanceSquaredTo(v3(4, 6, 3)), 25.0f);
    expectVec3Eq(b.distanceVector(v3(-4, 0, 5)), v3(3, 0, 2));

    const AxisAlignedBox c = {v3(1, 2, 3), v3(4, 5, 6)};
    expectVec3Eq(c.getCorner(4), v3(4, 2, 3));
    expectVec3Eq(c.getCorner(3), v3(1, 5, 6));
    expectVec3Eq(c.getCorner(0), c.min);
    expectVec3Eq(c.getCorner(7), c.max);
    expectVec3Eq(c.getCorner(8), c.min);
    expectVec3Eq(c.getCorner(0xFFFFFFFFu), c.min);
}

TEST(MathColor, LerpColor32)
{
    const uint32_t a = 0xFF804020u, b = 0x10203040u;
    EXPECT_EQ(lerpColor32(a, b, 1.0f), a);
    EXPECT_EQ(lerpColor32(a, b, 1.5f), a);
    EXPECT_EQ(lerpColor32(a, b, 0.0f), b);
    EXPECT_EQ(lerpColor32(a, b, -0.5f), b);
    EXPECT_EQ(lerpColor32(a, b, 2.0f), b);
    EXPECT_EQ(lerpColor32(a, b, 0.007f), b);         // below 1/128
    EXPECT_EQ(lerpColor32(a, b, 0.5f), 0x87503830u); // per-channel average rounded down
    uint32_t out = 0;
    lerpColor32(&out, 0xFFFFFFFFu, 0, 0.25f);
    EXPECT_EQ(out, 0x3F3F3F3Fu); // 255 * 64 >> 8

    // The weight grows with t: every channel moves monotonically from b towards a.
    uint32_t previous = lerpColor32(0xFFFFFFFFu, 0, 1.0f / 128.0f);
    for (int i = 1; i < 4096; ++i)
    {
        const float t = 1.0f / 128.0f + float(i) * (1.0f - 1.0f / 128.0f) / 4096.0f;
        const uint32_t c = lerpColor32(0xFFFFFFFFu, 0, t);
        EXPECT_GE(c & 0xFF, previous & 0xFF) << t;
        EXPECT_EQ(c & 0xFF, (255u * uint32_t(std::floor(t * 256.0f))) >> 8) << t;
        previous = c;
    }
}

TEST(MathColor, HsvConversions)
{
    Vec3 out;
    hsvToRgb(&out, v3(300, 1, 1));
    expectVec3Eq(out, v3(1, 0, 1));
    hsvToRgb(&out, v3(123, 0, 0.25f));
    expectVec3Eq(out, v3(0.25f, 0.25f, 0.25f));
    struct Case
    {
        float h, r, g, b;
    } cases[] = {{0, 1, 0, 0},   {60, 1, 1, 0},  {120, 0, 1, 0},
                 {180, 0, 1, 1}, {240, 0, 0, 1}, {330, 1, 0, 0.5f}};
    for (const Case& c : cases)
    {
        hsvToRgb(&out, v3(c.h, 1, 1));
        expectVec3Near(out, v3(c.r, c.g, c.b), 1e-6f);
        Vec3 back;
        rgbToHsv(&back, out);
        EXPECT_NEAR(back.x, c.h, 1e-4f);
        EXPECT_EQ(back.y, 1.0f);
        EXPECT_EQ(back.z, 1.0f);
    }
    rgbToHsv(&out, v3(0, 0, 0));
    expectVec3Eq(out, v3(-1, 0, 0));
    rgbToHsv(&out, v3(0.5f, 0.5f, 0.5f));
    expectVec3Eq(out, v3(0, 0, 0.5f));
    rgbToHsv(&out, v3(1, 0, 0.5f)); // hue below zero wraps
    EXPECT_NEAR(out.x, 330.0f, 1e-4f);
}

TEST(MathTables, AxisDirectionsAndSinCos)
{
    const Vec3* d = axisDirections();
    const Vec3 expected[6] = {v3(-1, 0, 0), v3(1, 0, 0),  v3(0, 0, 1),
                              v3(0, 0, -1), v3(0, -1, 0), v3(0, 1, 0)};
    for (int i = 0; i < 6; ++i)
        expectVec3Eq(d[i], expected[i]);
    for (const Vec3* block :
         {axisDirectionsCompanion0(), axisDirectionsCompanion1(), axisDirectionsCompanion2()})
        for (int i = 0; i < 6; ++i)
            expectVec3Eq(block[i], v3(0, 0, 0));

    const Mat4& id = identityMatrix();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(id.get(i, j), i == j ? 1.0f : 0.0f);

    const Vec2* table = quarterSinCosTable();
    EXPECT_EQ(table[0].x, 0.0f);
    EXPECT_EQ(table[0].y, 1.0f);
    EXPECT_EQ(table[90].x, 1.0f);
    EXPECT_EQ(table[90].y, 0.0f); // cos of the float pi/2 is slightly negative: clamped
    for (int i = 0; i <= 90; ++i)
    {
        EXPECT_NEAR(table[i].x, std::sin(i * M_PI / 180.0), 1e-6);
        EXPECT_NEAR(table[i].y, std::cos(i * M_PI / 180.0), 1e-6);
    }
}

TEST(MathVec2, HelpersAndCentroid)
{
    Vec2 a = {1, 2};
    a.add({3, 4});
    EXPECT_EQ(a.x, 4.0f);
    EXPECT_EQ(a.divide(2).y, 3.0f);
    EXPECT_EQ(vec2Min({1, 5}, {2, 3}).y, 3.0f);
    EXPECT_EQ(vec2Max({1, 5}, {2, 3}).x, 2.0f);
    EXPECT_EQ(vec2FromXZ(v3(7, 8, 9)).y, 9.0f);

    const Vec2 ccw[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const Vec2 cw[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (const Vec2* sq : {ccw, cw})
    {
        const Vec2 c = polygonCentroid(sq, 4);
        EXPECT_EQ(c.x, 0.5f);
        EXPECT_EQ(c.y, 0.5f);
    }
    EXPECT_EQ(polygonCentroid(ccw, 0).x, 0.0f);
    EXPECT_EQ(polygonCentroid(ccw + 2, 1).y, 1.0f);
    EXPECT_EQ(polygonCentroid(ccw + 1, 2).y, 0.5f);
    // An L shape of six points (one full group of four and two more): area-weighted centroid.
    const Vec2 l[6] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    const Vec2 c = polygonCentroid(l, 6);
    EXPECT_NEAR(c.x, 5.0f / 6.0f, 1e-6f);
    EXPECT_NEAR(c.y, 5.0f / 6.0f, 1e-6f);
}
