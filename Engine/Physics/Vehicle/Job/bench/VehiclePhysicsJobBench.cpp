// One vehicle physics job run on a default car, beside plain copies of the bytes the job moves
// (the transfer floor: car state in and out, input state, four racing-line blocks).
#include "Engine/Physics/Vehicle/Job/VehiclePhysicsJob.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <new>

namespace
{

using namespace km;

struct Car
{
    RaceCar* car;
    InputState input;
    RacingLineBlock* blocks;
    VehiclePhysicsJobInput jobInput{};

    Car()
    {
        void* memory = ::operator new(sizeof(RaceCar), std::align_val_t(16));
        std::memset(memory, 0, sizeof(RaceCar));
        car = new (memory) RaceCar;
        setTuningDefaults(car->m_tuning);
        blocks = static_cast<RacingLineBlock*>(
            ::operator new(sizeof(RacingLineBlock) * 4, std::align_val_t(16)));
        std::memset(static_cast<void*>(blocks), 0, sizeof(RacingLineBlock) * 4);
        input.reset();
        jobInput = VehiclePhysicsJobInput{
            0.016f, sizeof(RaceCar), car,
            &input, &car->m_tuning,  {&blocks[0], &blocks[1], &blocks[2], &blocks[3]}};
    }
    ~Car()
    {
        ::operator delete(car, std::align_val_t(16));
        ::operator delete(blocks, std::align_val_t(16));
    }
};

void BM_VehiclePhysicsJob(benchmark::State& state)
{
    Car c;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(VehiclePhysicsJob::run(&c.jobInput));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VehiclePhysicsJob);

void BM_TransferFloor(benchmark::State& state)
{
    Car c;
    alignas(16) static unsigned char local[sizeof(RaceCar)];
    alignas(16) static unsigned char localInput[sizeof(InputState)];
    alignas(16) static unsigned char localBlocks[sizeof(RacingLineBlock) * 4];
    for (auto _ : state)
    {
        std::memcpy(local, c.car, sizeof(RaceCar));
        std::memcpy(localInput, &c.input, sizeof(InputState));
        std::memcpy(localBlocks, c.blocks, sizeof(localBlocks));
        benchmark::ClobberMemory();
        std::memcpy(static_cast<void*>(c.car), local, sizeof(RaceCar));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TransferFloor);

} // namespace

BENCHMARK_MAIN();
