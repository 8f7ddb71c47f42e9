// The line test building blocks: worked examples, the parallel guard of the cylinder side step,
// and the mask form of the slab step against its branching form.
#include "External/Qv/Collision/linetests/LineTestBlocks.h"

#include "LineTestSupport.h"

#include <cmath>
#include <random>

using namespace zw::collision;
using namespace linetest;
using zw::math::vpu::VecFloat;

namespace
{

TEST(LineTestBlocks, SegmentSphereFraction)
{
    const Vector3 start(-3, 0, 0), centre(0, 0, 0);
    const VecFloat r(1.0f);
    float out[2] = {-7, -7};
    const Vector3 through(6, 0, 0), shortOf(1, 0, 0), away(-1, 0, 0), beside(0, 0, 6);
    EXPECT_EQ(SegmentSphereFraction(out, &start, &through, &centre, &r), 1);
    EXPECT_FLOAT_EQ(out[0], 12.0f);
    EXPECT_FLOAT_EQ(out[1], 36.0f);
    EXPECT_EQ(SegmentSphereFraction(out, &start, &shortOf, &centre, &r), 0);
    EXPECT_EQ(SegmentSphereFraction(out, &start, &away, &centre, &r), -1);
    const Vector3 inside(0.5f, 0, 0);
    EXPECT_EQ(SegmentSphereFraction(out, &inside, &away, &centre, &r), 1);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 1.0f);
    const Vector3 past(-3, 2, 0);
    EXPECT_EQ(SegmentSphereFraction(out, &past, &through, &centre, &r), 0);
}

TEST(LineTestBlocks, SegmentPlaneFraction)
{
    const Vector3 n(0, 0, 1);
    const VecFloat d(0.0f);
    float out[2];
    // A start on or behind the plane: (0, 1) and 1 whatever the delta.
    for (const Vector3 start : {Vector3(0, 0, 0), Vector3(1, 2, -3)})
        for (const Vector3 delta : {Vector3(0, 0, 1), Vector3(0, 0, -1), Vector3(5, 5, 0)})
        {
            EXPECT_EQ(SegmentPlaneFraction(out, &start, &delta, &n, &d), 1);
            EXPECT_EQ(out[0], 0.0f);
            EXPECT_EQ(out[1], 1.0f);
        }
    const Vector3 above(0, 0, 2), down(0, 0, -4), shortDown(0, 0, -1), up(0, 0, 1), along(1, 0, 0);
    EXPECT_EQ(SegmentPlaneFraction(out, &above, &down, &n, &d), 1);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[1], 4.0f);
    EXPECT_EQ(SegmentPlaneFraction(out, &above, &shortDown, &n, &d), 0);
    EXPECT_EQ(SegmentPlaneFraction(out, &above, &up, &n, &d), -1);
    EXPECT_EQ(SegmentPlaneFraction(out, &above, &along, &n, &d), -1);
}

TEST(LineTestBlocks, SegmentCylinderFraction)
{
    const Vector3 start(-3, 0, 0), delta(6, 0, 0), point(0, 0, 0), axis(0, 0, 1);
    const VecFloat ll(1.0f), r(1.0f);
    float out[2];
    EXPECT_EQ(SegmentCylinderFraction(out, &start, &delta, &point, &axis, &ll, &r, false, false),
              1);
    EXPECT_FLOAT_EQ(out[0] / out[1], 1.0f / 3.0f);
    EXPECT_EQ(SegmentCylinderFraction(out, &start, &delta, &point, &axis, &ll, &r, true, false), 1);
    EXPECT_FLOAT_EQ(out[0] / out[1], 2.0f / 3.0f);
    // A start inside: (0, 1) unless the inside test is skipped.
    const Vector3 inside(0.5f, 0, 0);
    EXPECT_EQ(SegmentCylinderFraction(out, &inside, &delta, &point, &axis, &ll, &r, false, false),
              1);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(SegmentCylinderFraction(out, &inside, &delta, &point, &axis, &ll, &r, true, true), 1);
    EXPECT_FLOAT_EQ(out[0] / out[1], 0.5f / 6.0f);
    // Moving away, passing beside, ending short.
    const Vector3 away(-6, 0, 0), beside(-3, 2, 0), shortOf(1, 0, 0);
    EXPECT_EQ(SegmentCylinderFraction(out, &start, &away, &point, &axis, &ll, &r, false, false),
              -1);
    EXPECT_EQ(SegmentCylinderFraction(out, &beside, &delta, &point, &axis, &ll, &r, false, false),
              0);
    EXPECT_EQ(SegmentCylinderFraction(out, &start, &shortOf, &point, &axis, &ll, &r, false, false),
              0);
    // A long axis vector: its squared length scales the radius test.
    const Vector3 longAxis(0, 0, 2);
    const VecFloat ll4(4.0f);
    EXPECT_EQ(
        SegmentCylinderFraction(out, &start, &delta, &point, &longAxis, &ll4, &r, false, false), 1);
    EXPECT_FLOAT_EQ(out[0] / out[1], 1.0f / 3.0f);
}

