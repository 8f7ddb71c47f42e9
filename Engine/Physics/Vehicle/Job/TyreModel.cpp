// The tyre force model and the aligning moment. Each named intermediate is rounded to float;
// products and quotients of several terms are formed in double.
#include "Engine/Physics/Vehicle/Job/TyreModel.h"

#include "Engine/Physics/Vehicle/Job/JobMath.h"

#include <algorithm>
#include <cmath>

namespace km
{
namespace
{

constexpr double kPi = 3.141592653589793;
constexpr double kFourOverPi = 1.2732395093040454;

float clampf(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

// The saturation curve's share of the available friction at normalised slip d. An infinite d
// (a slip ratio of exactly 1 on a stiff tyre) takes the curve's limit rather than inf / inf.
float saturation(const TyreParameters& p, float d)
{
    const double c32 = p.saturationCubic;
    if (std::isinf(d))
        return c32 != 0.0 ? 1.0f : 0.0f;
    const double dd = d;
    const double num =
        p.saturationQuadraticNumerator * dd * dd + c32 * dd * dd * dd + kFourOverPi * dd;
    const double den = p.saturationQuadraticDenominator * dd * dd + c32 * dd * dd * dd +
                       p.saturationLinearDenominator * dd + 1.0;
    if (den == 0.0)
        return 0.0f;
    return static_cast<float>(num / den);
}

struct JobTrig
{
    static float sin(float a) { return approxSin(Vec4{a, 0.0f, 0.0f, 0.0f}).x; }
    static float cos(float a) { return approxCos(Vec4{a, 0.0f, 0.0f, 0.0f}).x; }
};

struct LibraryTrig
{
    static float sin(float a) { return std::sin(a); }
    static float cos(float a) { return std::cos(a); }
};

template <typename Trig>
void evaluateWith(const TyreParameters& p, const TyreForceQuery& q, TyreForceResult& r)
{
    r.longitudinal = 0.0f;
    r.lateral = 0.0f;
    const float L0 = p.referenceLoad;
    float D = q.deflectionLoad;
    r.reference = D;
    if (!(L0 > 0.0f))
    {
        r.reference = 0.0f;
        return;
    }
    if (D < 0.0f || D > 5.0f * L0)
        D = 0.0f;
    else if (D > 2.0f * L0)
        D = 2.0f * L0;

    const float kappa = q.slipRatio;
    const float m = std::min(std::fabs(kappa), 0.99999988f);

    const float alpha = q.slipAngle;
    const float sinA = Trig::sin(alpha);
    const float cosA = Trig::cos(alpha);
    const float tanA = cosA == 0.0f ? 3.4028235e38f : sinA / cosA;

    const float a = static_cast<float>(0.0768 * std::sqrt(static_cast<double>(L0) * L0) /
                                       ((static_cast<double>(p.pressureTerm) + 5.0) * p.widthTerm));
    if (D < 0.0f)
        D = 0.0f;
    if (D > 1.2f * L0)
        D = 0.8f * L0;
    const float g =
        static_cast<float>(a * (1.0 - static_cast<double>(p.deflectionFactor) * D / L0));

    float f = 0.0f;
    float e = 0.0f;
    if (a != 0.0f)
    {
        const double a2 = static_cast<double>(a) * a;
        f = static_cast<float>(
            (static_cast<double>(p.corneringSlope) * L0 + p.corneringBase -
             static_cast<double>(p.corneringSlope) / p.corneringPeakLoad * L0 * L0) *
            2.0 / a2);
        e = static_cast<float>(2.0 / a2 * L0 * p.longitudinalStiffness);
    }

    const float M = q.friction * q.gripBlend;

    float d = 0.0f;
    if (M != 0.0f)
    {
        float n = 1.0f - std::fabs(kappa);
        if (std::fabs(n) < 1e-20f)
            n = 1e-20f;
        const float sigmaX = m / n;
        const double ex = static_cast<double>(e) * sigmaX;
        const double fy = static_cast<double>(f) * tanA;
        d = static_cast<float>(std::sqrt(ex * ex + fy * fy) * kPi * g * g /
                               (8.0 * M * static_cast<double>(L0)));
    }
    const float Y = saturation(p, d);

    const float Q = static_cast<float>(
        std::sqrt(static_cast<double>(m) * m * cosA * cosA + static_cast<double>(sinA) * sinA));
    const float R = static_cast<float>((static_cast<double>(f) - e) * Q + e);
    const double rm = static_cast<double>(R) * m;
    const double ft = static_cast<double>(f) * tanA;
    const float U = static_cast<float>(std::sqrt(rm * rm + ft * ft));
    const float Mf = static_cast<float>((1.0 - static_cast<double>(q.frictionFallOff) * Q) * M);

    float c = 0.0f;
    if (m != 0.0f)
    {
        const float share = std::fabs(U) > kTyreEpsilon
                                ? static_cast<float>(static_cast<double>(R) * Y * m / U)
                                : 0.0f;
        const float s = static_cast<float>(share + 0.2 * m * static_cast<double>(sinA));
        c = kappa > 0.0f ? s : -s;
    }

    float b = 0.0f;
    if ((std::fabs(alpha) > kTyreEpsilon || std::fabs(q.camber) > kTyreEpsilon) && U != 0.0f)
        b = static_cast<float>(-static_cast<double>(Y) * f * tanA / U);
    const float bCamber = static_cast<float>(b - 0.2 * static_cast<double>(q.camber));

    const float k = static_cast<float>(static_cast<double>(c) * Mf * p.longitudinalScale);
    const float B = q.gripBlend;
    const float z =
        clampf(static_cast<float>((1.0 - static_cast<double>(B) * B) * 0.01 * q.speed), 0.0f, 1.0f);
    const float kLimited = static_cast<float>((1.0 - z) * static_cast<double>(k) + 0.1 * z);
    const float coefficient = std::min(k, kLimited);

    r.reference = coefficient * L0;
    r.longitudinal = q.load * coefficient;
    r.lateral = static_cast<float>(static_cast<double>(q.load) * bCamber * Mf);

    if (B > 0.2f && B < 0.7f)
    {
        const float h = clampf(static_cast<float>(static_cast<double>(B) *
                                                  std::min(std::fabs(alpha), 1.5707964f) * 1.6),
                               0.0f, 1.0f);
        r.lateral = static_cast<float>(r.lateral * ((1.0 - B) * h + B) / B);
    }

    if (std::fabs(q.speed) < 0.5f && std::fabs(q.lateralVelocity) < 0.5f &&
        std::fabs(q.step) > kTyreEpsilon)
    {
        const float limit = static_cast<float>(
            std::fabs(static_cast<double>(q.lateralVelocity) / q.step * q.mass * 0.25));
        r.lateral = clampf(r.lateral, -limit, limit);
    }
}

} // namespace

void evaluateTyreForce(const TyreParameters& params, const TyreForceQuery& query,
                       TyreForceResult& result)
{
    evaluateWith<JobTrig>(params, query, result);
}

void evaluateTyreForceLibraryTrig(const TyreParameters& params, const TyreForceQuery& query,
                                  TyreForceResult& result)
{
    evaluateWith<LibraryTrig>(params, query, result);
}

float tyreGripAtQuery(const TyreParameters& params, const TyreForceQuery& query)
{
    TyreForceResult result;
    evaluateTyreForce(params, query, result);
    return query.load > 0.0f ? result.longitudinal / query.load : 0.0f;
}

float tyreGripAtSlip(const TyreParameters& params, const TyreForceQuery& query,
                     TyreForceResult& result, float slipRatio, float slipAngle)
{
    TyreForceQuery copy = query;
    evaluateTyreForce(params, copy, result);
    copy.slipRatio = slipRatio;
    copy.slipAngle = slipAngle;
    TyreForceResult second;
    evaluateTyreForce(params, copy, second);
    return copy.load > 0.0f ? second.longitudinal / copy.load : 0.0f;
}

float tyreAligningMoment(const WheelTyreState& state, const TyreStepInput& input,
                         const TyreStepOutput& output)
{
    const float degrees = output.slipAngle * 57.29578f;
    const float sign = degrees >= 0.0f ? 1.0f : -1.0f;
    const float angleTerm = state.slipAngleCurve.evaluate(sign * degrees) * sign;
    const float r = std::max(std::fabs(output.slipRatio), 0.1f);
    const float w = clampf(1.0f / r, 0.25f, 1.0f);
    const float speedTerm = state.speedCurve.evaluate(input.speed);
    return static_cast<float>(static_cast<double>(speedTerm) * angleTerm * w * input.load *
                              input.gripBlend);
}

} // namespace km
