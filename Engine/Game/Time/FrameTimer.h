// The frame timer: paces the game loop and turns real time into simulation ticks. Once a frame
// tick() may wait (sleeping, on an absolute timer, or running pending jobs and an idle callback)
// until the frame's time is up, measures the frame and advances the tick count by the tick
// boundaries the scaled clock crossed, never by more than GameTimeSettings.ClampTicks.
//
// A stall of a second or more counts as one nominal frame: the clock drops the stall, so the
// tick count moves by that one frame as the deltas do. Time reaches the timer only through its
// FrameTimerPlatform (clock, sleeps, jobs, window state), which tests replace. One thread uses a
// timer.
#pragma once

#include "Engine/Core/Reflection/Messages.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"

#include <cstdint>

namespace km
{

class MessageManager;

KM_DECLARE_REFLECTION_MODULE(GameTime)

// Settings system "GameTime".
class GameTimeSettings : public DataContainer
{
    KM_REFLECTED_CLASS(GameTimeSettings)
public:
    float JoinJobsTimeLimit = 2.0f; // ms
    float YieldTimeLimit = 1.5f;    // ms
    int32_t YieldTime = 1;          // ms
    float MaxInactiveVariableFps = 10.0f;
    float MaxSimFps = 30.0f;
    float MaxVariableFps = 240.0f;
    int32_t ClampTicks = 2;
    float TimeScale = 1.0f;
    bool UseWaitableTimers = false;
    float VSyncSubtractTime = 0.0f;
    float ForceDeltaTime = -1.0f;
    int32_t ForceDeltaTickCount = -1;
    bool ForceUseSleepTimer = false;
    bool ForceSinglePlayerFixedTick = false;
    bool ForceMultiplayerOneTickMin = false;
    bool VariableSimTickTimeEnable = false;
};

// The limiter mode's timing report, sent every 10 s.
struct GameTimerReport
{
    double time = 0.0; // the frame start
    double sleepTime = 0.0;
    double droppedTime = 0.0;
    double longestFrame = 0.0;
    uint32_t frameCount = 0;
    uint32_t slowFrameCount = 0;
};

class CoreGameTimerMessage final : public Message
{
    KM_REFLECTED_CLASS(CoreGameTimerMessage)
public:
    CoreGameTimerMessage();
    const GameTimerReport* m_report = nullptr;
};

// What the timer needs of the system.
class FrameTimerPlatform
{
public:
    virtual ~FrameTimerPlatform() = default;
    virtual uint64_t nowNanoseconds() = 0;
    virtual void sleepMilliseconds(uint32_t ms) = 0;
    // Waits hundredNs (100 ns units) on the absolute timer, at time-critical priority if it can.
    virtual void waitOnTimer(int64_t hundredNs) = 0;
    // Runs one pending job of the scheduler on this thread; false when none ran.
    virtual bool runPendingJob() = 0;
    // The system timer's smallest period in ms; false when it cannot be queried.
    virtual bool queryTimerPeriod(uint32_t& ms) = 0;
    // The main window exists and is neither minimised nor hidden.
    virtual bool isMainWindowActive() = 0;
};

// The production platform: the monotonic clock, sleeps, absolute waits with clock_nanosleep,
// the engine's job scheduler and the published main window.
FrameTimerPlatform& systemFrameTimerPlatform();

// A moving average of N frame times whose running total is pulled back toward the raw total.
template <uint32_t N> class FrameTimeSmoother
{
public:
    void init(double ticksPerSecond);
    void add(double x);
    double average() const { return m_average; }
    double smoothedTotal() const { return m_smoothedTotal; }
    double rawTotal() const { return m_rawTotal; }

private:
    double m_samples[N] = {};
    double m_average = 0.0;
    double m_sum = 0.0;
    double m_weight = 1.0 / N;
    double m_smoothedTotal = 0.0;
    double m_rawTotal = 0.0;
    uint32_t m_index = 0;
};

// A counter clock over the platform: elapsed seconds and the last update's delta.
class FrameClock
{
public:
    explicit FrameClock(FrameTimerPlatform& platform);
    void update();
    void reset(double seconds);
    // Takes seconds off the elapsed time (a stall that is not counted).
    void drop(double seconds);
    double delta() const { return m_delta; }
    double elapsed() const { return m_elapsed; }

private:
    FrameTimerPlatform* m_platform;
    uint64_t m_last = 0;
    int64_t m_accumulatedNs = 0;
    double m_delta = 0.0;
    double m_elapsed = 0.0;
};

struct IdleCallback
{
    void* object = nullptr;
    void (*function)(void* object) = nullptr;
};

class FrameTimer
{
public:
    enum Mode : int32_t
    {
        Mode_Fixed = 0,
        Mode_Limiter = 1,
        Mode_Fixed2 = 2,
        Mode_Measured = 3,
        Mode_Variable = 4,
    };

