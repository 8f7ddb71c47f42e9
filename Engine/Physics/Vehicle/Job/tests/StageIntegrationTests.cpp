// The steering, drift-assist and controller stages inside the job step: what carries from one step
// to the next through the car state.
#include "Engine/Physics/Vehicle/Job/DriftAssist.h"
#include "Engine/Physics/Vehicle/Job/JobRecords.h"
#include "Engine/Physics/Vehicle/Job/Steering.h"
#include "Engine/Physics/Vehicle/Job/TrackEdge.h"
#include "JobTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace km
{
namespace
{

TEST(StepStages, TheDriftAssistStateCarriesThroughItsSnapshot)
{
    test::CarFixture f;
    VehiclePhysicsJob::run(&f.jobInput);           // applies the tuning
    f.car->m_driftAssistParams.setFloat(16, 3.0f); // handbrake factor and strength
    f.car->m_driftAssistParams.setFloat(20, 0.8f);
    f.input.assistsActive = 1;
    f.input.steering = 1.0f;
    f.input.handbrake = 1.0f;
    VehiclePhysicsJob::run(&f.jobInput);
    DriftAssistState state = f.car->m_driftAssistState.getRecord<DriftAssistState>(0);
    EXPECT_EQ(state.technique, DriftTechnique_Handbrake);
    EXPECT_EQ(0, std::memcmp(f.car->m_driftAssistSnapshot.data(), f.car->m_driftAssistState.data(),
                             kDriftAssistSnapshotSize));
    VehiclePhysicsJob::run(&f.jobInput);
    state = f.car->m_driftAssistState.getRecord<DriftAssistState>(0);
    EXPECT_EQ(state.technique, DriftTechnique_Handbrake);
    EXPECT_FLOAT_EQ(state.techniqueTime, f.jobInput.dt);

    // With the assists off the cleared state is saved.
    f.input.assistsActive = 0;
    VehiclePhysicsJob::run(&f.jobInput);
    state = f.car->m_driftAssistState.getRecord<DriftAssistState>(0);
    EXPECT_EQ(state.technique, DriftTechnique_None);
    EXPECT_EQ(state.steerRightTime, 0.0f);
}

TEST(StepStages, TheSteeringGatherCarriesLimitsAndTheCentredTime)
{
    test::CarFixture f;
    f.input.driverMode = 0;
    VehiclePhysicsJob::run(&f.jobInput);
    SteeringInput work;
    work.clearAll();
    f.car->gatherSteeringInput(f.input, TrackEdgeProbe{}, work);
    EXPECT_EQ(work.getFloat(kSteerInPrevLimitLeft),
              f.car->m_steeringSnapshot.getFloat(kSteerOutLimitLeft));
    EXPECT_EQ(work.getFloat(kSteerInLockCap), f.car->m_steeringSnapshot.getFloat(kSteerOutLockCap));
    EXPECT_FLOAT_EQ(work.getFloat(kSteerInCentredTime),
                    f.car->m_steeringSnapshot.getFloat(kSteerOutCentredTime) + f.input.frameDt);
    f.input.steering = 0.5f;
    f.car->gatherSteeringInput(f.input, TrackEdgeProbe{}, work);
    EXPECT_EQ(work.getFloat(kSteerInCentredTime), 0.0f);
}

TEST(StepStages, TheEdgeAngleIsZeroInsideTheCorridor)
{
    test::CarFixture f;
    TrackEdgeProbe probe;
    probe.valid = 1;
    probe.lineDirection = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    probe.leftFound = probe.rightFound = 1;
    probe.leftBearing = Vec4{-0.6f, 0.0f, 0.8f, 0.0f};
    probe.rightBearing = Vec4{0.6f, 0.0f, 0.8f, 0.0f};
    SteeringInput work;
    work.clearAll();
    f.input.forwardAxis = Vec3{0.0f, 0.0f, 1.0f, 0.0f};
    f.car->gatherSteeringInput(f.input, probe, work);
    EXPECT_EQ(work.getFloat(kSteerInEdgeAngle), 0.0f);
    // Pointing outside the corridor (both bearings on one side of the forward axis): the signed
    // angle from the bearing the rule picks (here the left one) to the forward axis.
    f.input.forwardAxis = Vec3{1.0f, 0.0f, 0.0f, 0.0f};
    f.car->gatherSteeringInput(f.input, probe, work);
    EXPECT_NEAR(work.getFloat(kSteerInEdgeAngle), std::acos(-0.6f), 1e-5);
}

TEST(StepStages, TheControllerRunsAlongALineAndSavesItsResult)
{
    test::CarFixture f;
    for (uint32_t i = 0; i < 40; ++i)
        for (int b = 0; b < 2; ++b)
            f.blocks[b].points[i] = Vec3{0.0f, 0.0f, 2.0f * static_cast<float>(i), 0.0f};
    f.blocks[0].count = f.blocks[1].count = 40;
    f.input.linearVelocity = Vec3{2.0f, 0.0f, 30.0f, 0.0f};
    f.input.forwardAxis = Vec3{0.0f, 0.0f, 1.0f, 0.0f};
    f.input.heading = 0.2f; // sliding: the follow mode
    VehiclePhysicsJob::run(&f.jobInput);
    const RaceCar& car = *f.car;
    EXPECT_EQ(1, car.m_controllerOutput.getByte(57)); // ran
    EXPECT_EQ(2, car.m_controllerOutput.getInt(kControllerOutputMode));
    EXPECT_EQ(0, std::memcmp(car.m_controllerResult.data(),
                             car.m_controllerOutput.data() + kControllerOutputTargetHeading, 32));

    // Suspended: the output keeps its reset values and the saved result stays.
    f.input.controllerSuspended = 1;
    f.input.heading = 0.0f;
    VehiclePhysicsJob::run(&f.jobInput);
    EXPECT_EQ(0, car.m_controllerOutput.getByte(57));
    EXPECT_EQ(2, car.m_controllerResult.getInt(kControllerResultMode));
}

} // namespace
} // namespace km
