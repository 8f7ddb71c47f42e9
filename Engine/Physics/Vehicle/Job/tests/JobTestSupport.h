// A race car for the job's tests: constructed over zeroed memory (the regions construction leaves
// alone then start at zero, so runs repeat exactly) with the built-in tuning, plus the input
// blocks a launch hands the job.
#pragma once

#include "Engine/Physics/Vehicle/Job/RaceCar.h"
#include "Engine/Physics/Vehicle/Job/VehiclePhysicsJob.h"

#include <cstring>
#include <memory>
#include <new>

namespace km::test
{

struct AlignedDelete
{
    void operator()(void* p) const { ::operator delete(p, std::align_val_t(16)); }
};

template <typename T> T* zeroedNew()
{
    void* memory = ::operator new(sizeof(T), std::align_val_t(16));
    std::memset(memory, 0, sizeof(T));
    return new (memory) T;
}

struct CarFixture
{
    std::unique_ptr<RaceCar, AlignedDelete> car{zeroedNew<RaceCar>()};
    std::unique_ptr<RacingLineBlock[], AlignedDelete> blocks{static_cast<RacingLineBlock*>(
        ::operator new(sizeof(RacingLineBlock) * 4, std::align_val_t(16)))};
    InputState input;
    VehiclePhysicsJobInput jobInput{};

    CarFixture()
    {
        setTuningDefaults(car->m_tuning);
        std::memset(static_cast<void*>(blocks.get()), 0, sizeof(RacingLineBlock) * 4);
        input.reset();
        input.frameDt = 0.016f;
        jobInput.dt = 0.016f;
        jobInput.carStateSize = sizeof(RaceCar);
        jobInput.carState = car.get();
        jobInput.inputState = &input;
        jobInput.tuningData = &car->m_tuning;
        for (int i = 0; i < 4; ++i)
            jobInput.racingLine[i] = &blocks[i];
    }
};

} // namespace km::test
