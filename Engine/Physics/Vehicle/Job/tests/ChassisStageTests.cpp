// The chassis stage: its active gate, the suspension it carries the body with and the wheel
// force sum.
#include "Engine/Physics/Vehicle/Job/ChassisStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace km
{
namespace
{

struct Stage
{
    std::unique_ptr<ChassisStateRegion> chassis = std::make_unique<ChassisStateRegion>();
    std::unique_ptr<CarParameters> params = std::make_unique<CarParameters>();
    std::unique_ptr<ChassisInput> input = std::make_unique<ChassisInput>();
    std::unique_ptr<WheelOutput> output = std::make_unique<WheelOutput>();
    std::unique_ptr<ChassisFeedback> feedback = std::make_unique<ChassisFeedback>();

    Stage()
    {
        chassis->clearAll();
        params->clearAll();
        input->clearAll();
        output->clearAll();
        feedback->clearAll();
        for (size_t a = 0; a < 2; ++a)
        {
            params->setFloat(kParamsTravelScale + 4 * a, 0.26f);
            params->setFloat(kParamsAxleTravel + 4 * a, 1.27f);
            params->setFloat(kParamsSpringStiffness + 4 * a, 8756.34f);
            params->setFloat(kParamsSpringProgression + 4 * a, 20.0f);
            params->setFloat(kParamsTyreRadius + 4 * a, 0.35f);
        }
        params->setFloat(kParamsDampingCapScale, 10.0f);
        params->setFloat(kParamsAckermannLength, 0.98f);
        params->setFloat(kParamsAckermannWidth, 1.02f);
        const float xs[4] = {-0.7f, 0.7f, -0.7f, 0.7f};
        const float zs[4] = {1.39f, 1.39f, -1.39f, -1.39f};
        for (size_t i = 0; i < 4; ++i)
            params->setVec(kChassisParamsWheelMounts + 16 * i, Vec4{xs[i], 0.0f, zs[i], xs[i]});
        ChassisState::applyParams(*chassis, *params);

        input->setVec(kChassisInputBodyAxes, Vec4{1.0f, 0.0f, 0.0f, 0.0f});
        input->setVec(kChassisInputBodyAxes + 16, Vec4{0.0f, 1.0f, 0.0f, 0.0f});
        input->setVec(kChassisInputBodyAxes + 32, Vec4{0.0f, 0.0f, 1.0f, 0.0f});
        input->setVec(kChassisInputWorldUp, Vec4{0.0f, 1.0f, 0.0f, 0.0f});
        input->setFloat(kChassisInputTimeStep, 0.016f);
        input->setFloat(kChassisInputMass, 1750.0f);
        input->setByte(kChassisInputActive, 1);
        input->setInt(kChassisInputGear, 1);
        input->setFloat(kChassisInputContactCount, 4.0f);
        for (size_t i = 0; i < 4; ++i)
        {
            input->setVec(kChassisInputContactNormals + 16 * i, Vec4{0.0f, 1.0f, 0.0f, 0.0f});
            input->setFloat(kChassisInputSuspensionValues + 4 * i, 0.2f);
            input->setFloat(kChassisInputContactValues + 4 * i, 0.06f);
            input->setFloat(kFeedbackContactValues + 4 * i, 0.06f); // last step's travel
        }
        input->setInt(kFeedbackWheelsInContact, 4);
        // Something to see in the header copy.
        input->setFloat(kHeaderPreviousSpeed, 3.0f);
    }

    void update() { ChassisState::update(*chassis, *params, *input, *output, *feedback); }
};

TEST(ChassisStage, InactiveInputOnlyCopiesTheHeader)
{
    Stage s;
    s.input->setByte(kChassisInputActive, 0);
    auto chassisBefore = std::make_unique<ChassisStateRegion>(*s.chassis);
    s.update();
    EXPECT_EQ(3.0f, s.chassis->getFloat(kChassisHeaderRecord + kHeaderPreviousSpeed));
    EXPECT_EQ(0, std::memcmp(s.chassis->data(), chassisBefore->data(), kChassisHeaderRecord));
    EXPECT_EQ(0,
              std::memcmp(s.chassis->data() + kChassisHeaderRecord + kChassisHeaderRecordSize,
                          chassisBefore->data() + kChassisHeaderRecord + kChassisHeaderRecordSize,
                          1664 - kChassisHeaderRecord - kChassisHeaderRecordSize));
    for (size_t at = 0; at < 880; ++at)
        ASSERT_EQ(0, s.output->getByte(at)) << at;
    for (size_t at = 0; at < 464; ++at)
        ASSERT_EQ(0, s.feedback->getByte(at)) << at;
}

TEST(ChassisStage, AStepWithoutTimeLeavesTheChassis)
{
    for (float dt : {0.0f, -0.016f, std::nanf("")})
    {
        Stage s;
        s.input->setFloat(kChassisInputTimeStep, dt);
        s.update();
        for (size_t at = 0; at < 880; ++at)
            ASSERT_EQ(0, s.output->getByte(at)) << dt;
        for (size_t at = 0; at < 464; ++at)
            ASSERT_EQ(0, s.feedback->getByte(at)) << dt;
    }
}

TEST(ChassisStage, TheSuspensionCarriesTheBody)
{
    Stage s;
    s.update();
    // No grip in these parameters: the wheels give only their springs, each at 6 cm of travel
    // with no travel speed: (20 x 0.06 + 1) x 8756.34 x 0.06.
    const double spring = (20.0 * 0.06 + 1.0) * 8756.34 * 0.06;
    const Vec4 force = s.output->getVec(kWheelOutForce);
    EXPECT_NEAR(force.y, 4.0 * spring, 0.05);
    EXPECT_NEAR(force.x, 0.0, 1e-3);
    EXPECT_NEAR(force.z, 0.0, 1e-3);
    EXPECT_EQ(4, s.output->getInt(kWheelOutWheelsInContact));
    EXPECT_EQ(1, s.chassis->getByte(kChassisHeaderRecord + kHeaderWheelsStepped));
    EXPECT_EQ(4, s.feedback->getInt(kFeedbackWheelsInContact));
    // The wheel points sit at the mounts, raised by the contact value less the axle travel.
    const Vec4 p = s.output->getVec(kWheelOutBodyPoints);
    EXPECT_FLOAT_EQ(p.x, -0.7f);
    EXPECT_FLOAT_EQ(p.y, 0.06f - 1.27f);
    EXPECT_FLOAT_EQ(p.z, 1.39f);
    // Symmetric springs give no roll or pitch torque.
    const Vec4 torque = s.output->getVec(kWheelOutTorque);
    EXPECT_NEAR(torque.x, 0.0, 1e-2);
    EXPECT_NEAR(torque.z, 0.0, 1e-2);
}

TEST(ChassisStage, AnUnloadedWheelAddsNoForceOrTorque)
{
    Stage s;
    auto input = std::make_unique<ChassisInput>(*s.input);
    TyreStepInput inputs[4] = {};
    TyreStepOutput outputs[4] = {};
    SuspensionStepOutput sus{};
    for (int i = 0; i < 4; ++i)
    {
        inputs[i].upAxis = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
        inputs[i].forwardAxis = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
        inputs[i].sideAxis = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
        inputs[i].load = 3000.0f;
        outputs[i].forceLongitudinal = 500.0f;
        outputs[i].forceLateral = -200.0f;
        sus.force[i] = 3000.0f;
        s.output->setVec(kWheelOutWorldPoints + 16 * static_cast<size_t>(i),
                         Vec4{i % 2 ? 0.7f : -0.7f, -0.3f, i < 2 ? 1.4f : -1.4f, 0.0f});
    }
    input->setFloat(kChassisInputSpeed, 10.0f);
    ChassisState::sumWheelForces(*input, inputs, outputs, sus, *s.output);
    const Vec4 all = s.output->getVec(kWheelOutForce);
    const Vec4 allTorque = s.output->getVec(kWheelOutTorque);
    EXPECT_FLOAT_EQ(all.y, 12000.0f);

    inputs[3].load = 0.0f;
    outputs[3].forceLongitudinal = 1e6f;
    sus.force[3] = 1e6f;
    ChassisState::sumWheelForces(*input, inputs, outputs, sus, *s.output);
    const Vec4 three = s.output->getVec(kWheelOutForce);
    EXPECT_FLOAT_EQ(three.y, 9000.0f);
    EXPECT_FLOAT_EQ(three.z, 1500.0f);
    EXPECT_NE(allTorque.x, s.output->getVec(kWheelOutTorque).x);

    for (TyreStepInput& in : inputs)
        in.load = 0.0f;
    ChassisState::sumWheelForces(*input, inputs, outputs, sus, *s.output);
    EXPECT_EQ(0.0f, s.output->getVec(kWheelOutForce).y);
    EXPECT_EQ(0.0f, s.output->getVec(kWheelOutTorque).x);
}

} // namespace
} // namespace km
