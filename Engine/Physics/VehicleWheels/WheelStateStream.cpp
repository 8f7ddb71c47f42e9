// The wheel snapshot stream modes.
#include "Engine/Physics/VehicleWheels/RaceWheelPhysics.h"
#include "Engine/Physics/VehicleWheels/WheelPhysics.h"
#include "Engine/Physics/VehicleWheels/WheelStates.h"

namespace km
{

void DynamicWheelPhysics::writeState(BitStreamWriter&, uint32_t, const WheelState&,
                                     const WheelState*, uint32_t) const
{
}

bool DynamicWheelPhysics::readState(BitStreamReader&, uint32_t, WheelState&, const WheelState*,
                                    uint32_t) const
{
    return false;
}

void RaceWheelPhysics::writeState(BitStreamWriter&, uint32_t, const WheelState&, const WheelState*,
                                  uint32_t) const
{
}

bool RaceWheelPhysics::readState(BitStreamReader&, uint32_t, WheelState&, const WheelState*,
                                 uint32_t) const
{
    return false;
}

} // namespace km
