// One vehicle physics job run on a default car, beside plain copies of the bytes the job moves
// (the transfer floor: car state in and out, input state, four racing-line blocks); and a server
// tick of 64 cars driving a bend with the assists and the controller active, run serially and over
// the job scheduler, to compare with the 30 Hz server step (33.3 ms).
#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Physics/Vehicle/Job/VehiclePhysicsJob.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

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

// A car at 30 m/s on a line that bends by 60 degrees, edges 6 m to each side.
void setDriving(Car& c, int32_t index)
{
    double x = 0.0;
    double z = 0.0;
    double heading = 0.0;
    for (uint32_t i = 0; i < RacingLineBlock::kMaxPoints; ++i)
    {
        const float px = static_cast<float>(x);
        const float pz = static_cast<float>(z);
        c.blocks[0].points[i] = c.blocks[1].points[i] = Vec3{px, 0.0f, pz, 0.0f};
        c.blocks[2].points[i] = Vec3{px - 6.0f, 0.0f, pz, 0.0f};
        c.blocks[3].points[i] = Vec3{px + 6.0f, 0.0f, pz, 0.0f};
        x += 2.0 * std::sin(heading);
        z += 2.0 * std::cos(heading);
        if (i >= 20 && i < 40)
            heading += 3.0 * 3.14159265358979 / 180.0;
    }
    for (int b = 0; b < 4; ++b)
        c.blocks[b].count = RacingLineBlock::kMaxPoints;
    c.input.linearVelocity = Vec3{0.5f, 0.0f, 30.0f, 0.0f};
    c.input.localVelocity = c.input.linearVelocity;
    c.input.forwardAxis = Vec3{0.0f, 0.0f, 1.0f, 0.0f};
    c.input.speed = 30.0f;
    c.input.throttle = 0.8f;
    c.input.steering = 0.1f * static_cast<float>(index % 5) - 0.2f;
    c.input.heading = 0.05f;
    c.input.assistsActive = 1;
    c.input.frameDt = 0.0333f;
    c.input.fillFlag304 = 1;
    c.jobInput.dt = 0.0333f;
}

constexpr int32_t kTickCars = 64;

void BM_TickSerial64(benchmark::State& state)
{
    std::vector<std::unique_ptr<Car>> cars;
    for (int32_t i = 0; i < kTickCars; ++i)
    {
        cars.push_back(std::make_unique<Car>());
        setDriving(*cars.back(), i);
    }
    for (auto _ : state)
    {
        for (auto& c : cars)
            benchmark::DoNotOptimize(VehiclePhysicsJob::run(&c->jobInput));
        benchmark::ClobberMemory();
    }
    state.counters["share_of_30Hz_step"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 30.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TickSerial64)->Unit(benchmark::kMillisecond);

void BM_TickScheduler64(benchmark::State& state)
{
    std::vector<std::unique_ptr<Car>> cars;
    for (int32_t i = 0; i < kTickCars; ++i)
    {
        cars.push_back(std::make_unique<Car>());
        setDriving(*cars.back(), i);
    }
    startJobScheduler(0);
    Qv::Jobs::JobDeclaration declaration(kVehiclePhysicsJobName, &VehiclePhysicsJob::entry);
    std::vector<Qv::Jobs::JobInstanceHandle> handles(kTickCars);
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kTickCars; ++i)
            handles[i] = g_jobScheduler->AddJobAfter(
                declaration, reinterpret_cast<uintptr_t>(&cars[i]->jobInput));
        for (auto& handle : handles)
            handle.WaitBlocking();
        benchmark::ClobberMemory();
    }
    stopJobScheduler();
    state.counters["share_of_30Hz_step"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 30.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TickScheduler64)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
