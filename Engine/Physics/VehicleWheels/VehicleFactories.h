// The factories that hand the vehicle components their physics objects, the stand-in vehicle
// objects they build until the vehicle dynamics provide theirs, and the Ackermann steering
// device a steered wheel may carry.
#pragma once

#include "Engine/Physics/VehicleWheels/WheelPhysics.h"

#include <cstdint>

namespace km
{

class Allocator;
class PhysicsEntity;
class RaceWheelPhysics;

// The vehicle tuning the physics reads.
struct VehicleConfigData
{
    float bodyMass = 1000.0f;
    bool useGearbox = true;
    float gravityModifier = 1.0f;
};

// The vehicle object of chassis-component vehicles and of race vehicles. The vehicle dynamics
// derive them; the Null classes below stand in until then.
class ChassisVehiclePhysics : public VehiclePhysicsObject
{
public:
    virtual const VehicleConfigData* getVehicleConfig() const = 0;
};

class VehiclePhysics : public VehiclePhysicsObject
{
public:
    virtual const VehicleConfigData* getVehicleConfig() const = 0;
};

// Holds its data and body; simulates nothing.
class NullChassisVehiclePhysics final : public ChassisVehiclePhysics
{
public:
    NullChassisVehiclePhysics(const VehicleConfigData* data, PhysicsEntity* body)
        : m_data(data), m_body(body)
    {
    }
    PhysicsEntity* getPhysicsEntity() const override { return m_body; }
    const VehicleConfigData* getVehicleConfig() const override { return m_data; }

private:
    const VehicleConfigData* m_data;
    PhysicsEntity* m_body;
};

class NullVehiclePhysics final : public VehiclePhysics
{
public:
    NullVehiclePhysics(const VehicleConfigData* data, PhysicsEntity* body)
        : m_data(data), m_body(body)
    {
    }
    PhysicsEntity* getPhysicsEntity() const override { return m_body; }
    const VehicleConfigData* getVehicleConfig() const override { return m_data; }

private:
    const VehicleConfigData* m_data;
    PhysicsEntity* m_body;
};

// 16-byte aligned from the allocator; null when the allocation fails. Destroy with the
// matching destroy call and the same allocator.
ChassisVehiclePhysics* makeChassisVehiclePhysics(Allocator& allocator,
                                                 const VehicleConfigData* vehicleData,
                                                 PhysicsEntity* bodyEntity);
void destroyChassisVehiclePhysics(Allocator& allocator, ChassisVehiclePhysics* vehicle);
VehiclePhysics* makeVehiclePhysics(Allocator& allocator, const VehicleConfigData* vehicleData,
                                   PhysicsEntity* bodyEntity);
void destroyVehiclePhysics(Allocator& allocator, VehiclePhysics* vehicle);

// Corrects a wheel's steering after the vehicle has set it, as in Ackermann geometry: with
// B = WheelBaseLateral / WheelBaseLongitudinal the corrected angle keeps its sign and has
// cot|theta'| = cot|theta| + B. Side 1 acts while the angle is negative, side 2 while it is
// positive, any other side not at all. Geometry that would divide by (nearly) zero sets 0.
struct AckermannSteeringDevice final : DynamicWheelPhysics::AuxiliaryObject
{
    AckermannSteeringDevice(WheelPhysics* w, const WheelConfigData* c, int32_t s)
        : wheel(w), config(c), side(s)
    {
    }
    ~AckermannSteeringDevice() override { wheel = nullptr; }
    uint32_t allocationSize() const override { return sizeof(AckermannSteeringDevice); }
    void apply();

    WheelPhysics* wheel;
    const WheelConfigData* config; // the wheel's tuning (the two wheel bases)
    int32_t side;
};

// A device owned by the wheel (its auxiliary object, replacing any); null when the allocation
// fails.
AckermannSteeringDevice* attachAckermannSteering(DynamicWheelPhysics& wheel, int32_t side);

} // namespace km
