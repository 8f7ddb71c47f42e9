// The wheel drive step over 4 and 16 dynamic wheels, each step followed by every wheel's
// compact snapshot (getState and mode 2), against the bit-stream writer's raw throughput for
// the same number of 32-bit words. Run by hand with the bench preset.
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/Entities/MovingBodies.h"
#include "Engine/Physics/VehicleWheels/WheelDriveStep.h"
#include "Engine/Physics/VehicleWheels/WheelPhysics.h"
#include "Engine/Physics/VehicleWheels/WheelStates.h"
#include "Engine/Physics/World/PhysicsQueries.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

using namespace km;

class HeapAllocator final : public Allocator
{
public:
    HeapAllocator() : Allocator(AllocatorFlags_HandlesSizeAndAlignment) {}
    void* allocRaw(uint32_t size, uint32_t) override
    {
        return std::aligned_alloc(16, (size + 15u) & ~15u);
    }
    void freeRaw(void* block, uint32_t) override { std::free(block); }
};

class Owner final : public WheelOwner
{
public:
    RotationBody* createRotationBody(const RotationBodyData* data, const LinearTransform& start,
                                     uint32_t word) override
    {
        return new RotationBody(data, start, word);
    }
    void destroyRotationBody(RotationBody* body) override { delete body; }
    const MaterialContainerPair* materialAt(int32_t) const override { return nullptr; }
    const MaterialContainerPair* defaultMaterial() const override { return nullptr; }
};

class Engine final : public WheelDriveEngine
{
public:
    float getEngineTorque(float throttle, float) const override { return 300.0f * throttle; }
    float updateBoost(const VehicleInputFilter&, float) override { return 1.0f; }
    void addRpmOffset(float) override {}
    float getRpm() const override { return 3000.0f; }
};

class Gearbox final : public WheelDriveGearbox
{
public:
    int32_t getGear() const override { return 2; }
    float getGearRatio() const override { return 2.0f; }
    float clutch() const override { return 0.0f; }
    int32_t clutchRequest() const override { return 0; }
    float transmissionEfficiency() const override { return 0.9f; }
};

void driveStep(benchmark::State& state)
{
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    HeapAllocator allocator;
    Owner owner;
    Engine engine;
    Gearbox gearbox;
    WheelDriveEngine* engines[1] = {&engine};
    WheelConfigData config;
    config.drivingType = 1;
    config.useEngineBrake = true;
    std::vector<DynamicWheelPhysics*> wheels;
    for (uint32_t i = 0; i < count; ++i)
    {
        DynamicWheelPhysics* wheel = DynamicWheelPhysics::create(
            allocator, &config, &owner, Vec4{i % 2 ? 1.0f : -1.0f, 0.0f, float(i), 0.0f});
        wheel->engine = &engine;
        RayCastHit hit;
        hit.fraction = 0.5f;
        hit.normal = Vec4{0, 1, 0, 0};
        wheel->applySuspensionHit(Vec4{0, 1, 0, 0}, Vec4{0, -1, 0, 0}, hit);
        wheel->motionA = Vec4{0.1f * float(i), 0.0f, 10.0f, 0.0f};
        wheels.push_back(wheel);
    }
    WheelDriveStep step;
    step.bodyTransform = LinearTransform::identity();
    step.gearbox = &gearbox;
    step.engines = engines;
    step.engineCount = 1;
    step.wheels = wheels.data();
    step.wheelCount = count;
    step.controls.throttle = 0.8f;
    step.bodyMass = 1200.0f;
    step.speed = 10.0f;
    std::vector<uint32_t> words(count * 16 + 16, 0);
    DynamicWheelState snapshot;
    uint64_t bits = 0;
    for (auto _ : state)
    {
        runWheelDriveStep(step);
        BitStreamUntraced stream;
        stream.attachForWriting(words.data(), uint32_t(words.size() * 4));
        for (uint32_t i = 0; i < count; ++i)
        {
            wheels[i]->getState(snapshot);
            wheels[i]->writeState(stream.writer(), i, snapshot, nullptr, 2);
        }
        bits += stream.bitPosition();
        benchmark::DoNotOptimize(words.data());
    }
    state.SetBytesProcessed(int64_t(bits / 8));
    for (DynamicWheelPhysics* wheel : wheels)
        DynamicWheelPhysics::destroy(wheel);
}

void rawWords(benchmark::State& state)
{
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    std::vector<uint32_t> words(count * 16 + 16, 0);
    uint64_t bits = 0;
    for (auto _ : state)
    {
        BitStreamUntraced stream;
        stream.attachForWriting(words.data(), uint32_t(words.size() * 4));
        for (uint32_t i = 0; i < count * 2; ++i)
            stream.writer().writeBits(0x5A5A5A5Au + i, 32);
        bits += stream.bitPosition();
        benchmark::DoNotOptimize(words.data());
    }
    state.SetBytesProcessed(int64_t(bits / 8));
}

BENCHMARK(driveStep)->Arg(4)->Arg(16);
BENCHMARK(rawWords)->Arg(4)->Arg(16);

} // namespace

BENCHMARK_MAIN();
