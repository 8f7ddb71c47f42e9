// The vehicle physics job: one race car's step run on the job scheduler over local copies.
//
// The job receives only the address of its input block. It pulls everything it needs into one
// frame on its own stack by named, tagged transfers (the car state, the frame's InputState, the
// tuning when it changed, the four racing-line blocks), steps the local car state and pushes it
// back whole by one transfer. While it runs, the owner touches none of the blocks it names.
#pragma once

#include "Engine/Physics/Vehicle/InputState.h"
#include "Engine/Physics/Vehicle/Job/RaceCar.h"
#include "Engine/Physics/Vehicle/Job/RacingLineBlock.h"
#include "Engine/Physics/Vehicle/TuningData.h"

#include <cstdint>

namespace km
{

// Filled by the owner just before each launch. Holds addresses, so only its field order is
// fixed (time step, car state size, car state, input state, tuning region, racing lines).
struct VehiclePhysicsJobInput
{
    float dt;              // seconds, after the owner's time scale
    uint32_t carStateSize; // sizeof(RaceCar)
    RaceCar* carState;
    const InputState* inputState;
    const TuningData* tuningData; // &carState->m_tuning
    const RacingLineBlock* racingLine[kRacingLineBlockCount];
};

// Transfer names and tags: part of the job's interface.
inline constexpr const char* kJobInputTransfer = "VehiclePhysicsJob_Input";
inline constexpr const char* kCarStateTransfer = "RaceCar_vehiclePhysicsJob";
inline constexpr const char* kInputStateTransfer = "InputState_vehiclePhysicsJob";
inline constexpr const char* kTuningTransfer = "TuningData_vehiclePhysicsJob";
inline constexpr const char* kRacingLineTransfer = "racingLine_vehiclePhysicsJob";
inline constexpr const char* kOutputTransfer = "Output_vehiclePhysicsJob";
constexpr uint32_t kJobInputTag = 22;
constexpr uint32_t kCarStateTag = 2;
constexpr uint32_t kInputStateTag = 1;
constexpr uint32_t kTuningTag = 22;
constexpr uint32_t kFirstRacingLineTag = 4; // blocks 0 to 3: tags 4 to 7
constexpr uint32_t kOutputTag = 24;

// The name the job is declared under.
inline constexpr const char* kVehiclePhysicsJobName = "vehiclePhysicsJob";

class VehiclePhysicsJob
{
public:
    // The job body: transfers in, applies a pending tuning change, steps, transfers the car state
    // out. Returns 0.
    static int32_t run(const VehiclePhysicsJobInput* input);

    // The scheduler's entry form: a is the input block's address.
    static void entry(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);
};

} // namespace km
