// The three differentials of the drive torque split.
#include "Engine/Physics/Vehicle/Job/DriveSplit.h"

#include "Engine/Physics/Vehicle/Job/JobMath.h"

#include <algorithm>
#include <cmath>

namespace km
{
namespace
{

constexpr float kEps = 1.1920929e-7f;

float clampf(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

float slipEstimate(float torque, float frictionTorque, float shape)
{
    const float x = clampf(torque / frictionTorque, -10.0f, 10.0f);
    return slipCurve(x, shape, 0.15f, 1.0f);
}

} // namespace

void resetDriveSplitInput(DriveSplitInput& input)
{
    input = DriveSplitInput{};
    for (uint8_t& c : input.contact)
        c = 1;
}

void biasTorqueSplit(const TorqueBiasInput& in, float shares[2])
{
    const float s = in.baseShare;
    const float a = in.lock;
    shares[0] = s;
    shares[1] = 1.0f - s;
    if (in.contact[0] == 0 || in.contact[1] == 0 || !(a > 0.0f))
        return;
    float o = in.slip[0];
    float r = in.slip[1];
    if (in.previousVelocity[0] * in.previousVelocity[1] < 0.0f || std::fabs(o) <= 0.001f ||
        std::fabs(r) <= 0.001f)
        return;
    o += o > 0.0f ? 0.001f : -0.001f;
    r += r > 0.0f ? 0.001f : -0.001f;
    const float u =
        static_cast<float>(std::sqrt(static_cast<double>(o) * o + static_cast<double>(r) * r));
    if (o > 0.0f || r > 0.0f)
    {
        if (o < 0.0f)
        {
            o = 0.0f;
            r = u;
        }
        if (r < 0.0f)
        {
            o = u;
            r = 0.0f;
        }
    }
    const float P = static_cast<float>(s * (1.0 - a) + static_cast<double>(a) * std::fabs(r) / u);
    const float Q =
        static_cast<float>((1.0 - s) * (1.0 - a) + static_cast<double>(a) * std::fabs(o) / u);
    shares[0] = clampf(P / (P + Q), 0.0f, 1.0f);
    shares[1] = clampf(Q / (P + Q), 0.0f, 1.0f);
}

void distributeDriveTorque(const DifferentialSetup& setup, const DriveSplitInput& in,
                           DriveSplitOutput& out)
{
    out = DriveSplitOutput{};
    const float total = in.totalDriveTorque;
    const float shape = setup.diffSlipShape;

    float axleShare[2] = {in.baseFrontShare, 1.0f - in.baseFrontShare};
    const double frictionProduct = static_cast<double>(in.previousFrictionTorque[0]) *
                                   in.previousFrictionTorque[1] * in.previousFrictionTorque[2] *
                                   in.previousFrictionTorque[3];
    if (setup.centreDiffLock > 0.0f && std::fabs(frictionProduct) > kEps)
    {
        TorqueBiasInput centre{};
        for (int axle = 0; axle < 2; ++axle)
        {
            float sum = 0.0f;
            for (int side = 0; side < 2; ++side)
            {
                const int w = 2 * axle + side;
                sum += slipEstimate(total / 4.0f, in.previousFrictionTorque[w], shape);
            }
            centre.slip[axle] = sum;
            centre.contact[axle] = (in.contact[2 * axle] != 0 || in.contact[2 * axle + 1] != 0);
            centre.previousVelocity[axle] = in.previousVelocity[2 * axle];
        }
        centre.baseShare = in.baseFrontShare;
        centre.lock = setup.centreDiffLock;
        biasTorqueSplit(centre, axleShare);
    }

    for (int axle = 0; axle < 2; ++axle)
    {
        const int left = 2 * axle;
        const int right = left + 1;
        if (total == 0.0f)
            continue;
        const float e = axleShare[axle] * total;
        if (std::fabs(e) <= kEps)
            continue;
        TorqueBiasInput wheels{};
        for (int side = 0; side < 2; ++side)
        {
            const int w = left + side;
            wheels.slip[side] =
                slipEstimate(e / 2.0f, std::max(in.previousFrictionTorque[w], kEps), shape);
            wheels.previousVelocity[side] = in.previousVelocity[w];
            wheels.contact[side] = in.contact[w];
        }
        wheels.baseShare = 0.5f;
        wheels.lock = axle == 0 ? setup.frontDiffLock : setup.rearDiffLock;
        float shares[2];
        biasTorqueSplit(wheels, shares);
        if (in.forcedShares[left] > 0.0f || in.forcedShares[right] > 0.0f)
        {
            shares[0] = in.forcedShares[left];
            shares[1] = in.forcedShares[right];
        }
        if (axle == 0 && in.shiftToRight != 0)
        {
            const float mean = 0.5f * (in.previousSlipRatio[0] + in.previousSlipRatio[1]);
            if (mean > 1.5f)
            {
                const float moved = 0.2f * shares[0] * clampf((mean - 1.5f) * 2.0f, 0.0f, 1.0f);
                shares[0] -= moved;
                shares[1] += moved;
            }
        }
        out.wheelTorque[left] = shares[0] * e;
        out.wheelTorque[right] = shares[1] * e;
    }
}

} // namespace km