TEST(LineTestBlocks, SegmentSlabStep)
{
    const Vector3 centre(0, 0, 0), axis(0, 0, 1);
    const VecFloat length(10.0f), half(2.0f);
    VecFloat distance;
    Vector3 normal;
    int32_t inside = -1;
    const Vector3 above(0, 0, 5), down(0, 0, -1), sideways(1, 0, 0), within(0, 0, 1);
    EXPECT_EQ(
        SegmentSlabStep(&distance, &normal, &inside, &above, &down, &length, &centre, &axis, &half),
        1);
    EXPECT_EQ(inside, 0);
    EXPECT_NEAR(distance.Get(), 3.0f, 1e-5f);
    ExpectVector(normal, 0, 0, 1, 0);
    EXPECT_EQ(SegmentSlabStep(&distance, &normal, &inside, &within, &sideways, &length, &centre,
                              &axis, &half),
              0);
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(distance.Get(), 0.0f);
    // Parallel and outside.
    EXPECT_EQ(SegmentSlabStep(&distance, &normal, &inside, &above, &sideways, &length, &centre,
                              &axis, &half),
              0);
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(distance.Get(), 10.0f);
    ExpectZero(normal);
    // Moving away.
    const Vector3 up(0, 0, 1);
    EXPECT_EQ(
        SegmentSlabStep(&distance, &normal, &inside, &above, &up, &length, &centre, &axis, &half),
        0);
    EXPECT_EQ(distance.Get(), 10.0f);
    // From below: the bottom plane, normal -axis.
    const Vector3 below(0, 0, -5);
    EXPECT_EQ(
        SegmentSlabStep(&distance, &normal, &inside, &below, &up, &length, &centre, &axis, &half),
        1);
    ExpectVector(normal, 0, 0, -1, 0);
}

TEST(LineTestBlocks, SlabStepMaskFormMatchesLaneForLane)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f), positive(0.0f, 3.0f);
    std::bernoulli_distribution parallel(0.1);
    for (int i = 0; i < 5000; ++i)
    {
        const Vector3 start(u(rng), u(rng), u(rng)), centre(u(rng), u(rng), u(rng));
        Vector3 axis(u(rng), u(rng), u(rng));
        const float n = std::sqrt(axis.X() * axis.X() + axis.Y() * axis.Y() + axis.Z() * axis.Z());
        axis = Vector3(axis.X() / n, axis.Y() / n, axis.Z() / n);
        Vector3 direction(u(rng), u(rng), u(rng));
        if (parallel(rng))
            direction = Vector3(axis.Y(), -axis.X(), 0.0f);
        const float lengths[4] = {positive(rng), positive(rng), 0.0f, positive(rng)};
        const float halves[4] = {positive(rng), positive(rng), positive(rng), 0.0f};
        Vector4 hit4, inside4;
        VecFloat distance4;
        Vector3 normal4;
        const VecFloat length4(_mm_setr_ps(lengths[0], lengths[1], lengths[2], lengths[3]));
        const VecFloat half4(_mm_setr_ps(halves[0], halves[1], halves[2], halves[3]));
        SegmentSlabStep4(&hit4, &distance4, &normal4, &inside4, &start, &direction, &length4,
                         &centre, &axis, &half4);
        const Vector4 d4(distance4.v);
        for (uint32_t lane = 0; lane < 4; ++lane)
        {
            const VecFloat length(lengths[lane]), half(halves[lane]);
            VecFloat distance;
            Vector3 normal;
            int32_t inside;
            const int result = SegmentSlabStep(&distance, &normal, &inside, &start, &direction,
                                               &length, &centre, &axis, &half);
            const float hitLane = hit4.Lane(lane), insideLane = inside4.Lane(lane);
            uint32_t hitBits, insideBits;
            std::memcpy(&hitBits, &hitLane, 4);
            std::memcpy(&insideBits, &insideLane, 4);
            ASSERT_EQ(hitBits != 0, result == 1) << i << " lane " << lane;
            ASSERT_EQ(insideBits != 0, inside == 1) << i << " lane " << lane;
            ASSERT_EQ(d4.Lane(lane), distance.Get()) << i << " lane " << lane;
        }
    }
}

