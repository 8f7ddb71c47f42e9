#include "External/Qv/Math/Vpu.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zw::math::vpu;

TEST(Vpu, ConstantsHoldTheirValues)
{
    EXPECT_EQ(SmallLengthSquared, 1.0e-30f);
    EXPECT_EQ(ParallelTolerance, 1.0e-8f);
}

TEST(Vpu, RefinedReciprocalMatchesDivision)
{
    const float values[] = {1.0f, 3.0f, 0.001f, 12345.0f, -7.5f, 1.0e20f};
    for (float d : values)
    {
        float one = _mm_cvtss_f32(ReciprocalRefined(Splat(d)));
        float two = _mm_cvtss_f32(ReciprocalRefined2(Splat(d)));
        float est = _mm_cvtss_f32(_mm_rcp_ps(Splat(d)));
        double exact = 1.0 / d;
        EXPECT_NEAR(one, exact, std::fabs(exact) * 1e-6) << d;
        EXPECT_NEAR(two, exact, std::fabs(exact) * 3e-7) << d;
        // One step improves on the raw estimate.
        EXPECT_LE(std::fabs(one - exact), std::fabs(est - exact)) << d;
        // The step is exactly x*(2 - d*x).
        EXPECT_EQ(one, est * (2.0f - d * est));
    }
}

TEST(Vpu, RefinedReciprocalSqrtMatchesLibm)
{
    const float values[] = {1.0f, 4.0f, 2.0f, 0.01f, 1.0e10f};
    for (float s : values)
    {
        float one = _mm_cvtss_f32(ReciprocalSqrtRefined(Splat(s)));
        float two = _mm_cvtss_f32(ReciprocalSqrtRefined2(Splat(s)));
        float est = _mm_cvtss_f32(_mm_rsqrt_ps(Splat(s)));
        double exact = 1.0 / std::sqrt(double(s));
        EXPECT_NEAR(one, exact, exact * 1e-6) << s;
        EXPECT_NEAR(two, exact, exact * 3e-7) << s;
        EXPECT_EQ(one, est + 0.5f * est * (1.0f - est * est * s));
    }
}

TEST(Vpu, LaneOperations)
{
    Vector3 a(1, 2, 3), b(4, 5, 6);
    Vector4 c(Cross(a.v, b.v));
    EXPECT_EQ(c.X(), -3.0f);
    EXPECT_EQ(c.Y(), 6.0f);
    EXPECT_EQ(c.Z(), -3.0f);
    EXPECT_EQ(_mm_cvtss_f32(Dot3(a.v, b.v)), 32.0f);
    Vector4 n(Abs(_mm_setr_ps(-1, 2, -0.0f, -4)));
    EXPECT_EQ(n.X(), 1.0f);
    EXPECT_EQ(n.W(), 4.0f);
    Matrix44Affine m = Matrix44Affine::Identity();
    m.row[3] = Vector4(10, 0, 0, 0);
    Vector4 p(TransformPoint(m, a.v));
    EXPECT_EQ(p.X(), 11.0f);
    EXPECT_EQ(p.Z(), 3.0f);
}
