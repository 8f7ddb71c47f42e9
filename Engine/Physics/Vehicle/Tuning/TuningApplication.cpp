#include "Engine/Physics/Vehicle/Tuning/TuningApplication.h"

#include "Engine/Physics/Vehicle/Job/RaceCar.h"

namespace km
{

Vec3 boxInertia(const Vec3& size, float mass)
{
    const double k = double(mass) / 12.0;
    const double x2 = double(size.x) * size.x, y2 = double(size.y) * size.y,
                 z2 = double(size.z) * size.z;
    return Vec3{float(k * (y2 + z2)), float(k * (x2 + z2)), float(k * (x2 + y2)), 0.0f};
}

ChassisInertias chassisInertias(const TuningData& tuning)
{
    const float m = tuning.chassisMass;
    ChassisInertias out;
    out.driving = boxInertia(tuning.inertiaBoxDriving, m);
    out.driving.x *= tuning.vector868dffdd.x;
    out.driving.y *= tuning.vector868dffdd.y;
    out.driving.z *= tuning.vector868dffdd.z;
    out.normal = boxInertia(tuning.inertiaBoxNormal, m);
    out.crashed = boxInertia(tuning.inertiaBoxCrashed, m);
    return out;
}

RaceCarTuning::RaceCarTuning(RaceCar& car, const TuningSources& sources, TuningChassis* chassis,
                             bool proxy)
    : m_car(car), m_sources(sources), m_chassis(chassis), m_proxy(proxy)
{
}

void RaceCarTuning::applyTuning()
{
    TuningData& block = m_car.m_tuning;
    if (!fillTuningData(m_values, m_sources, block))
    {
        m_tuningFailed = true;
        setTuningDefaults(block);
    }
    m_trimValue = readTrimValue(m_values.tuningCollection);
    m_rpmHigh = block.layout144;
    m_rpmLow = block.rpmLow;
    m_gearCount = block.lastGearIndex;
    m_car.applyTuningChange();
    m_car.m_flags |= kRaceCarTuningChanged;
    ++m_applyCount;
}

void RaceCarTuning::applyChassisMass()
{
    if (m_chassis && m_chassis->isKeyframedOrFixed())
        return;
    const TuningData& block = m_car.m_tuning;
    if (m_chassis && block.chassisMass != 0.0f)
        m_chassis->setMass(block.chassisMass);
    m_inertias = chassisInertias(block);
    if (m_chassis && !m_proxy)
        for (int32_t i = 0; i < m_chassis->wheelCount(); ++i)
        {
            const int32_t k = i / 2 < 1 ? i / 2 : 1; // wheels 0-1 front, the rest rear
            m_chassis->setWheelTuning(i, block.tyreRadius[k], block.axle40[k], block.axle32[k]);
        }
}

void RaceCarTuning::applyRequestedChange()
{
    if (m_proxy)
        return;
    if (m_inJobWindow)
    {
        m_changePending = true;
        return;
    }
    applyTuning();
    applyChassisMass();
}

void RaceCarTuning::setTuningVariant(uint32_t variant)
{
    if (variant == m_values.tuningVariant)
        return;
    m_values.tuningVariant = variant;
    applyRequestedChange();
}

void RaceCarTuning::setTuningCollection(Attrib::Key collectionKey)
{
    if (collectionKey == m_values.tuningCollection)
        return;
    m_values.tuningCollection = collectionKey;
    m_tuningCollectionCopy = collectionKey;
    applyRequestedChange();
}

void RaceCarTuning::jobFinished()
{
    m_inJobWindow = false;
    if (!m_changePending)
        return;
    m_changePending = false;
    applyTuning();
    applyChassisMass();
}

} // namespace km