    // messages receives the timing reports (null: the current manager at report time).
    FrameTimer(const GameTimeSettings& settings, uint32_t ticksPerSecond, int32_t mode,
               FrameTimerPlatform& platform = systemFrameTimerPlatform(),
               MessageManager* messages = nullptr);

    void start(uint32_t firstTick);
    void setMode(int32_t mode);
    void setTimeScale(float scale);
    void tick(IdleCallback idle = {});
    void close() {}

    double getFrameDelta() const { return m_frameDelta; }
    double getUnscaledFrameDelta() const { return m_unscaledDelta; }
    uint32_t getTicksAdvanced() const { return m_ticks - m_prevTicks; }
    uint32_t getTicks() const { return m_ticks; }
    double getMeasuredFrameTime() const { return m_measuredFrameTime; }
    double getSmoothedFrameTime() const { return m_frameSmoother.average() * m_timeScale; }
    uint32_t getTicksPerSecond() const { return m_ticksPerSecond; }
    uint32_t getTimerPeriodMs() const { return m_timerPeriodMs; }
    int32_t getMode() const { return m_mode; }
    double getTimeSinceTick() const { return m_timeSinceTick; }
    double getElapsed() const { return m_clock.elapsed(); }
    double getTickTimeStamp() const { return m_tickTimeStamp; }
    const FrameTimeSmoother<30>& frameSmoother() const { return m_frameSmoother; }

private:
    double nominalFrame() const;
    double measureFrame(FrameClock& clock);
    uint32_t ticksAt(double rate) const;
    bool hasNewTick() const { return ticksAt(m_ticksPerSecond) != m_ticks; }
    uint32_t waitForFrame(double target, FrameClock& clock, IdleCallback idle);
    void stepFixed(double target, IdleCallback idle);
    void tickLimiter();
    void tickVariable(IdleCallback idle);
    void sendReport();

    FrameTimerPlatform* m_platform;
    MessageManager* m_messages;
    FrameClock m_clock;
    int32_t m_mode;
    const GameTimeSettings* m_settings;
    uint32_t m_ticksPerSecond;
    uint32_t m_ticks = 0;
    uint32_t m_prevTicks = 0;
    uint32_t m_frameCount = 0;
    uint32_t m_slowFrameCount = 0;
    uint32_t m_timerPeriodMs = 9999;
    double m_frameDelta = 0.0;
    double m_unscaledDelta = 0.0;
    double m_tickTimeStamp = 0.0;
    double m_timeScale = 1.0;
    double m_nextFrameTime = 0.0;
    double m_frameStart = 0.0;
    double m_sleepTime = 0.0;
    double m_droppedTime = 0.0;
    double m_longestFrame = 0.0;
    double m_nextReportTime = 10.0;
    double m_measuredFrameTime = 0.0;
    double m_timeSinceTick = 0.0;
    double m_tickBase = 0.0;
    double m_timeBase = 0.0;
    bool m_waitedMore = false;
    FrameTimeSmoother<30> m_frameSmoother;
    FrameTimeSmoother<8> m_noTickSmoother;
    FrameTimeSmoother<8> m_tickSmoother;
};

} // namespace km