TEST(LineTestBlocks, SegmentCylinderSideStep)
{
    const Vector3 centre(0, 0, 0), axis(0, 0, 1);
    const VecFloat length(10.0f), radius(1.0f);
    VecFloat distance;
    Vector3 normal;
    int32_t inside = -1;
    const Vector3 start(5, 0, 0), west(-1, 0, 0);
    EXPECT_EQ(SegmentCylinderSideStep(&distance, &normal, &inside, &start, &west, &length, &centre,
                                      &axis, &radius),
              1);
    EXPECT_EQ(inside, 0);
    EXPECT_NEAR(distance.Get(), 4.0f, 1e-5f);
    ExpectVector(normal, 1, 0, 0, 1e-5f);
    const Vector3 within(0.5f, 0, 3);
    EXPECT_EQ(SegmentCylinderSideStep(&distance, &normal, &inside, &within, &west, &length, &centre,
                                      &axis, &radius),
              0);
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(distance.Get(), 0.0f);
    ExpectVector(normal, 1, 0, 0, 1e-5f);
}

// A segment exactly along the axis outside the cylinder has no closest approach (0/0); in both
// directions it reports no entry with the miss outputs instead of values resting on NaN.
TEST(LineTestBlocks, CylinderSideStepAxisParallelSegmentsHaveNoEntry)
{
    const Vector3 centre(0, 0, 0), axis(0, 0, 1), start(3, 0, 0);
    const VecFloat length(10.0f), radius(1.0f);
    for (const Vector3 direction : {Vector3(0, 0, 1), Vector3(0, 0, -1)})
    {
        VecFloat distance;
        Vector3 normal;
        int32_t inside = -1;
        EXPECT_EQ(SegmentCylinderSideStep(&distance, &normal, &inside, &start, &direction, &length,
                                          &centre, &axis, &radius),
                  0);
        EXPECT_EQ(inside, 0);
        EXPECT_EQ(distance.Get(), 10.0f);
        ExpectZero(normal);
    }
}

TEST(LineTestBlocks, SegmentBoxStep)
{
    const Vector3 lo(-1, -1, -1), hi(1, 1, 1);
    const VecFloat length(10.0f), epsilon(1e-6f);
    VecFloat distance;
    int32_t inside = -1;
    const Vector3 start(5, 0, 0), west(-1, 0, 0);
    EXPECT_EQ(SegmentBoxStep(&distance, &inside, &start, &west, &length, &lo, &hi, &epsilon), 1);
    EXPECT_EQ(inside, 0);
    EXPECT_NEAR(distance.Get(), 4.0f, 1e-4f);
    // D = 0 on y and z: the padded +-epsilon divisor, no NaN.
    const Vector3 beside(5, 2, 0);
    EXPECT_EQ(SegmentBoxStep(&distance, &inside, &beside, &west, &length, &lo, &hi, &epsilon), 0);
    EXPECT_EQ(distance.Get(), 10.0f);
    EXPECT_FALSE(std::isnan(distance.Get()));
    const Vector3 centre(0, 0, 0);
    EXPECT_EQ(SegmentBoxStep(&distance, &inside, &centre, &west, &length, &lo, &hi, &epsilon), 0);
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(distance.Get(), 0.0f);
    // A start outside the box by less than the padding still reaches it.
    const Vector3 onFace(1.0000005f, 0.5f, 0), north(0, 1, 0);
    EXPECT_EQ(SegmentBoxStep(&distance, &inside, &onFace, &north, &length, &lo, &hi, &epsilon), 1);
}

