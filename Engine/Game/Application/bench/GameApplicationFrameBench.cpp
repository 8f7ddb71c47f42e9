// One application frame against the null neighbours (a clock that moves only when the frame
// timer waits, so no real time is spent waiting), beside an empty loop of the same shape: the
// difference is the shell's own per-frame overhead.
#include "Engine/Game/Application/GameApplication.h"
#include "Engine/Game/Application/ShellState.h"
#include "Engine/Game/Time/FrameTimer.h"

#include <benchmark/benchmark.h>

namespace
{

class FakeTimerPlatform final : public km::FrameTimerPlatform
{
public:
    uint64_t nowNanoseconds() override { return now += 1000; }
    void sleepMilliseconds(uint32_t ms) override { now += uint64_t(ms) * 1000000; }
    void waitOnTimer(int64_t hundredNs) override
    {
        now += uint64_t(hundredNs > 0 ? hundredNs : 1) * 100;
    }
    bool runPendingJob() override { return false; }
    bool queryTimerPeriod(uint32_t& ms) override
    {
        ms = 1;
        return true;
    }
    bool isMainWindowActive() override { return true; }
    uint64_t now = 1000000000;
};

class BenchNeighbours final : public km::NullApplicationNeighbours
{
public:
    km::FrameTimerPlatform& timerPlatform() override { return platform; }
    double secondsNow() override { return double(platform.now) * 1e-9; }
    FakeTimerPlatform platform;
};

void ApplicationFrame(benchmark::State& state)
{
    km::g_quitting.store(0);
    BenchNeighbours neighbours;
    km::Main app(neighbours, 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(app.update());
}
BENCHMARK(ApplicationFrame);

// The loop the game thread runs without an application: one virtual call a frame.
class EmptyApplication final : public km::GameApplicationObject
{
public:
    bool update() override { return true; }
    km::QuitTaskTracker* getQuitTasks() override { return nullptr; }
    bool canRunFrames() const override { return true; }
};

void EmptyFrameLoop(benchmark::State& state)
{
    EmptyApplication empty;
    km::GameApplicationObject* app = &empty;
    benchmark::DoNotOptimize(app);
    for (auto _ : state)
        benchmark::DoNotOptimize(app->update());
}
BENCHMARK(EmptyFrameLoop);

} // namespace

BENCHMARK_MAIN();
