// The cost of one frame timer tick (measured mode and the variable mode's bookkeeping, with a
// sleeper that never waits) beside the cost of reading SDL's performance counter, the peer's
// cheapest frame clock. Run by hand:
//   cmake --preset bench && cmake --build --preset bench --target
//   km_game_time_bench_FrameTimerBench
//   build/bench/Engine/Game/Time/km_game_time_bench_FrameTimerBench
#include "Engine/Game/Time/FrameTimer.h"

#include "Platform/System/System.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

namespace
{

using namespace km;

// The real monotonic clock; sleeps and timer waits return at once.
struct ZeroWaitPlatform final : FrameTimerPlatform
{
    uint64_t nowNanoseconds() override { return Platform::monotonicNanoseconds(); }
    void sleepMilliseconds(uint32_t) override {}
    void waitOnTimer(int64_t) override {}
    bool runPendingJob() override { return false; }
    bool queryTimerPeriod(uint32_t& ms) override { return Platform::timerPeriodMilliseconds(ms); }
    bool isMainWindowActive() override { return true; }
};

void FrameTimerTickMeasured(benchmark::State& state)
{
    ZeroWaitPlatform platform;
    GameTimeSettings settings;
    FrameTimer timer(settings, 30, FrameTimer::Mode_Measured, platform);
    for (auto _ : state)
    {
        timer.tick();
        benchmark::DoNotOptimize(timer.getFrameDelta());
    }
}
BENCHMARK(FrameTimerTickMeasured);

void FrameTimerTickUnlimited(benchmark::State& state)
{
    // MaxSimFps 0: every tick only measures and advances at the tick rate.
    ZeroWaitPlatform platform;
    GameTimeSettings settings;
    settings.MaxSimFps = 0.0f;
    FrameTimer timer(settings, 30, FrameTimer::Mode_Variable, platform);
    for (auto _ : state)
    {
        timer.tick();
        benchmark::DoNotOptimize(timer.getTicks());
    }
}
BENCHMARK(FrameTimerTickUnlimited);

void SdlPerformanceCounterFrame(benchmark::State& state)
{
    // The peer's frame measurement: counter difference scaled to seconds.
    const double secondsPerCount = 1.0 / double(SDL_GetPerformanceFrequency());
    uint64_t last = SDL_GetPerformanceCounter();
    for (auto _ : state)
    {
        uint64_t now = SDL_GetPerformanceCounter();
        double delta = double(now - last) * secondsPerCount;
        last = now;
        benchmark::DoNotOptimize(delta);
    }
}
BENCHMARK(SdlPerformanceCounterFrame);

} // namespace

BENCHMARK_MAIN();