TEST(LineTestBlocks, SegmentTriangleStep)
{
    const Vector3 v0(0, 0, 0), v1(3, 0, 0), v2(0, 3, 0), down(0, 0, -1);
    const VecFloat length(2.0f);
    VecFloat distance;
    Vector3 bary, normal;
    const Vector3 centroid(1, 1, 1);
    EXPECT_EQ(
        SegmentTriangleStep(&distance, &bary, &normal, &centroid, &down, &length, &v0, &v1, &v2),
        1);
    ExpectVector(bary, 1.0f / 3, 1.0f / 3, 1.0f / 3, 1e-6f);
    ExpectVector(normal, 0, 0, 1, 1e-6f);
    EXPECT_NEAR(distance.Get(), 1.0f, 1e-6f);
    // A hair outside an edge (barycentric -0.0001) still hits; at -0.001 it does not.
    const Vector3 hair(1.5f, -0.0003f, 1), outside(1.5f, -0.003f, 1);
    EXPECT_EQ(SegmentTriangleStep(&distance, &bary, &normal, &hair, &down, &length, &v0, &v1, &v2),
              1);
    EXPECT_NEAR(bary.Z(), -0.0001f, 1e-6f);
    EXPECT_EQ(
        SegmentTriangleStep(&distance, &bary, &normal, &outside, &down, &length, &v0, &v1, &v2), 0);
    EXPECT_NEAR(bary.Z(), -0.001f, 1e-6f);
    // From below the normal faces the start; in the plane nothing is found.
    const Vector3 below(1, 1, -1), up(0, 0, 1), inPlane(-1, 1, 0), east(1, 0, 0);
    EXPECT_EQ(SegmentTriangleStep(&distance, &bary, &normal, &below, &up, &length, &v0, &v1, &v2),
              1);
    ExpectVector(normal, 0, 0, -1, 1e-6f);
    EXPECT_EQ(
        SegmentTriangleStep(&distance, &bary, &normal, &inPlane, &east, &length, &v0, &v1, &v2), 0);
    EXPECT_EQ(distance.Get(), 2.0f);
    ExpectZero(normal);
}

TEST(LineTestBlocks, SegmentFatTriangleStep)
{
    const Vector3 v0(0, 0, 0), v1(1, 0, 0), v2(0, 1, 0), down(0, 0, -1);
    const VecFloat length(4.0f), radius(0.5f);
    VecFloat distance;
    Vector3 bary, normal;
    int32_t inside = -1;
    const Vector3 start(0.25f, 0.25f, 2);
    EXPECT_EQ(SegmentFatTriangleStep(&distance, &bary, &normal, &inside, &start, &down, &length,
                                     &v0, &v1, &v2, &radius),
              1);
    EXPECT_EQ(inside, 0);
    EXPECT_NEAR(distance.Get(), 1.5f, 1e-5f);
    ExpectVector(normal, 0, 0, 1, 1e-5f);
    ExpectVector(bary, 0.5f, 0.25f, 0.25f, 1e-5f);
    const Vector3 near(0.25f, 0.25f, -0.3f);
    EXPECT_EQ(SegmentFatTriangleStep(&distance, &bary, &normal, &inside, &near, &down, &length, &v0,
                                     &v1, &v2, &radius),
              0);
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(distance.Get(), 0.0f);
    ExpectVector(normal, 0, 0, -1, 1e-5f);
    const Vector3 far(3, 3, 2);
    EXPECT_EQ(SegmentFatTriangleStep(&distance, &bary, &normal, &inside, &far, &down, &length, &v0,
                                     &v1, &v2, &radius),
              0);
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(distance.Get(), 4.0f);
    ExpectZero(normal);
}

