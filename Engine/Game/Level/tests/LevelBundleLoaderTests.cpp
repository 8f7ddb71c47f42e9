#include "FakeBundleService.h"

#include "Engine/Game/Level/BundleManager.h"
#include "Engine/Game/Level/LevelBundleLoader.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace km
{
namespace
{

using test::FakeBundleService;
using test::RecordingListener;
using Events = std::vector<std::string>;

struct LevelBundleLoaderTest : ::testing::Test
{
    FakeBundleService service;
    BundleManager manager{&service, nullptr};
    LevelBundleLoader loader{&manager, 5, nullptr};

    // Finishes every outstanding load, so that no throttled listener outlives its test.
    void drain()
    {
        for (int round = 0; round < 1000 && manager.hasPendingLoads(); ++round)
        {
            service.finishAll();
            manager.update();
        }
        ASSERT_FALSE(manager.hasPendingLoads());
    }
};

TEST_F(LevelBundleLoaderTest, SixthWaitsAndStartsWhenOneFinishes)
{
    RecordingListener listeners[6];
    for (int i = 0; i < 6; ++i)
        loader.load(("sub" + std::to_string(i)).c_str(), 2, false, 0, &listeners[i], -1, -1);
    EXPECT_EQ(service.loads.size(), 5u);
    EXPECT_EQ(loader.runningCount(), 5);
    EXPECT_EQ(loader.queuedCount(), 1u);
    EXPECT_TRUE(loader.isKnown(loader.bundleId("sub5", 2)));
    EXPECT_TRUE(loader.isLoading(loader.bundleId("sub5", 2)));
    EXPECT_FALSE(manager.isKnown(manager.bundleId("sub5", 2)));

    service.done.insert(1); // the first load only
    manager.update();
    EXPECT_EQ(service.loads.size(), 6u);
    EXPECT_EQ(service.loads.back(), "sub5");
    EXPECT_EQ(loader.runningCount(), 5);
    EXPECT_EQ(loader.queuedCount(), 0u);
    // Throttled loads never see onRequested.
    EXPECT_EQ(listeners[0].events, (Events{"finished sub0 96"}));
    EXPECT_TRUE(listeners[5].events.empty());

    service.finishAll();
    manager.update();
    EXPECT_EQ(listeners[5].events, (Events{"finished sub5 101"}));
    EXPECT_EQ(loader.runningCount(), 0);
    drain();
}

TEST_F(LevelBundleLoaderTest, OtherKindsAndKnownIdsPassStraightThrough)
{
    for (int i = 0; i < 5; ++i)
        loader.load(("sub" + std::to_string(i)).c_str(), 2, false, 0, nullptr, -1, -1);
    RecordingListener listener;
    loader.load("level", 1, false, 0, &listener, -1, -1);
    loader.load("other", 0, false, 0, nullptr, -1, -1);
    EXPECT_EQ(service.loads.size(), 7u);
    EXPECT_EQ(listener.events, (Events{"requested level 5"}));
    loader.load("sub0", 2, false, 0, nullptr, -1, -1);
    EXPECT_EQ(loader.queuedCount(), 0u);
    EXPECT_EQ(manager.refCount(manager.bundleId("sub0", 2)), 2);
    drain();
}

TEST_F(LevelBundleLoaderTest, QueueOrdersByPriorityStableOnTies)
{
    LevelBundleLoader one{&manager, 1, nullptr};
    one.load("first", 2, false, 0, nullptr, -1, -1);
    const struct
    {
        const char* name;
        int32_t priority;
    } arrivals[] = {{"p3", 3}, {"p1a", 1}, {"p2", 2}, {"p1b", 1}};
    for (auto& a : arrivals)
        one.load(a.name, 2, false, a.priority, nullptr, -1, -1);
    for (int i = 0; i < 4; ++i)
    {
        service.finishAll();
        manager.update();
    }
    EXPECT_EQ(service.loads, (std::vector<std::string>{"first", "p1a", "p1b", "p2", "p3"}));
    drain();
}

TEST_F(LevelBundleLoaderTest, ReleasingQueuedLoadCancelsWithoutManager)
{
    LevelBundleLoader one{&manager, 1, nullptr};
    one.load("first", 2, false, 0, nullptr, -1, -1);
    RecordingListener own, releaser;
    uint32_t id = one.load("waiting", 2, false, 0, &own, -1, -1);
    one.release(id, &releaser);
    EXPECT_EQ(own.events, (Events{"cancelled waiting 2"}));
    EXPECT_EQ(releaser.events, (Events{"finished waiting 216"}));
    EXPECT_FALSE(one.isKnown(id));
    service.finishAll();
    manager.update();
    EXPECT_EQ(service.loads, (std::vector<std::string>{"first"}));
    EXPECT_EQ(one.runningCount(), 0);
    drain();
}

TEST_F(LevelBundleLoaderTest, ReprioritizeMovesQueuedLoad)
{
    LevelBundleLoader one{&manager, 1, nullptr};
    one.load("first", 2, false, 0, nullptr, -1, -1);
    one.load("a", 2, false, 1, nullptr, -1, -1);
    uint32_t b = one.load("b", 2, false, 2, nullptr, -1, -1);
    one.reprioritize(b, 0);
    for (int i = 0; i < 3; ++i)
    {
        service.finishAll();
        manager.update();
    }
    EXPECT_EQ(service.loads, (std::vector<std::string>{"first", "b", "a"}));
    drain();
}

// Loads from many threads never exceed the limit and none is stranded in the queue.
TEST_F(LevelBundleLoaderTest, ConcurrentLoadsKeepTheLimit)
{
    LevelBundleLoader two{&manager, 2, nullptr};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&two, t]
            {
                for (int i = 0; i < 25; ++i)
                    two.load(("t" + std::to_string(t) + "_" + std::to_string(i)).c_str(), 2, false,
                             i, nullptr, -1, -1);
            });
    for (auto& th : threads)
        th.join();
    EXPECT_LE(two.runningCount(), 2);
    for (int round = 0; round < 200 && (two.queuedCount() > 0 || two.runningCount() > 0); ++round)
    {
        EXPECT_LE(two.runningCount(), 2);
        service.finishAll();
        manager.update();
    }
    EXPECT_EQ(two.queuedCount(), 0u);
    EXPECT_EQ(two.runningCount(), 0);
    EXPECT_EQ(service.loads.size(), 100u);
    drain();
}

// A reprioritize on one thread while loads finish on another must not deadlock.
TEST_F(LevelBundleLoaderTest, ReprioritizeAgainstFinishingLoadsDoesNotDeadlock)
{
    LevelBundleLoader one{&manager, 1, nullptr};
    std::vector<uint32_t> ids;
    for (int i = 0; i < 60; ++i)
        ids.push_back(one.load(("q" + std::to_string(i)).c_str(), 2, false, i, nullptr, -1, -1));
    std::thread finisher(
        [&]
        {
            for (int i = 0; i < 200; ++i)
            {
                service.finishAll();
                manager.update();
            }
        });
    for (int round = 0; round < 20; ++round)
        for (uint32_t id : ids)
            one.reprioritize(id, round % 3);
    finisher.join();
    while (one.queuedCount() > 0 || one.runningCount() > 0)
    {
        service.finishAll();
        manager.update();
    }
    EXPECT_EQ(service.loads.size(), 60u);
    drain();
}

} // namespace
} // namespace km
