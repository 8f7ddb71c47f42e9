// The tyre force model's outputs at its defining points, and the aligning moment's weights.
#include "Engine/Physics/Vehicle/Job/TyreModel.h"
#include "JobTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace km
{
namespace
{

TyreParameters defaultTyre()
{
    return test::sampleTyreParameters();
}

TyreForceQuery query(float slipAngle, float slipRatio, float load = 4000.0f, float speed = 20.0f,
                     float gripBlend = 1.0f)
{
    TyreForceQuery q{};
    q.slipAngle = slipAngle;
    q.slipRatio = slipRatio;
    q.load = load;
    q.speed = speed;
    q.gripBlend = gripBlend;
    q.friction = 1.1f;
    q.step = 0.016f;
    q.mass = 1200.0f;
    q.lateralVelocity = 3.0f;
    return q;
}

TyreForceResult evaluate(const TyreParameters& p, const TyreForceQuery& q)
{
    TyreForceResult r{-1.0f, -1.0f, -1.0f};
    evaluateTyreForce(p, q, r);
    return r;
}

TEST(TyreModel, ZeroSlipAndCamberGiveNoForce)
{
    const TyreForceResult r = evaluate(defaultTyre(), query(0.0f, 0.0f));
    EXPECT_EQ(r.longitudinal, 0.0f);
    EXPECT_EQ(r.lateral, 0.0f);
    EXPECT_EQ(r.reference, 0.0f);
}

TEST(TyreModel, CamberAloneGivesItsLateralShare)
{
    TyreForceQuery q = query(0.0f, 0.0f);
    q.camber = 0.05f;
    const TyreForceResult r = evaluate(defaultTyre(), q);
    EXPECT_EQ(r.longitudinal, 0.0f);
    const double expected = -0.2 * 0.05 * (1.1 * 1.0) * 4000.0;
    EXPECT_NEAR(r.lateral, expected, 1e-3);
}

TEST(TyreModel, NonPositiveReferenceLoadZeroesEveryOutput)
{
    for (float l0 : {0.0f, -5.0f, std::nanf("")})
    {
        TyreParameters p = defaultTyre();
        p.referenceLoad = l0;
        TyreForceQuery q = query(0.2f, 0.3f);
        q.deflectionLoad = 400.0f;
        const TyreForceResult r = evaluate(p, q);
        EXPECT_EQ(r.longitudinal, 0.0f) << l0;
        EXPECT_EQ(r.lateral, 0.0f) << l0;
        EXPECT_EQ(r.reference, 0.0f) << l0;
    }
}

TEST(TyreModel, DeflectionLoadBands)
{
    const TyreParameters p = defaultTyre();
    auto at = [&](float factor)
    {
        TyreForceQuery q = query(0.1f, 0.05f);
        q.deflectionLoad = factor * p.referenceLoad;
        return evaluate(p, q);
    };
    const TyreForceResult none = at(0.0f);
    const TyreForceResult reduced = at(0.8f);
    const TyreForceResult unchanged = at(1.1f);
    struct Case
    {
        float factor;
        const TyreForceResult* same;
    };
    // Above 1.2 x L0 the patch shortens as if for 0.8 x L0 (also above 2 x L0, which is first
    // limited to 2 x L0); above 5 x L0 the load counts as none.
    const Case cases[] = {{1.3f, &reduced}, {3.0f, &reduced}, {5.5f, &none}, {-1.0f, &none}};
    for (const Case& c : cases)
    {
        const TyreForceResult r = at(c.factor);
        EXPECT_EQ(r.longitudinal, c.same->longitudinal) << c.factor;
        EXPECT_EQ(r.lateral, c.same->lateral) << c.factor;
    }
    EXPECT_NE(unchanged.lateral, none.lateral);
    EXPECT_NE(unchanged.lateral, reduced.lateral);
    // A shorter patch lowers the normalised slip, hence the force at this small slip.
    EXPECT_LT(std::fabs(unchanged.lateral), std::fabs(reduced.lateral));
    EXPECT_LT(std::fabs(reduced.lateral), std::fabs(none.lateral));
}

TEST(TyreModel, SaturatedSlipRatiosOfOppositeSignGiveOppositeForces)
{
    const TyreParameters p = defaultTyre();
    for (float angle : {0.0f, 0.1f})
    {
        const TyreForceResult plus = evaluate(p, query(angle, 1.0f));
        const TyreForceResult minus = evaluate(p, query(angle, -1.0f));
        EXPECT_TRUE(std::isfinite(plus.longitudinal));
        EXPECT_TRUE(std::isfinite(plus.lateral));
        EXPECT_GT(plus.longitudinal, 0.0f);
        EXPECT_EQ(plus.longitudinal, -minus.longitudinal);
        EXPECT_EQ(plus.lateral, minus.lateral);
    }
}

TEST(TyreModel, GripBlendLimitsDrivingAtSpeedButNotBraking)
{
    const TyreParameters p = defaultTyre();
    // Blend 0.5: z = 0.0075 x speed, full from 133.3 m/s on.
    const TyreForceResult drive = evaluate(p, query(0.0f, 0.3f, 4000.0f, 140.0f, 0.5f));
    EXPECT_EQ(drive.longitudinal, 4000.0f * 0.1f);
    const TyreForceResult driveSlow = evaluate(p, query(0.0f, 0.3f, 4000.0f, 1.0f, 0.5f));
    EXPECT_GT(driveSlow.longitudinal, drive.longitudinal);

    const TyreForceResult brake = evaluate(p, query(0.0f, -0.3f, 4000.0f, 140.0f, 0.5f));
    const TyreForceResult brakeSlow = evaluate(p, query(0.0f, -0.3f, 4000.0f, 1.0f, 0.5f));
    EXPECT_LT(brake.longitudinal, 0.0f);
    EXPECT_EQ(brake.longitudinal, brakeSlow.longitudinal);

    // Blend 1: no limit at any speed.
    const TyreForceResult full = evaluate(p, query(0.0f, 0.3f, 4000.0f, 300.0f, 1.0f));
    const TyreForceResult fullSlow = evaluate(p, query(0.0f, 0.3f, 4000.0f, 1.0f, 1.0f));
    EXPECT_EQ(full.longitudinal, fullSlow.longitudinal);

    // Blend 0: no friction, no force.
    const TyreForceResult none = evaluate(p, query(0.2f, 0.3f, 4000.0f, 20.0f, 0.0f));
    EXPECT_EQ(none.longitudinal, 0.0f);
    EXPECT_EQ(none.lateral, 0.0f);
    EXPECT_EQ(none.reference, 0.0f);
}

TEST(TyreModel, LowSpeedLateralForceStopsAtMostTheSidewaysVelocityInOneStep)
{
    const TyreParameters p = defaultTyre();
    for (float lateralVelocity : {0.2f, -0.3f, 0.01f})
    {
        TyreForceQuery q = query(lateralVelocity > 0.0f ? -0.5f : 0.5f, 0.0f, 9000.0f, 0.3f);
        q.lateralVelocity = lateralVelocity;
        const TyreForceResult r = evaluate(p, q);
        const double limit = std::fabs(lateralVelocity / 0.016 * 1200.0 * 0.25);
        EXPECT_LE(std::fabs(r.lateral), limit * (1.0 + 1e-6)) << lateralVelocity;
        EXPECT_NEAR(std::fabs(r.lateral), limit, limit * 1e-5) << lateralVelocity;
    }
    // At walking speed and above the limit is off.
    TyreForceQuery q = query(0.5f, 0.0f, 9000.0f, 0.6f);
    q.lateralVelocity = 0.01f;
    EXPECT_GT(std::fabs(evaluate(p, q).lateral), 1000.0f);
}

TEST(TyreModel, VanishingFrictionGivesFiniteForces)
{
    // A friction so small that the normalised slip overflows to infinity: the saturation takes
    // its limit instead of inf / inf.
    TyreForceQuery q = query(0.3f, 0.5f);
    q.friction = 1e-30f;
    q.gripBlend = 1e-9f;
    const TyreForceResult r = evaluate(defaultTyre(), q);
    EXPECT_TRUE(std::isfinite(r.longitudinal));
    EXPECT_TRUE(std::isfinite(r.lateral));
    EXPECT_TRUE(std::isfinite(r.reference));
}

TEST(TyreModel, GripQueries)
{
    const TyreParameters p = defaultTyre();
    const TyreForceQuery q = query(0.05f, 0.2f);
    const TyreForceResult r = evaluate(p, q);
    EXPECT_FLOAT_EQ(tyreGripAtQuery(p, q), r.longitudinal / 4000.0f);
    TyreForceResult first{};
    const float atSlip = tyreGripAtSlip(p, q, first, 0.1f, 0.0f);
    EXPECT_EQ(first.longitudinal, r.longitudinal);
    EXPECT_FLOAT_EQ(atSlip, evaluate(p, query(0.0f, 0.1f)).longitudinal / 4000.0f);
    EXPECT_EQ(tyreGripAtQuery(p, query(0.05f, 0.2f, 0.0f)), 0.0f);
}

TEST(TyreModel, JobTrigBuildAgreesWithTheLibraryTrigBuild)
{
    const TyreParameters p = defaultTyre();
    for (int i = -20; i <= 20; ++i)
        for (float ratio : {-0.6f, -0.05f, 0.0f, 0.1f, 0.8f})
        {
            const TyreForceQuery q = query(static_cast<float>(i) * 0.05f, ratio);
            TyreForceResult a{};
            TyreForceResult b{};
            evaluateTyreForce(p, q, a);
            evaluateTyreForceLibraryTrig(p, q, b);
            EXPECT_NEAR(a.longitudinal, b.longitudinal, 1e-3 * (1.0 + std::fabs(b.longitudinal)));
            EXPECT_NEAR(a.lateral, b.lateral, 1e-3 * (1.0 + std::fabs(b.lateral)));
        }
}

TuningCurve flat(float value)
{
    TuningCurve c{};
    for (int i = 0; i < 8; ++i)
    {
        c.x[i] = static_cast<float>(i) * 10.0f;
        c.y[i] = value;
    }
    return c;
}

TEST(TyreModel, AligningMomentFallsWithTheSlipRatioWithinItsBounds)
{
    WheelTyreState state{};
    state.slipAngleCurve = flat(0.0f);
    for (int i = 0; i < 8; ++i)
        state.slipAngleCurve.y[i] = static_cast<float>(i); // 0.1 per degree
    state.speedCurve = flat(2.0f);
    TyreStepInput in{};
    in.load = 3000.0f;
    in.gripBlend = 0.5f;
    in.speed = 15.0f;
    TyreStepOutput out{};
    out.slipAngle = 0.1f; // 5.73 degrees
    auto moment = [&](float slipRatio)
    {
        out.slipRatio = slipRatio;
        return tyreAligningMoment(state, in, out);
    };
    const float base = moment(0.0f);
    EXPECT_NEAR(base, 2.0 * 0.572958 * 3000.0 * 0.5, 0.5);
    struct Case
    {
        float slipRatio;
        float weight;
    };
    const Case cases[] = {{0.05f, 1.0f}, {-0.9f, 1.0f}, {1.0f, 1.0f},  {2.0f, 0.5f},
                          {-2.0f, 0.5f}, {4.0f, 0.25f}, {8.0f, 0.25f}, {50.0f, 0.25f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(moment(c.slipRatio), base * c.weight) << c.slipRatio;
    // Odd in the slip angle.
    out.slipRatio = 0.0f;
    out.slipAngle = -0.1f;
    EXPECT_FLOAT_EQ(tyreAligningMoment(state, in, out), -base);
}

} // namespace
} // namespace km
