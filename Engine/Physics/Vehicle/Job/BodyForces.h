// The forces on the car body as a whole, besides the tyres': a drag against the velocity whose
// strength follows the throttle, a downforce and a side force growing with speed, the drag and
// self-levelling torques of a car in the air, a stored charge built by the engine side's modifier
// and released as a push, a hold that turns downforce into lift while a jump runs, and a
// hold-down force while the car is rolled over. The carried state (charge, hold and air times)
// lives from step to step only through the chassis feedback; below 4 m/s it is dropped.
#pragma once

#include "Engine/Physics/Vehicle/Job/ChassisRecords.h"

#include <cstdint>

namespace km
{

struct BodyForceQuery
{
    Vec4 right;
    Vec4 up;
    Vec4 forward;
    Vec4 position;
    Vec4 linearVelocity;
    Vec4 angularVelocity;
    Vec4 massOffset; // body axes
    float throttle;
    float speed; // m/s, not negative
    float extra0;
    float extra1;
    float contactShare; // 0.25 per wheel in contact
    float driftAngle;
    float minAxleSpread;
    float axleSpreadRatio;
    float frontMountZ;
    float rearMountZ;
    float timeStep;
    float pointShare; // percent
    float downforceCoefficient;
    float dragDrive;
    float dragCoast;
    uint8_t jumpActive;
    uint8_t assistsActive;
    uint8_t crashHold;
    uint8_t pad;
    float previousCharge;
    float previousHoldTime;
    float previousAirTime;
    uint8_t previousHolding;
    uint8_t previousCharged;
    uint8_t pad2[2];
};

void computeBodyForces(const SuspensionSetup& setup, const BodyForceQuery& query,
                       SuspensionResult& result);

// Gathers the query from the chassis input and the car parameters, runs the steering hold on the
// chassis header's timer, and computes the forces into result.
void prepareBodyForceQuery(ChassisStateRegion& chassis, const CarParameters& params,
                           const ChassisInput& input, float minAxleSpread, float axleSpreadRatio,
                           float frontMountZ, float rearMountZ, const SuspensionSetup& setup,
                           SuspensionResult& result);

} // namespace km
