#include "Engine/Game/Time/FrameTimer.h"

#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Core/Settings/Runtime/Environment.h"
#include "External/Qv/Jobs/JobScheduler.h"
#include "Platform/System/System.h"
#include "Platform/Window/Window.h"

#include <algorithm>
#include <cmath>

namespace km
{

KM_REFLECTION_MODULE(GameTime)

KM_CLASS(GameTimeSettings, DataContainer, GameTime,
         KM_FIELD(JoinJobsTimeLimit, "JoinJobsTimeLimit") KM_FIELD(YieldTimeLimit, "YieldTimeLimit")
             KM_FIELD(YieldTime, "YieldTime")
                 KM_FIELD(MaxInactiveVariableFps, "MaxInactiveVariableFps")
                     KM_FIELD(MaxSimFps, "MaxSimFps") KM_FIELD(MaxVariableFps, "MaxVariableFps")
                         KM_FIELD(ClampTicks, "ClampTicks") KM_FIELD(TimeScale, "TimeScale")
                             KM_FIELD(UseWaitableTimers, "UseWaitableTimers")
                                 KM_FIELD(VSyncSubtractTime, "VSyncSubtractTime")
                                     KM_FIELD(ForceDeltaTime, "ForceDeltaTime")
                                         KM_FIELD(ForceDeltaTickCount, "ForceDeltaTickCount")
                                             KM_FIELD(ForceUseSleepTimer, "ForceUseSleepTimer")
                                                 KM_FIELD(ForceSinglePlayerFixedTick,
                                                          "ForceSinglePlayerFixedTick")
                                                     KM_FIELD(ForceMultiplayerOneTickMin,
                                                              "ForceMultiplayerOneTickMin")
                                                         KM_FIELD(VariableSimTickTimeEnable,
                                                                  "VariableSimTickTimeEnable"))

// A message is a reflected root of its own; the report pointer is not a reflected field.
KM_CLASS(CoreGameTimerMessage, CoreGameTimerMessage, GameTime)

CoreGameTimerMessage::CoreGameTimerMessage()
    : Message(fieldNameHash("Core"), fieldNameHash("CoreGameTimerMessage"))
{
}

namespace
{
class SystemFrameTimerPlatform final : public FrameTimerPlatform
{
public:
    uint64_t nowNanoseconds() override { return Platform::clock().nowNanoseconds(); }
    void sleepMilliseconds(uint32_t ms) override { Platform::sleep(ms, false); }
    void waitOnTimer(int64_t hundredNs) override
    {
        if (hundredNs <= 0)
            return;
        uint64_t deadline = Platform::monotonicNanoseconds() + uint64_t(hundredNs) * 100ull;
        Platform::Handle self = Platform::currentThreadHandle();
        int32_t previous = Platform::getThreadPriority(self);
        // Best effort: an unprivileged process may not raise its priority.
        Platform::setThreadPriority(self, Platform::ThreadPriority_TimeCritical);
        Platform::sleepUntilMonotonic(deadline);
        Platform::setThreadPriority(self, previous);
    }
    bool runPendingJob() override
    {
        Qv::Jobs::JobScheduler* scheduler = g_jobScheduler;
        return scheduler && scheduler->RunOneJob(1);
    }
    bool queryTimerPeriod(uint32_t& ms) override { return Platform::timerPeriodMilliseconds(ms); }
    bool isMainWindowActive() override
    {
        auto window = static_cast<Platform::HWND>(getMainWindow());
        return window && !Platform::isIconic(window) && Platform::isWindowVisible(window);
    }
};
} // namespace

FrameTimerPlatform& systemFrameTimerPlatform()
{
    static SystemFrameTimerPlatform s_platform;
    return s_platform;
}

template <uint32_t N> void FrameTimeSmoother<N>::init(double ticksPerSecond)
{
    double sample = 1.0 / ticksPerSecond;
    for (double& s : m_samples)
        s = sample;
    m_average = sample;
    m_sum = double(N) / ticksPerSecond;
    m_weight = N == 30 ? 1.0 / 30.0 : 0.125;
    m_smoothedTotal = m_rawTotal = 0.0;
    m_index = 0;
}

template <uint32_t N> void FrameTimeSmoother<N>::add(double x)
{
    m_rawTotal += x;
    m_sum += x - m_samples[m_index];
    m_samples[m_index] = x;
    m_average = m_sum * m_weight;
    m_smoothedTotal += m_average;
    m_index = m_index + 1 == N ? 0 : m_index + 1;
    double drift = m_rawTotal - m_smoothedTotal;
    if (drift < -0.005)
    {
        double c = drift < -0.05 ? 0.005 : 0.0005;
        m_average += c;
        m_smoothedTotal -= c;
    }
    else if (drift > 0.005)
    {
        double c = drift > 0.05 ? 0.005 : 0.0005;
        m_average -= c;
        m_smoothedTotal += c;
    }
}

template class FrameTimeSmoother<30>;
template class FrameTimeSmoother<8>;

FrameClock::FrameClock(FrameTimerPlatform& platform) : m_platform(&platform)
{
    reset(0.0);
}

void FrameClock::update()
{
    uint64_t now = m_platform->nowNanoseconds();
    int64_t delta = int64_t(now - m_last);
    m_last = now;
    m_accumulatedNs += delta;
    m_delta = double(delta) * 1e-9;
    m_elapsed = double(m_accumulatedNs) * 1e-9;
}

void FrameClock::reset(double seconds)
{
    m_last = m_platform->nowNanoseconds();
    m_accumulatedNs = int64_t(std::llround(seconds * 1e9));
    update();
}

void FrameClock::drop(double seconds)
{
    m_accumulatedNs -= int64_t(std::llround(seconds * 1e9));
    m_elapsed = double(m_accumulatedNs) * 1e-9;
}

FrameTimer::FrameTimer(const GameTimeSettings& settings, uint32_t ticksPerSecond, int32_t mode,
                       FrameTimerPlatform& platform, MessageManager* messages)
    : m_platform(&platform), m_messages(messages), m_clock(platform), m_mode(mode),
      m_settings(&settings), m_ticksPerSecond(ticksPerSecond)
{
    m_frameSmoother.init(double(ticksPerSecond));
    m_noTickSmoother.init(4.0 * ticksPerSecond);
    m_tickSmoother.init(4.0 * ticksPerSecond);
    uint32_t period = 0;
    m_timerPeriodMs = platform.queryTimerPeriod(period) ? period : 9999;
    start(0);
}

void FrameTimer::start(uint32_t firstTick)
{
    double k = m_frameStart - m_nextReportTime;
    m_frameSmoother.init(double(m_ticksPerSecond));
    m_clock.reset(0.0);
    m_timeBase = 0.0;
    m_ticks = m_prevTicks = firstTick;
    m_tickBase = double(firstTick);
    m_frameDelta = 1.0 / double(m_ticksPerSecond);
    m_frameStart = m_nextFrameTime = m_clock.elapsed();
    m_sleepTime = m_measuredFrameTime = 0.0;
    m_nextReportTime = m_clock.elapsed() + k;
}

void FrameTimer::setMode(int32_t mode)
{
    if (mode == m_mode)
        return;
    double k = m_frameStart - m_nextReportTime;
    m_mode = mode;
    m_frameStart = m_nextFrameTime = m_clock.elapsed();
    m_sleepTime = m_droppedTime = 0.0;
    m_waitedMore = false;
    m_nextReportTime = m_clock.elapsed() + k;
}

void FrameTimer::setTimeScale(float scale)
{
    if (double(scale) == m_timeScale)
        return;
    double rate = (m_settings->MaxSimFps != 0.0f && m_mode != Mode_Variable)
                      ? double(m_settings->MaxSimFps)
                      : double(m_ticksPerSecond);
    double elapsed = m_clock.elapsed();
    m_tickBase += (elapsed - m_timeBase) * m_timeScale * rate;
    m_timeBase = elapsed;
    m_timeScale = scale;
}

double FrameTimer::nominalFrame() const
{
    if (m_settings->MaxSimFps > 1e-6f)
        return 1.0 / double(m_settings->MaxSimFps);
    return 1.0 / double(m_ticksPerSecond);
}

double FrameTimer::measureFrame(FrameClock& clock)
{
    clock.update();
    double d = clock.delta();
    if (d < 1.0)
        return d;
    // The stall is left out of the elapsed time as well, so the ticks move by one frame too.
    double nominal = nominalFrame();
    clock.drop(d - nominal);
    clock.update();
    return nominal;
}

uint32_t FrameTimer::ticksAt(double rate) const
{
    double value = m_tickBase + (m_clock.elapsed() - m_timeBase) * m_timeScale * rate;
    return static_cast<uint32_t>(static_cast<int64_t>(value));
}

uint32_t FrameTimer::waitForFrame(double target, FrameClock& clock, IdleCallback idle)
{
    const GameTimeSettings& s = *m_settings;
    if (s.UseWaitableTimers)
    {
        double d = measureFrame(clock);
        m_measuredFrameTime = d;
        m_frameDelta += d;
        while (target - m_frameDelta > s.JoinJobsTimeLimit / 1000.0 && m_platform->runPendingJob())
            m_frameDelta += measureFrame(clock);
        int64_t due = static_cast<int64_t>((target - m_frameDelta - 0.0005) * 1e7);
        if (due > 0)
            m_platform->waitOnTimer(due);
        while (m_frameDelta < target)
            m_frameDelta += measureFrame(clock);
        return 1;
    }
    uint32_t iterations = 0;
    while (m_frameDelta < target)
    {
        double d = measureFrame(clock);
        if (iterations == 0)
            m_measuredFrameTime = d;
        m_frameDelta += d;
        ++iterations;
        double remaining = (target - m_frameDelta) * 1000.0;
        if (remaining > s.JoinJobsTimeLimit)
        {
            if (idle.function)
                idle.function(idle.object);
            if (!m_platform->runPendingJob())
            {
                double limit = std::max(double(s.YieldTimeLimit), 2.0 * m_timerPeriodMs);
                if (remaining > limit)
                {
                    double wanted = std::ceil(remaining - limit);
                    double cap =
                        double(std::max(uint32_t(std::max(s.YieldTime, 0)), m_timerPeriodMs));
                    m_platform->sleepMilliseconds(uint32_t(std::min(wanted, cap)));
                }
            }
        }
    }
    return iterations;
}

void FrameTimer::stepFixed(double target, IdleCallback idle)
{
    m_waitedMore = waitForFrame(target, m_clock, idle) > 1;
}

void FrameTimer::sendReport()
{
    GameTimerReport report;
    report.time = m_frameStart;
    report.sleepTime = m_sleepTime;
    report.droppedTime = m_droppedTime;
    report.longestFrame = m_longestFrame;
    report.frameCount = m_frameCount;
    report.slowFrameCount = m_slowFrameCount;
    CoreGameTimerMessage message;
    message.m_report = &report;
    if (MessageManager* messages = m_messages ? m_messages : currentMessageManager())
        messages->dispatchMessage(message);
}

void FrameTimer::tickLimiter()
{
    const GameTimeSettings& s = *m_settings;
    double frame = 1.0 / double(s.MaxSimFps);
    m_measuredFrameTime = measureFrame(m_clock);
    double now = m_clock.elapsed();
    double last = now - m_frameStart;
    m_nextFrameTime += frame;
    m_frameStart = now;
    double wait = m_nextFrameTime - now;
    if (wait > 0.01)
    {
        do
        {
            if (s.UseWaitableTimers)
                m_platform->waitOnTimer(static_cast<int64_t>(wait * 1e7));
            else
                m_platform->sleepMilliseconds(static_cast<uint32_t>(wait * 1000.0));
            m_clock.update();
            wait -= m_clock.elapsed() - m_frameStart;
        } while (wait > 0.005);
        m_sleepTime += m_clock.elapsed() - m_frameStart;
    }
    else if (wait < -2.0)
    {
        m_droppedTime += now - m_nextFrameTime;
        m_nextFrameTime = now;
    }
    ++m_frameCount;
    if (last >= 2.0 * frame)
        ++m_slowFrameCount;
    m_longestFrame = std::max(m_longestFrame, last);
    m_frameDelta = frame;
    if (m_frameStart + frame / 2.0 > m_nextReportTime)
    {
        sendReport();
        m_nextReportTime = m_frameStart + 10.0;
        m_sleepTime = m_droppedTime = m_longestFrame = 0.0;
        m_frameCount = m_slowFrameCount = 0;
    }
}

void FrameTimer::tickVariable(IdleCallback idle)
{
    const GameTimeSettings& s = *m_settings;
    double frame = 1.0 / double(m_ticksPerSecond);
    bool ticked = m_prevTicks != m_ticks;
    double d = measureFrame(m_clock);
    m_frameDelta = d;
    if (!ticked || m_noTickSmoother.average() > d)
        m_noTickSmoother.add(std::min(d, frame));
    if (ticked)
        m_tickSmoother.add(std::min(m_frameDelta, frame));
    double cap = s.MaxVariableFps < 1.0f ? -1.0 : double(s.MaxVariableFps);
    if (!m_platform->isMainWindowActive() && s.MaxInactiveVariableFps > 0.0f)
        cap = double(s.MaxInactiveVariableFps);
    if (!hasNewTick())
    {
        stepFixed(std::max(1.0 / cap, m_tickSmoother.average()), idle);
        if (!hasNewTick())
        {
            FrameClock fresh(*m_platform);
            double kept = m_frameDelta;
            m_frameDelta = 0.0;
            waitForFrame(m_tickSmoother.average() - m_noTickSmoother.average(), fresh, idle);
            m_frameDelta = kept;
        }
    }
    else
    {
        stepFixed(cap > 0.0 ? 1.0 / cap : m_tickSmoother.average() - 0.001, idle);
    }
    m_measuredFrameTime = d;
}

void FrameTimer::tick(IdleCallback idle)
{
    const GameTimeSettings& s = *m_settings;
    double rate = double(m_ticksPerSecond);
    if (s.MaxSimFps == 0.0f)
        m_frameDelta = m_measuredFrameTime = measureFrame(m_clock);
    else
    {
        double frame = 1.0 / double(s.MaxSimFps);
        rate = double(s.MaxSimFps);
        m_frameDelta = 0.0;
        switch (m_mode)
        {
        case Mode_Fixed:
        case Mode_Fixed2:
            stepFixed(frame, idle);
            break;
        case Mode_Measured:
            m_frameDelta = m_measuredFrameTime = measureFrame(m_clock);
            break;
        case Mode_Limiter:
            tickLimiter();
            break;
        case Mode_Variable:
            rate = double(m_ticksPerSecond);
            tickVariable(idle);
            break;
        default:
            break;
        }
    }

    m_unscaledDelta = m_frameDelta;
    m_tickTimeStamp = double(m_platform->nowNanoseconds()) * 1e-9;
    m_prevTicks = m_ticks;
    if (m_timeScale > 0.0)
    {
        if (m_mode == Mode_Limiter && m_timeScale == 1.0)
            m_ticks = m_ticks + 1;
        else
            m_ticks = ticksAt(rate);
        uint32_t clamp = uint32_t(std::max(s.ClampTicks, 0));
        if (m_ticks > m_prevTicks + clamp)
        {
            m_prevTicks = m_ticks - clamp;
            m_frameDelta = double(clamp) / double(m_ticksPerSecond);
        }
    }
    m_frameSmoother.add(m_frameDelta);
    m_frameDelta *= m_timeScale;
    if (m_ticks < m_prevTicks)
        m_prevTicks = m_ticks;
    else if (m_ticks != m_prevTicks)
        m_timeSinceTick = 0.0;
    m_timeSinceTick += m_unscaledDelta;
}

} // namespace km
