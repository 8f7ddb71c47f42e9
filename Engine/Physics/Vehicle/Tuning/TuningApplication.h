// Applying the tuning to a race car: refilling the tuning block inside its RaceCar (or the
// built-in defaults when the fill fails), the engine values derived from it, the chassis mass and
// the three box inertias, and the tuning changes the vehicle interface requests.
//
// The job window: from the launch of the car's physics job until finishSimulation has seen it
// done, the job owns the car state and its tuning block. A tuning change requested inside the
// window (setTuningVariant, setTuningCollection) is stored and applied once when the window
// closes (jobFinished), never while the job runs.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/Vehicle/Tuning/TuningFill.h"

#include <cstdint>

namespace km
{

struct RaceCar;

// The box inertia diagonal of a box of size (x, y, z) and mass m:
// m / 12 x (y^2 + z^2, x^2 + z^2, x^2 + y^2), w 0.
Vec3 boxInertia(const Vec3& size, float mass);

struct ChassisInertias
{
    Vec3 driving; // from inertiaBoxDriving, then scaled component-wise by vector868dffdd
    Vec3 normal;  // from inertiaBoxNormal
    Vec3 crashed; // from inertiaBoxCrashed
};

// The three inertia diagonals of the tuning, with its chassisMass.
ChassisInertias chassisInertias(const TuningData& tuning);

// What the tuning sets on the car's chassis body and wheels; the race car's physics object
// implements it over its rigid body.
class TuningChassis
{
public:
    virtual ~TuningChassis() = default;
    virtual bool isKeyframedOrFixed() const = 0;
    virtual void setMass(float mass) = 0;
    virtual int32_t wheelCount() const = 0;
    virtual void setWheelTuning(int32_t wheel, float tyreRadius, float axle40, float axle32) = 0;
};

class RaceCarTuning
{
public:
    // A proxy car (one in a proxy physics world) never applies tuning. The chassis may be null
    // (no body yet): the chassis values are then computed but set on nothing.
    RaceCarTuning(RaceCar& car, const TuningSources& sources, TuningChassis* chassis = nullptr,
                  bool proxy = false);

    // Fill (or defaults), trim value, engine values; the car state then takes the change at once
    // and keeps its tuning-changed flag set, so the next job run applies it again.
    void applyTuning();
    // Mass (unless 0), inertias and the per-wheel values; nothing while the body is keyframed or
    // fixed.
    void applyChassisMass();

    void setTuningVariant(uint32_t variant);
    void setTuningCollection(Attrib::Key collectionKey);

    // The job window (see above).
    void jobStarted() { m_inJobWindow = true; }
    void jobFinished();

    const RaceCarTuningValues& values() const { return m_values; }
    bool tuningFailed() const { return m_tuningFailed; }
    float trimValue() const { return m_trimValue; }
    float rpmHigh() const { return m_rpmHigh; }
    float rpmLow() const { return m_rpmLow; }
    int32_t gearCount() const { return m_gearCount; }
    const ChassisInertias& inertias() const { return m_inertias; }
    Attrib::Key tuningCollectionCopy() const { return m_tuningCollectionCopy; }
    bool changePending() const { return m_changePending; }
    // How often the tuning has been applied (for the car's own bookkeeping and tests).
    uint32_t applyCount() const { return m_applyCount; }

private:
    void applyRequestedChange();

    RaceCar& m_car;
    TuningSources m_sources;
    TuningChassis* m_chassis;
    bool m_proxy;
    RaceCarTuningValues m_values;
    bool m_tuningFailed = false;
    bool m_inJobWindow = false;
    bool m_changePending = false;
    float m_trimValue = kDefaultTrimValue;
    float m_rpmHigh = 0.0f;
    float m_rpmLow = 0.0f;
    int32_t m_gearCount = 0;
    ChassisInertias m_inertias = {};
    Attrib::Key m_tuningCollectionCopy = 0;
    uint32_t m_applyCount = 0;
};

} // namespace km
