// The sliding window, the block, the two variants and the window's inline and heap entries,
// on a fake clock.
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Game/Gameplay/ChatAntiSpamFilter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace km;

namespace
{
struct FakeClock : ElapsedClock
{
    double updateSeconds() override { return now; }
    double now = 0.0;
};

struct CountingAllocator final : Allocator
{
    CountingAllocator() : Allocator(0) {}
    void* allocRaw(uint32_t size, uint32_t) override
    {
        ++allocations;
        ++live;
        return std::malloc(size);
    }
    void freeRaw(void* block, uint32_t) override
    {
        --live;
        std::free(block);
    }
    int allocations = 0;
    int live = 0;
};

struct HookCounting : ChatAntiSpamFilter
{
    using ChatAntiSpamFilter::ChatAntiSpamFilter;
    void onBlocked() override { ++blocked; }
    void onStillBlocked() override { ++stillBlocked; }
    int blocked = 0;
    int stillBlocked = 0;
};
} // namespace

TEST(ChatAntiSpamFilter, DefaultsBlockTheSeventhMessage)
{
    const AntiSpamConfig config;
    FakeClock clock;
    HookCounting filter(&config, nullptr, &clock);
    for (int i = 0; i < 6; ++i)
    {
        clock.now = 1.0 + i * 0.5;
        EXPECT_TRUE(filter.allowMessage()) << i;
    }
    clock.now = 4.0;
    EXPECT_FALSE(filter.allowMessage());
    EXPECT_EQ(filter.blocked, 1);
    EXPECT_EQ(filter.blockedUntil(), 34.0f);
    EXPECT_FLOAT_EQ(filter.remainingBlockSeconds(), 30.0f);

    // Refused and uncounted during the block, also exactly at its end.
    const uint32_t counted = filter.windowCount();
    for (double t : {5.0, 20.0, 34.0})
    {
        clock.now = t;
        EXPECT_FALSE(filter.allowMessage()) << t;
    }
    EXPECT_EQ(filter.stillBlocked, 3);
    EXPECT_EQ(filter.windowCount(), counted);
    EXPECT_FLOAT_EQ(filter.remainingBlockSeconds(), 0.0f);
    clock.now = 34.5;
    EXPECT_TRUE(filter.allowMessage());
}

TEST(ChatAntiSpamFilter, WindowEdgeAndFirstMessage)
{
    AntiSpamConfig config;
    config.DetectionInterval = 2.0f;
    config.DetectionIntervalMaxMessageCount = 2;
    FakeClock clock;
    clock.now = 0.0; // the first message passes whatever the clock says
    HookCounting filter(&config, nullptr, &clock);
    EXPECT_TRUE(filter.allowMessage());
    clock.now = 1.0;
    EXPECT_TRUE(filter.allowMessage());
    // At 2.0 the entry from 0.0 is exactly DetectionInterval old and stays: three in the window.
    clock.now = 2.0;
    EXPECT_FALSE(filter.allowMessage());
    EXPECT_EQ(filter.windowCount(), 3u);
}

TEST(ChatAntiSpamFilter, RefusedMessageStaysInTheWindow)
{
    AntiSpamConfig config;
    config.DetectionInterval = 10.0f;
    config.DetectionIntervalMaxMessageCount = 2;
    config.SecondsBlocked = 1;
    FakeClock clock;
    HookCounting filter(&config, nullptr, &clock);
    for (double t : {0.0, 0.1})
    {
        clock.now = t;
        EXPECT_TRUE(filter.allowMessage());
    }
    clock.now = 0.2;
    EXPECT_FALSE(filter.allowMessage()); // blocked until 1.2
    clock.now = 1.5;                     // block over, but 3 entries still in the window
    EXPECT_FALSE(filter.allowMessage());
    EXPECT_EQ(filter.blocked, 2);
}

