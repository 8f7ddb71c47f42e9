// Vehicle state codecs (run by hand with the bench preset): the gearbox, engine and aero drag
// records written in their full and delta forms, against the bit-stream writer's raw throughput
// for the same number of bits (whole 32-bit words) as the peer that bounds them.
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/Vehicle/BodyForces.h"
#include "Engine/Physics/Vehicle/StandardEngine.h"
#include "Engine/Physics/Vehicle/StandardGearbox.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{

using namespace km;

constexpr uint32_t kRecords = 1024;

struct Fixture
{
    float ratios[4] = {3, 2, 1.5f, 1};
    float speeds[4] = {30, 60, 90, 120};
    float rpm[3] = {1000, 3000, 5000};
    float torque[3] = {100, 300, 200};
    GearboxConfigData gearboxData;
    EngineConfigData engineData;
    std::vector<uint32_t> words = std::vector<uint32_t>(kRecords * 16, 0);

    Fixture()
    {
        gearboxData.ForwardGearRatios = {ratios, 4};
        gearboxData.ForwardGearSpeeds = {speeds, 4};
        gearboxData.ReverseGearRatios = {ratios, 1};
        gearboxData.ReverseGearSpeeds = {speeds, 1};
        engineData.RpmCurvePoints = {rpm, 3};
        engineData.TorqueCurvePoints = {torque, 3};
        engineData.RpmMax = 6000.0f;
        engineData.Boost.DissipationTime = 3.0f;
    }
};

template <typename Write> void runCodec(benchmark::State& state, Write write)
{
    Fixture f;
    BitStreamUntraced stream;
    uint64_t bits = 0;
    for (auto _ : state)
    {
        stream.attachForWriting(f.words.data(), uint32_t(f.words.size() * 4));
        for (uint32_t i = 0; i < kRecords; ++i)
            write(f, stream.writer(), i);
        stream.writer().flush();
        bits = stream.bitPosition();
        benchmark::DoNotOptimize(f.words.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bits / 8));
    state.counters["bitsPerRecord"] = double(bits) / kRecords;
}

void BM_GearboxStateFull(benchmark::State& state)
{
    runCodec(state,
             [](Fixture& f, BitStreamWriter& w, uint32_t i)
             {
                 StandardGearbox g(&f.gearboxData);
                 GearboxState s;
                 s.gear = int32_t(i % 5) - 1;
                 s.shiftTimer = float(i) * 0.001f;
                 g.writeState(w, s, nullptr, 0);
             });
}

void BM_EngineStateDelta(benchmark::State& state)
{
    runCodec(state,
             [](Fixture& f, BitStreamWriter& w, uint32_t i)
             {
                 StandardEngine e(f.engineData, EngineKind_Combustion);
                 EngineState s = e.defaultState();
                 s.mode = 1;
                 s.rpm = float(i % 6000);
                 s.boostReserve = float(i % 3);
                 e.writeState(w, s, nullptr, 3);
             });
}

void BM_AeroDragStateFull(benchmark::State& state)
{
    runCodec(state,
             [](Fixture&, BitStreamWriter& w, uint32_t i)
             {
                 AeroDragState s;
                 s.overrideDrag = 1;
                 s.dragOverride = Vec4{float(i), 0.0f, 0.5f, 0.0f};
                 AeroDragComponent::writeState(w, s, nullptr, 0);
             });
}

// The peer: raw 32-bit words, 4 per record (as many bits as a full gearbox record and more).
void BM_RawWords(benchmark::State& state)
{
    runCodec(state,
             [](Fixture&, BitStreamWriter& w, uint32_t i)
             {
                 for (uint32_t k = 0; k < 4; ++k)
                     w.writeBits(i * 2654435761u + k, 32);
             });
}

} // namespace

BENCHMARK(BM_GearboxStateFull);
BENCHMARK(BM_EngineStateDelta);
BENCHMARK(BM_AeroDragStateFull);
BENCHMARK(BM_RawWords);
BENCHMARK_MAIN();
