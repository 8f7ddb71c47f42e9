// The drive step's view of the standard drivetrain: a StandardEngine and a StandardGearbox
// answering WheelDriveEngine and WheelDriveGearbox. The boost's crawl strength and
// acceleration scale are not in the engine tuning yet and read as 1.
#pragma once

#include "Engine/Physics/Vehicle/StandardEngine.h"
#include "Engine/Physics/Vehicle/StandardGearbox.h"
#include "Engine/Physics/VehicleWheels/WheelDriveStep.h"

namespace km
{

class StandardWheelDriveEngine final : public WheelDriveEngine
{
public:
    explicit StandardWheelDriveEngine(StandardEngine& engine) : m_engine(&engine) {}
    float getEngineTorque(float throttle, float clutch) const override
    {
        return m_engine->getEngineTorque(throttle, clutch);
    }
    float updateBoost(const VehicleInputFilter& input, float dt) override
    {
        return m_engine->updateBoost(input, dt);
    }
    void addRpmOffset(float offset) override { m_engine->addIdleOffset(offset); }
    float getRpm() const override { return m_engine->m_rpm; }
    float forwardStrength() const override
    {
        return m_engine->m_data ? m_engine->m_data->Boost.ForwardStrength : 1.0f;
    }
    float reverseStrength() const override
    {
        return m_engine->m_data ? m_engine->m_data->Boost.ReverseStrength : 1.0f;
    }

private:
    StandardEngine* m_engine;
};

class StandardWheelDriveGearbox final : public WheelDriveGearbox
{
public:
    explicit StandardWheelDriveGearbox(const StandardGearbox& gearbox) : m_gearbox(&gearbox) {}
    int32_t getGear() const override { return m_gearbox->getGear(); }
    float getGearRatio() const override { return m_gearbox->getGearRatio(); }
    float clutch() const override { return m_gearbox->m_clutch; }
    int32_t clutchRequest() const override { return m_gearbox->m_clutchRequest; }
    float transmissionEfficiency() const override
    {
        return m_gearbox->m_data ? m_gearbox->m_data->TransmissionEfficiency : 1.0f;
    }

private:
    const StandardGearbox* m_gearbox;
};

} // namespace km