float Dot(const Vector4& a, const Vector4& b)
{
    return a.X() * b.X() + a.Y() * b.Y() + a.Z() * b.Z();
}
Vector3 Cross(const Vector4& a, const Vector4& b)
{
    return Vector3(a.Y() * b.Z() - a.Z() * b.Y(), a.Z() * b.X() - a.X() * b.Z(),
                   a.X() * b.Y() - a.Y() * b.X());
}

TEST(LineTestBlocks, SegmentTriangleParameters)
{
    const Vector3 start(0.2f, 0.3f, 2), e0(1, 0, 0), v0(0, 0, 0), e1(0, 1, 0);
    for (const Vector3 direction : {Vector3(0, 0, -2), Vector3(0.1f, 0, 2)})
    {
        VecFloat det, distance, u, v;
        SegmentTriangleParameters(&det, &distance, &u, &v, &start, &e0, &v0, &direction, &e1);
        const Vector3 n = Cross(e0, e1);
        const float expectDet = Dot(direction, n);
        const float sigma = expectDet >= 0 ? 1.0f : -1.0f;
        const Vector3 dxu = Cross(start, direction);
        EXPECT_FLOAT_EQ(det.Get(), expectDet);
        EXPECT_FLOAT_EQ(distance.Get(), sigma * Dot(start, n));
        EXPECT_FLOAT_EQ(u.Get(), sigma * Dot(e0, dxu));
        EXPECT_FLOAT_EQ(v.Get(), sigma * Dot(e1, dxu));
        EXPECT_EQ(Vector4(det.v).W(), det.Get());
    }
}

TEST(LineTestBlocks, TriangleBarycentricFromAreas)
{
    const Vector3 v0(0, 0, 0), a(1, 0, 0), b(0, 1, 0), n(0, 0, 1);
    const VecFloat area(1.0f), scale(2.0f);
    const Vector3 point(0.25f, 0.125f, 5);
    Vector3 out;
    TriangleBarycentricFromAreas(&out, &point, &v0, &a, &b, &n, &area, &scale);
    // c = (0.25, 0.125, 0): b x c = (0, 0, -0.25) gives m = -0.25; a x c = (0, 0, 0.125) gives
    // k = 0.125.
    ExpectVector(out, (1.0f + 0.25f - 0.125f) * 2, -0.5f, 0.25f, 1e-6f);
}

TEST(LineTestBlocks, SetupFatLineAndClipToSlabs)
{
    const Vector3 start(-2, 0.5f, 0), direction(1, 0, 0);
    const VecFloat length(4.0f), radius(0.25f), epsilon(1e-6f);
    Vector3 inverse, low, high;
    SetupFatLine(&inverse, &low, &high, &start, &direction, &length, &radius, &epsilon);
    EXPECT_NEAR(inverse.X(), 0.25f, 1e-6f);
    // Zero components are replaced by +epsilon (start <= end).
    EXPECT_NEAR(inverse.Y(), 1e6f, 1.0f);
    EXPECT_NEAR(low.X(), -2.0f - (2e-6f + 0.250001f), 1e-6f);
    EXPECT_NEAR(high.Y(), 0.5f + (0.5e-6f + 0.250001f), 1e-6f);
    VecFloat enter(0.0f), leave(1.0f);
    const Vector3 lo(-1, -1, -1), hi(1, 1, 1);
    ClipToSlabs(&enter, &leave, &inverse, &low, &high, &lo, &hi);
    EXPECT_NEAR(enter.Get(), (1.0f - 0.250003f) / 4.0f, 1e-5f);
    EXPECT_NEAR(leave.Get(), (3.0f + 0.250003f) / 4.0f, 1e-5f);
    // A line beside the box leaves the interval empty.
    const Vector3 beside(-2, 1.5f, 0);
    SetupFatLine(&inverse, &low, &high, &beside, &direction, &length, &radius, &epsilon);
    enter = VecFloat(0.0f);
    leave = VecFloat(1.0f);
    ClipToSlabs(&enter, &leave, &inverse, &low, &high, &lo, &hi);
    EXPECT_FALSE(enter.Get() < leave.Get());
}

} // namespace
