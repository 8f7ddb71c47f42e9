// The vehicle physics job. All local data lives in one frame on the job's stack (about 35 KB);
// the job allocates nothing.
#include "Engine/Physics/Vehicle/Job/VehiclePhysicsJob.h"

#include "Engine/Core/Memory/JobMemory.h"

#include <cstddef>
#include <new>

namespace km
{
namespace
{

struct JobFrame
{
    VehiclePhysicsJobInput input;
    InputState inputState;
    RacingLineBlock blocks[kRacingLineBlockCount];
    // The car state arrives by transfer; its storage is not constructed first.
    alignas(16) unsigned char carStorage[sizeof(RaceCar)];
};

} // namespace

int32_t VehiclePhysicsJob::run(const VehiclePhysicsJobInput* inputAddress)
{
    JobFrame frame;
    jobMemoryTransferA(kJobInputTransfer, &frame.input, inputAddress, sizeof(frame.input),
                       kJobInputTag);
    const VehiclePhysicsJobInput& input = frame.input;

    jobMemoryTransferB(kCarStateTransfer, frame.carStorage, input.carState, sizeof(RaceCar),
                       kCarStateTag);
    // The copy makes the car state: RaceCar is trivially copyable.
    RaceCar& car = *std::launder(reinterpret_cast<RaceCar*>(frame.carStorage));

    frame.inputState.reset();
    jobMemoryTransferC(kInputStateTransfer, &frame.inputState, input.inputState, sizeof(InputState),
                       kInputStateTag);

    // The flags are read only once the car state is complete.
    jobMemoryWaitForTag(static_cast<int32_t>(kCarStateTag));
    noOpJobCallback(nullptr);
    if (car.m_flags & kRaceCarTuningChanged)
    {
        jobMemoryTransferD(kTuningTransfer, &car.m_tuning, input.tuningData, sizeof(TuningData),
                           kTuningTag);
        car.applyTuningChange();
    }

    for (int32_t i = 0; i < kRacingLineBlockCount; ++i)
    {
        jobMemoryTransferD(kRacingLineTransfer, &frame.blocks[i], input.racingLine[i],
                           sizeof(RacingLineBlock), kFirstRacingLineTag + static_cast<uint32_t>(i));
        // The count comes from outside; the stages index the 128 slots by it.
        frame.blocks[i].count = frame.blocks[i].validCount();
    }
    jobMemoryWaitForTag(kAllJobTransferTags);
    noOpJobCallback(nullptr);

    car.update(input.dt, frame.inputState, frame.blocks);

    jobMemoryTransferE(kOutputTransfer, input.carState, &car, sizeof(RaceCar), kOutputTag);
    return 0;
}

void VehiclePhysicsJob::entry(uintptr_t a, uintptr_t, uintptr_t, uintptr_t)
{
    run(reinterpret_cast<const VehiclePhysicsJobInput*>(a));
}

} // namespace km
