// RaceCar::gatherSteeringInput: the steering stage's work record of each step. Fields are named
// in Steering.h; the previous step's limits, histories and timers come back from
// m_steeringSnapshot.
#include "Engine/Physics/Vehicle/Job/JobMath.h"
#include "Engine/Physics/Vehicle/Job/RaceCar.h"
#include "Engine/Physics/Vehicle/Job/Steering.h"
#include "Engine/Physics/Vehicle/Job/TrackEdge.h"

#include <cmath>
#include <cstring>

namespace km
{
namespace
{

constexpr float kCentredSteering = 0.005f;

Vec4 toVec4(const Vec3& v)
{
    return Vec4{v.x, v.y, v.z, v.w};
}

float crossY(const Vec4& a, const Vec4& b)
{
    return a.z * b.x - a.x * b.z;
}

// The angle from the nearer bearing of the edge corridor to the forward axis when the forward
// axis points outside the corridor; 0 inside it or without a valid probe.
float edgeAngle(const TrackEdgeProbe& probe, const Vec4& forward)
{
    if (!probe.valid)
        return 0.0f;
    const Vec4& left = probe.leftFound ? probe.leftBearing : probe.lineDirection;
    const Vec4& right = probe.rightFound ? probe.rightBearing : probe.lineDirection;
    const float l = crossY(forward, left);
    const float r = crossY(forward, right);
    if (!(l * r > 0.0f))
        return 0.0f;
    return signedAngleBetween(l > 0.0f ? right : left, forward);
}

} // namespace

void RaceCar::gatherSteeringInput(const InputState& input, const TrackEdgeProbe& probe,
                                  SteeringInput& work) const
{
    const ByteRegion<152>& snapshot = m_steeringSnapshot;
    work.setVec(kSteerInLocalVelocity, toVec4(input.localVelocity));
    work.setVec(kSteerInAngularVelocity, toVec4(input.angularVelocity));
    work.setFloat(kSteerInSteering, input.steering);
    work.setFloat(kSteerInThrottle, input.throttle);
    work.setFloat(kSteerInHandbrake, input.handbrake);
    work.setFloat(kSteerInDt, input.frameDt);
    work.setFloat(kSteerInRateScale, input.steeringGather124[0]);
    work.setFloat(kSteerInSpeed, input.speed);
    constexpr size_t kFeedbackPlaces[6] = {308, 312, 332, 336, 324, 328};
    for (size_t i = 0; i < 6; ++i)
        work.setFloat(kSteerInFeedback + 4 * i, m_chassisFeedback.getFloat(kFeedbackPlaces[i]));
    work.setInt(kSteerInFullModel, m_drivetrainShared.getInt(0));
    work.setFloat(kSteerInPrevInput, snapshot.getFloat(kSteerOutInput));
    work.setFloat(kSteerInPrevLimitLeft, snapshot.getFloat(kSteerOutLimitLeft));
    work.setFloat(kSteerInPrevLimitRight, snapshot.getFloat(kSteerOutLimitRight));
    work.setInt(kSteerInDriverMode, input.driverMode);
    // The carried timers and scales: the fade timer, the rate factor and lock cap (which a reset
    // sets to 1 and pi/4), and the full model's timer.
    work.setFloat(kSteerInFadeTimer, snapshot.getFloat(kSteerOutFadeTimer));
    work.setFloat(kSteerInRateFactor, snapshot.getFloat(kSteerOutRateFactor));
    work.setFloat(kSteerInLockCap, snapshot.getFloat(kSteerOutLockCap));
    work.setFloat(kSteerInTimer, snapshot.getFloat(kSteerOutTimer));
    work.setFloat(kSteerInPrevAngle, snapshot.getFloat(kSteerOutAngle));
    std::memcpy(work.data() + kSteerInCounterSteerMode, snapshot.data() + kSteerOutCounterSteerMode,
                16 + 80);
    // InputState floats 316, 128 and 132.
    work.setFloat(kSteerInDirectBlend, input.chassisGather312[1]);
    work.setFloat(kSteerInDirectScale, input.steeringGather124[1]);
    work.setFloat(kSteerInLockScale, input.steeringGather124[2]);
    work.setFloat(kSteerInDriftAngle, input.driftAngle);

    float centred = 0.0f;
    if (std::fabs(input.steering) < kCentredSteering)
        centred = snapshot.getFloat(kSteerOutCentredTime) + input.frameDt;
    work.setFloat(kSteerInCentredTime, centred);
    work.setFloat(kSteerInEdgeAngle, edgeAngle(probe, toVec4(input.forwardAxis)));
}

} // namespace km
