// Listeners added from other threads while reports run, and events from several threads.
#include "TelemetryTestTypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using namespace km;

TEST(TelemetryConcurrency, ListenersAddedFromOtherThreadsWhileReporting)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 64;
    constexpr int kReports = 200;

    TelemetryManager manager;
    std::vector<std::unique_ptr<RecordingListener>> listeners;
    for (int i = 0; i < kThreads * kPerThread; ++i)
        listeners.push_back(std::make_unique<RecordingListener>());

    std::atomic<bool> go{false};
    std::vector<std::thread> adders;
    for (int t = 0; t < kThreads; ++t)
        adders.emplace_back(
            [&, t]
            {
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < kPerThread; ++i)
                    manager.addListener(listeners[size_t(t * kPerThread + i)].get());
            });
    std::thread reporter(
        [&]
        {
            LapTransaction lap;
            go.store(true);
            for (int r = 0; r < kReports; ++r)
                manager.report(lap);
        });
    for (std::thread& t : adders)
        t.join();
    reporter.join();

    EXPECT_EQ(manager.listenerCount(), uint32_t(kThreads * kPerThread));
    for (const auto& listener : listeners)
    {
        const std::vector<std::string> texts = listener->texts();
        EXPECT_LE(texts.size(), size_t(kReports));
        for (const std::string& text : texts)
            EXPECT_EQ(text, TelemetryManager::kNoSerializerText);
    }
    // Every listener hears a report made after all were added.
    LapTransaction lap;
    manager.report(lap);
    for (const auto& listener : listeners)
        EXPECT_GE(listener->texts().size(), 1u);
}

TEST(TelemetryConcurrency, EventsFromSeveralThreadsWhileTheSinkChanges)
{
    TelemetryManager manager;
    RecordingSink first(1);
    RecordingSink second(2);
    manager.setEventSink(&first);

    constexpr int kThreads = 4;
    constexpr int kEvents = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < kEvents; ++i)
                {
                    const uint8_t handle = manager.beginEvent(
                        makeFourCC("GAME"), makeFourCC("SESS"), makeFourCC("STRT"));
                    manager.addInt(handle, makeFourCC("mtch"), i);
                    manager.sendEvent(handle);
                }
            });
    std::thread swapper(
        [&]
        {
            for (int i = 0; i < 100; ++i)
                manager.setEventSink(i % 3 == 0 ? nullptr : (i % 3 == 1 ? &second : &first));
        });
    for (std::thread& t : threads)
        t.join();
    swapper.join();

    const size_t total = first.calls().size() + second.calls().size();
    EXPECT_LE(total, size_t(kThreads * kEvents * 3));
    // A handle reaches whichever sink is installed at that call, unchanged: 1, 2 or 255.
    for (RecordingSink* sink : {&first, &second})
        for (const std::string& call : sink->calls())
        {
            if (call.rfind("begin ", 0) == 0)
                continue;
            const size_t space = call.find(' ');
            const int handle = std::atoi(call.c_str() + space + 1);
            EXPECT_TRUE(handle == 1 || handle == 2 || handle == 255) << call;
        }
}

TEST(TelemetryConcurrency, TheSingleManagerIsOneFromEveryThread)
{
    std::vector<TelemetryManager*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = telemetryManager(); });
    for (std::thread& t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    for (TelemetryManager* manager : seen)
        EXPECT_EQ(manager, seen[0]);
}

TEST(TelemetryConcurrency, ReportsFromSeveralThreads)
{
    TelemetryManager manager;
    RecordingListener listener;
    manager.addListener(&listener);
    constexpr int kThreads = 4;
    constexpr int kReports = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&]
            {
                LapTransaction lap;
                for (int i = 0; i < kReports; ++i)
                {
                    manager.report(lap);
                    EXPECT_STREQ(lap.m_typeName.c_str(), "LapTransaction");
                }
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(listener.texts().size(), size_t(kThreads * kReports));
}
