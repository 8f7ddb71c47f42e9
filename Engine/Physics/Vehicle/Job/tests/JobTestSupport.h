// A race car for the job's tests: constructed over zeroed memory (the regions construction leaves
// alone then start at zero, so runs repeat exactly) with the built-in tuning, plus the input
// blocks a launch hands the job.
#pragma once

#include "Engine/Physics/Vehicle/Job/EngineModel.h"
#include "Engine/Physics/Vehicle/Job/RaceCar.h"
#include "Engine/Physics/Vehicle/Job/TyreModel.h"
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

// A rear-driven engine: idle 800, maximum 7000, limiter 7200 rpm, a flat 300 torque curve,
// eight gears (reverse, neutral, six forward) over a 3.7 final drive.
inline EngineParams sampleEngineParams()
{
    EngineParams e{};
    e.frontDriven = 0;
    e.rearDriven = 1;
    e.idleRpm = 800.0f;
    e.maxRpm = 7000.0f;
    e.limiterRpm = 7200.0f;
    e.wheelRadius[0] = e.wheelRadius[1] = 0.33f;
    for (int i = 0; i < 8; ++i)
    {
        e.torqueCurve.x[i] = 1000.0f * static_cast<float>(i);
        e.torqueCurve.y[i] = 300.0f;
    }
    const float ratios[8] = {3.0f, 0.0f, 3.5f, 2.5f, 1.8f, 1.3f, 1.0f, 0.8f};
    for (int i = 0; i < 8; ++i)
    {
        e.gearRatio[i] = ratios[i];
        e.gearFactor[i] = 1.0f;
    }
    e.gearCount = 8;
    e.finalDrive = 3.7f;
    return e;
}

// A road tyre: 810 reference load, cornering 914.02 + 1.2 per load up to the 2028.24 peak.
inline TyreParameters sampleTyreParameters()
{
    TyreParameters p{};
    p.referenceLoad = 810.0f;
    p.widthTerm = 6.0f;
    p.pressureTerm = 24.0f;
    p.deflectionFactor = 0.05f;
    p.corneringBase = 914.02f;
    p.corneringSlope = 1.2f;
    p.corneringPeakLoad = 2028.24f;
    p.longitudinalStiffness = 14.0f;
    p.saturationCubic = 1.0f;
    p.saturationQuadraticNumerator = 0.6f;
    p.saturationQuadraticDenominator = 0.57f;
    p.saturationLinearDenominator = 0.32f;
    p.longitudinalScale = 1.0f;
    return p;
}

} // namespace km::test
