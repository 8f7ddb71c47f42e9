// Vehicle factories and the Ackermann steering device; see VehicleFactories.h.
#include "Engine/Physics/VehicleWheels/VehicleFactories.h"

#include "Engine/Core/Memory/Allocator.h"

#include <cmath>
#include <new>

namespace km
{

namespace
{

template <class T, class Base>
Base* make(Allocator& allocator, const VehicleConfigData* data, PhysicsEntity* body)
{
    void* memory = allocator.allocDirect(sizeof(T), 16);
    return memory ? new (memory) T(data, body) : nullptr;
}

} // namespace

ChassisVehiclePhysics* makeChassisVehiclePhysics(Allocator& allocator,
                                                 const VehicleConfigData* vehicleData,
                                                 PhysicsEntity* bodyEntity)
{
    return make<NullChassisVehiclePhysics, ChassisVehiclePhysics>(allocator, vehicleData,
                                                                  bodyEntity);
}

void destroyChassisVehiclePhysics(Allocator& allocator, ChassisVehiclePhysics* vehicle)
{
    if (!vehicle)
        return;
    vehicle->~ChassisVehiclePhysics();
    allocator.freeRaw(vehicle, sizeof(NullChassisVehiclePhysics));
}

VehiclePhysics* makeVehiclePhysics(Allocator& allocator, const VehicleConfigData* vehicleData,
                                   PhysicsEntity* bodyEntity)
{
    return make<NullVehiclePhysics, VehiclePhysics>(allocator, vehicleData, bodyEntity);
}

void destroyVehiclePhysics(Allocator& allocator, VehiclePhysics* vehicle)
{
    if (!vehicle)
        return;
    vehicle->~VehiclePhysics();
    allocator.freeRaw(vehicle, sizeof(NullVehiclePhysics));
}

void AckermannSteeringDevice::apply()
{
    if (!wheel || !config || (side != 1 && side != 2))
        return;
    constexpr double kEpsilon = 1.1920929e-7;
    const float theta = wheel->getSteering();
    if ((side == 1 && !(theta < 0.0f)) || (side == 2 && !(theta > 0.0f)))
        return;
    const float longitudinal = config->wheelBaseLongitudinal;
    const float t = static_cast<float>(std::tan(side == 1 ? double(theta) : -double(theta)));
    if (std::fabs(double(t)) < kEpsilon || std::fabs(double(longitudinal)) < kEpsilon)
    {
        wheel->setSteering(0.0f, false);
        return;
    }
    const double b = double(config->wheelBaseLateral) / double(longitudinal);
    const float d = static_cast<float>(1.0 / double(t) - b);
    if (std::fabs(double(d)) < kEpsilon)
    {
        wheel->setSteering(0.0f, false);
        return;
    }
    const float inverse = static_cast<float>(1.0 / double(d));
    const double angle = std::atan(double(inverse));
    wheel->setSteering(static_cast<float>(side == 1 ? angle : -angle), false);
}

AckermannSteeringDevice* attachAckermannSteering(DynamicWheelPhysics& wheel, int32_t side)
{
    void* memory = wheel.allocator().allocDirect(sizeof(AckermannSteeringDevice), 16);
    if (!memory)
        return nullptr;
    if (wheel.auxiliary)
    {
        const uint32_t size = wheel.auxiliary->allocationSize();
        wheel.auxiliary->~AuxiliaryObject();
        wheel.allocator().freeRaw(wheel.auxiliary, size);
    }
    auto* device = new (memory) AckermannSteeringDevice(&wheel, &wheel.config(), side);
    wheel.auxiliary = device;
    return device;
}

} // namespace km