TEST(ChatAntiSpamFilter, EleventhEntryComesFromTheHeap)
{
    AntiSpamConfig config;
    config.DetectionInterval = 5.0f;
    config.DetectionIntervalMaxMessageCount = 100;
    CountingAllocator heap;
    FakeClock clock;
    {
        ChatAntiSpamFilter filter(&config, &heap, &clock);
        for (int i = 0; i < 10; ++i)
        {
            clock.now = i * 0.1;
            ASSERT_TRUE(filter.allowMessage());
        }
        EXPECT_EQ(heap.allocations, 0);
        clock.now = 1.0;
        ASSERT_TRUE(filter.allowMessage());
        EXPECT_EQ(heap.allocations, 1);
        EXPECT_EQ(heap.live, 1);
        // Everything but the newest leaves the window; the heap entry stays (it is the newest),
        // then leaves too and is freed.
        clock.now = 5.95;
        ASSERT_TRUE(filter.allowMessage());
        EXPECT_EQ(filter.windowCount(), 2u);
        clock.now = 6.5;
        ASSERT_TRUE(filter.allowMessage());
        EXPECT_EQ(heap.live, 0);
        for (int i = 0; i < 12; ++i)
        {
            clock.now = 7.0 + i * 0.01;
            ASSERT_TRUE(filter.allowMessage());
        }
        EXPECT_GT(heap.live, 0);
    }
    EXPECT_EQ(heap.live, 0); // the destructor frees what the window still holds
}

TEST(ChatAntiSpamFilter, ServerVariantLowersTheLimits)
{
    const AntiSpamConfig config;
    FakeClock clock;
    ServerChatAntiSpamFilter filter(&config, nullptr, &clock);
    for (int i = 0; i < 7; ++i)
    {
        clock.now = 1.0 + i * 0.1;
        EXPECT_TRUE(filter.allowMessage()) << i;
    }
    clock.now = 2.0;
    EXPECT_FALSE(filter.allowMessage());
    EXPECT_FLOAT_EQ(filter.remainingBlockSeconds(), 27.0f);

    AntiSpamConfig tolerant;
    tolerant.ServerSideSecondsBlockedTolerance = 100;
    tolerant.ServerSideMessageCountTolerance = 100;
    ServerChatAntiSpamFilter saturating(&tolerant, nullptr, &clock);
    EXPECT_EQ(saturating.blockSeconds(), 0u);
    EXPECT_TRUE(saturating.isWithinLimit(50));
}

namespace
{
struct HudListener : MessageListener
{
    void onMessage(const Message& message) override
    {
        texts.push_back(static_cast<const UIHudWarningMessage&>(message).m_text.c_str());
    }
    std::vector<std::string> texts;
};
} // namespace

TEST(ChatAntiSpamFilter, ClientVariantPostsHudWarnings)
{
    MessageManager::createDefault();
    MessageManager* manager = currentMessageManager();
    ASSERT_NE(manager, nullptr);
    HudListener hud;
    manager->registerListener(fieldNameHash("UI"), &hud);

    AntiSpamConfig config;
    config.DetectionIntervalMaxMessageCount = 1;
    FakeClock clock;
    ClientChatAntiSpamFilter filter(&config, nullptr, &clock);
    clock.now = 1.0;
    EXPECT_TRUE(filter.allowMessage());
    clock.now = 1.5;
    EXPECT_FALSE(filter.allowMessage());
    clock.now = 4.25;
    EXPECT_FALSE(filter.allowMessage());
    manager->dispatchQueued(0.0);
    manager->dispatchQueued(0.0);
    ASSERT_EQ(hud.texts.size(), 2u);
    EXPECT_EQ(hud.texts[0], "You are spamming too much! Blocked for 30.0 seconds!");
    EXPECT_EQ(hud.texts[1], "You are still blocked for spamming, 27.2 seconds remain until you "
                            "will be permitted to chat.");

    String text;
    filter.formatWarning("no marker here", text);
    EXPECT_STREQ(text.c_str(), "no marker here");
    filter.formatWarning("#SEC# and #SEC#", text);
    EXPECT_STREQ(text.c_str(), "27.2 and #SEC#");
    manager->unregisterListener(fieldNameHash("UI"), &hud);
}
