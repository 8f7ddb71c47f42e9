// The gather of the chassis stage's input record. The record's places are fixed in
// JobRecords.h where other stages read them; the rest are the chassis stage's own, laid out here
// in the order the chassis stage reads them.
#include "Engine/Physics/Vehicle/Job/DriftAssist.h"
#include "Engine/Physics/Vehicle/Job/JobRecords.h"
#include "Engine/Physics/Vehicle/Job/RaceCar.h"
#include "Engine/Physics/Vehicle/Job/SuspensionFormulas.h"

#include <cmath>
#include <cstring>

namespace km
{
namespace
{

// Places in the tuning block read by the gather.
constexpr size_t kTuningDriftLoadCurve = 3020;
constexpr size_t kTuningDriftGripCurve = 3100;
constexpr size_t kTuningDriftThrottleCurve = 3180;
constexpr size_t kTuningBrakeCurve = 6164;
constexpr size_t kTuningConstantVector = 8896;

// m_steeringOutput
constexpr size_t kSteeringOutputAngle = 0;
// m_chassisFeedback
constexpr size_t kFeedbackWheelVectors = 112;
constexpr size_t kFeedbackCopied = 460;

template <typename T> T tuningAt(const TuningData& tuning, size_t offset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&tuning) + offset, sizeof(T));
    return value;
}

void copyInputBytes(ChassisInput& out, size_t to, const InputState& input, size_t from,
                    size_t count)
{
    std::memcpy(out.data() + to, reinterpret_cast<const uint8_t*>(&input) + from, count);
}

Vec4 asVec4(const Vec3& v)
{
    return Vec4{v.x, v.y, v.z, v.w};
}

} // namespace

void copyChassisFeedback(ChassisInput& chassisInput, const ByteRegion<464>& feedback)
{
    std::memcpy(chassisInput.data(), feedback.data(), kFeedbackCopied);
}

ChassisInput& RaceCar::gatherChassisInput(float, ChassisInput& in, const InputState& input)
{
    in.setFloat(896, input.throttle);
    in.setFloat(900, tuningAt<TuningCurve>(m_tuning, kTuningBrakeCurve).evaluate(input.brake));
    in.setFloat(904, input.handbrake);
    in.setFloat(908, input.steering);
    in.setFloat(912, input.throttleTime);
    const float strength = m_driftAssistState.getFloat(kDriftAssistStrength);
    in.setFloat(916, input.assistFloor > strength ? input.assistFloor : strength);
    in.setFloat(920, input.extra0);
    in.setFloat(924, input.extra1);
    in.setFloat(928, input.mass);
    in.setFloat(kChassisInputSpeed, std::fabs(input.speed));
    in.setFloat(936, input.forwardSpeed);
    in.setFloat(kChassisInputTimeStep, input.frameDt);
    in.setByte(944, input.setSpeedRequested);
    in.setFloat(948, input.setSpeed);
    copyInputBytes(in, 952, input, 256, 2);
    in.setByte(954, input.assistsActive);
    in.setFloat(956, input.driftAngle);

    const LinearTransform& axes = input.chassisTransform;
    in.setVec(kChassisInputBodyAxes, asVec4(axes.right));
    in.setVec(kChassisInputBodyAxes + 16, asVec4(axes.up));
    in.setVec(kChassisInputBodyAxes + 32, asVec4(axes.forward));
    in.setVec(kChassisInputBodyAxes + 48, asVec4(axes.trans));
    in.setVec(528, asVec4(input.localVelocity));
    in.setVec(544, asVec4(input.linearVelocity));
    in.setVec(560, asVec4(input.angularVelocity));
    in.setVec(576, tuningAt<Vec4>(m_tuning, kTuningConstantVector));
    in.setVec(592, asVec4(input.worldUp));

    // Drift factors: e from the throttle, f (grip) and g (load) from the drift angle in degrees.
    const float e =
        tuningAt<TuningCurve>(m_tuning, kTuningDriftThrottleCurve).evaluate(input.throttle);
    const float degrees = radiansToDegrees(std::fabs(input.driftAngle));
    const float f = tuningAt<TuningCurve>(m_tuning, kTuningDriftGripCurve).evaluate(degrees);
    const float g = tuningAt<TuningCurve>(m_tuning, kTuningDriftLoadCurve).evaluate(degrees);
    in.setFloat(960, f * e + (1.0f - e));
    in.setFloat(964, (1.0f - e) + e * g);

    copyInputBytes(in, 968, input, 272, 4);
    copyInputBytes(in, 972, input, 276, 5); // gatherFlag276 and wheelInContact
    copyInputBytes(in, 977, input, 304, 1);
    in.setFloat(980, input.gravity);
    copyInputBytes(in, 984, input, 312, 1);
    copyInputBytes(in, 988, input, 316, 8);
    copyInputBytes(in, 996, input, 324, 4);
    copyInputBytes(in, 1000, input, 328, 2);
    copyInputBytes(in, 1004, input, 332, 4);
    copyInputBytes(in, 1008, input, 336, 4);
    for (size_t w = 0; w < 4; ++w)
    {
        in.setVec(608 + 16 * w, m_chassisFeedback.getVec(kFeedbackWheelVectors + 16 * w));
        in.setVec(672 + 16 * w, asVec4(input.wheelMountVelocity[w]));
        in.setVec(736 + 16 * w, asVec4(input.wheelContactNormal[w]));
        in.setVec(800 + 16 * w, asVec4(input.wheelGroundVector496[w]));
        in.setByte(1012 + w, input.wheelFlags100[w]);
        in.setFloat(1016 + 4 * w, input.wheelValues104[w]);
        in.setFloat(1032 + 4 * w, input.wheelSuspension416[w]);
    }
    copyInputBytes(in, 1048, input, 560, 96); // surface friction and the five surface values

    in.setWord(kChassisInputGear, m_drivetrainOutput.getWord(kDrivetrainOutputGear));
    in.setByte(1156, m_drivetrainOutput.getByte(52));
    in.setFloat(1160, m_drivetrainOutput.getFloat(56));
    in.setFloat(1164, m_drivetrainOutput.getFloat(48));
    for (size_t w = 0; w < 4; ++w)
    {
        in.setFloat(1168 + 4 * w, m_drivetrainOutput.getFloat(8 + 4 * w));
        in.setFloat(1184 + 4 * w, m_drivetrainOutput.getFloat(24 + 4 * w));
    }
    in.setByte(1200, m_drivetrainOutput.getByte(64));
    in.setByte(1201, input.jumpActive);
    in.setByte(1202, input.crashHold);
    in.setFloat(1148, m_steeringOutput.getFloat(kSteeringOutputAngle));
    in.setWord(1144, m_chassisFeedback.getWord(kFeedbackWheelsInContact));

    centreOfMassOffset(m_chassisParams, in, 0.0f, 0.0f, 0u, 0.0f, 0.0f, 1.0f);
    const Vec4 offset = in.getVec(kChassisInputMassOffset);
    Vec4 world;
    world.x = (offset.x * axes.right.x + offset.y * axes.up.x) + offset.z * axes.forward.x;
    world.y = (offset.x * axes.right.y + offset.y * axes.up.y) + offset.z * axes.forward.y;
    world.z = (offset.x * axes.right.z + offset.y * axes.up.z) + offset.z * axes.forward.z;
    world.w = (offset.x * axes.right.w + offset.y * axes.up.w) + offset.z * axes.forward.w;
    in.setVec(kChassisInputMassOffsetWorld, world);

    copyChassisFeedback(in, m_chassisFeedback);
    return in;
}

} // namespace km
