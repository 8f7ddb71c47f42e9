// Listener registration, synchronous dispatch and the timed queue's delivery.
#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Core/Reflection/Messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace km;

namespace
{

const uint32_t kCatA = fieldNameHash("Core");
const uint32_t kCatB = fieldNameHash("Level");

class TestMessage final : public Message
{
public:
    TestMessage(uint32_t category, int id) : Message(category, 0), id(id) { ++s_live; }
    ~TestMessage() override { --s_live; }
    const TypeInfo* getType() const override { return nullptr; }
    int id;
    static int s_live;
};
int TestMessage::s_live = 0;

struct Log
{
    std::vector<std::pair<int, int>> calls; // (listener tag, message id)
};

class Recorder : public MessageListener
{
public:
    Recorder(int tag, Log* log, uint16_t priority = 0) : tag(tag), log(log), priority(priority) {}
    void onMessage(const Message& message) override
    {
        if (log)
            log->calls.emplace_back(tag, static_cast<const TestMessage&>(message).id);
        if (hook)
            hook(message);
    }
    uint16_t getMessagePriority() const override { return priority; }
    int tag;
    Log* log;
    uint16_t priority;
    std::function<void(const Message&)> hook;
};

std::vector<int> tags(const Log& log)
{
    std::vector<int> out;
    for (auto& c : log.calls)
        out.push_back(c.first);
    return out;
}

} // namespace

TEST(MessageDispatch, RegistrationAnswers)
{
    auto manager = std::make_unique<MessageManager>();
    Log log;
    Recorder a(1, &log);
    EXPECT_TRUE(manager->registerListener(kCatA, &a));
    EXPECT_FALSE(manager->registerListener(kCatA, &a)); // pending already
    // Unregistering a pending registration cancels it; a second time answers false.
    EXPECT_TRUE(manager->unregisterListener(kCatA, &a));
    EXPECT_FALSE(manager->unregisterListener(kCatA, &a));
    manager->dispatchMessage(TestMessage(kCatA, 1));
    EXPECT_TRUE(log.calls.empty());

    EXPECT_TRUE(manager->registerListener(kCatA, &a));
    manager->dispatchMessage(TestMessage(kCatA, 2));
    EXPECT_FALSE(manager->registerListener(kCatA, &a)); // applied, registered
    // Unregister then re-register before application: it stays registered.
    EXPECT_TRUE(manager->unregisterListener(kCatA, &a));
    EXPECT_TRUE(manager->registerListener(kCatA, &a));
    manager->dispatchMessage(TestMessage(kCatA, 3));
    manager->dispatchMessage(TestMessage(kCatB, 4)); // no listeners: dropped
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{1, 2}, {1, 3}}));
    EXPECT_TRUE(manager->unregisterListener(kCatA, &a));
    EXPECT_FALSE(manager->unregisterListener(kCatA, &a)); // marked already
    manager->dispatchMessage(TestMessage(kCatA, 5));
    EXPECT_EQ(log.calls.size(), 2u);
    EXPECT_FALSE(manager->registerListener(kCatA, nullptr));
}

TEST(MessageDispatch, OrderByPriorityThenAddress)
{
    auto manager = std::make_unique<MessageManager>();
    Log log;
    // Array order gives ascending addresses.
    Recorder r[4] = {{0, &log, 5}, {1, &log, 1}, {2, &log, 5}, {3, &log, 0}};
    for (int i : {2, 0, 3, 1})
        ASSERT_TRUE(manager->registerListener(kCatA, &r[i]));
    manager->dispatchMessage(TestMessage(kCatA, 1));
    EXPECT_EQ(tags(log), (std::vector<int>{3, 1, 0, 2}));
}

TEST(MessageDispatch, ManyListenersAndCategoriesGrowPastInlineStorage)
{
    auto manager = std::make_unique<MessageManager>();
    Log log;
    std::vector<std::unique_ptr<Recorder>> listeners;
    for (int i = 0; i < 40; ++i)
    {
        listeners.push_back(std::make_unique<Recorder>(i, &log, uint16_t(40 - i)));
        ASSERT_TRUE(manager->registerListener(kCatA, listeners.back().get()));
        // 100 categories: more than the table's inline nodes.
        for (uint32_t c = 0; c < 100; c += 40)
            manager->registerListener(1000 + c + uint32_t(i), listeners.back().get());
    }
    manager->dispatchMessage(TestMessage(kCatA, 1));
    ASSERT_EQ(log.calls.size(), 40u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(log.calls[i].first, 39 - i);
    log.calls.clear();
    manager->dispatchMessage(TestMessage(1000 + 80 + 7, 2));
    EXPECT_EQ(tags(log), (std::vector<int>{7}));
}

TEST(MessageDispatch, ChangesDuringDelivery)
{
    auto manager = std::make_unique<MessageManager>();
    Log log;
    Recorder first(1, &log, 0), late(2, &log, 5), doomed(3, &log, 9);
    ASSERT_TRUE(manager->registerListener(kCatA, &first));
    ASSERT_TRUE(manager->registerListener(kCatA, &doomed));
    first.hook = [&](const Message&)
    {
        manager->registerListener(kCatA, &late);     // misses this message
        manager->unregisterListener(kCatA, &doomed); // skipped at once
    };
    manager->dispatchMessage(TestMessage(kCatA, 1));
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{1, 1}}));
    first.hook = nullptr;
    manager->dispatchMessage(TestMessage(kCatA, 2));
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 2}}));
}

TEST(MessageDispatch, SelfRemovalAndNestedDispatch)
{
    auto manager = std::make_unique<MessageManager>();
    Log log;
    Recorder self(1, &log), inner(2, &log, 3);
    ASSERT_TRUE(manager->registerListener(kCatA, &self));
    ASSERT_TRUE(manager->registerListener(kCatB, &inner));
    int depth = 0;
    std::vector<bool> answers;
    self.hook = [&](const Message&)
    {
        // A nested dispatch takes no lock (an exclusive writer would deadlock otherwise) and a
        // listener removing itself does not wait for its own delivery.
        if (depth++ == 0)
            manager->dispatchMessage(TestMessage(kCatA, 9));
        manager->dispatchMessage(TestMessage(kCatB, 7));
        answers.push_back(manager->unregisterListener(kCatA, &self));
    };
    manager->dispatchMessage(TestMessage(kCatA, 1));
    // The outer delivery ran the nested one (id 9), which removed the listener; the outer call
    // still finished its own body.
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{1, 1}, {1, 9}, {2, 7}, {2, 7}}));
    // The inner call removed it; the outer call finds it marked already.
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    manager->dispatchMessage(TestMessage(kCatA, 2));
    EXPECT_EQ(log.calls.size(), 4u);
}

TEST(MessageDispatch, QueueOrderAndFrameStamp)
{
    auto manager = std::make_unique<MessageManager>();
    Log log;
    Recorder r(1, &log);
    ASSERT_TRUE(manager->registerListener(kCatA, &r));
    manager->enqueueTimed(new TestMessage(kCatA, 1), 0.5f);
    manager->enqueueTimed(new TestMessage(kCatA, 2), 0.0f);
    manager->enqueueTimed(new TestMessage(kCatA, 3), 0.5f);
    manager->enqueueTimed(new TestMessage(kCatA, 4), 0.0f);
    r.hook = [&](const Message& m)
    {
        // Queued during delivery with no delay: waits for the next call.
        if (static_cast<const TestMessage&>(m).id == 2)
            manager->enqueueTimed(new TestMessage(kCatA, 10), 0.0f);
    };
    manager->dispatchQueued(0.25);
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{1, 2}, {1, 4}}));
    log.calls.clear();
    manager->dispatchQueued(0.25);
    // Message 10 was due at 0.25, before 1 and 3.
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{1, 10}, {1, 1}, {1, 3}}));
    EXPECT_EQ(manager->frameCounter(), 2u);
    EXPECT_DOUBLE_EQ(manager->queueClock(), 0.5);
    EXPECT_EQ(TestMessage::s_live, 0);
}

TEST(MessageDispatch, ClearQueueDestroysTheRest)
{
    auto manager = std::make_unique<MessageManager>();
    Log log;
    Recorder r(1, &log);
    ASSERT_TRUE(manager->registerListener(kCatA, &r));
    manager->enqueueTimed(new TestMessage(kCatA, 1), 1.0f);
    manager->enqueueTimed(new TestMessage(kCatA, 2), 2.0f);
    EXPECT_EQ(TestMessage::s_live, 2);
    manager->clearQueue();
    EXPECT_EQ(TestMessage::s_live, 0);
    manager->dispatchQueued(5.0);
    EXPECT_TRUE(log.calls.empty());
    manager->enqueueTimed(new TestMessage(kCatA, 3), 1.0f);
    manager.reset(); // the destructor clears the queue too
    EXPECT_EQ(TestMessage::s_live, 0);
}

// Dispatch on one thread, unregistration on another: unregisterListener returns only after the
// running delivery ended, and no delivery starts after it.
TEST(MessageDispatch, UnregisterFromAnotherThreadWaitsForDelivery)
{
    auto manager = std::make_unique<MessageManager>();
    Recorder r(1, nullptr);
    std::atomic<bool> inside{false}, release{false}, after{false};
    std::atomic<int> deliveries{0};
    r.hook = [&](const Message&)
    {
        deliveries.fetch_add(1);
        inside.store(true);
        while (!release.load())
            std::this_thread::yield();
        // A registration from inside the listener needs the listener lock, which the waiting
        // unregistration must not hold.
        manager->registerListener(kCatB, &r);
        after.store(true);
    };
    ASSERT_TRUE(manager->registerListener(kCatA, &r));
    std::thread dispatcher([&] { manager->dispatchMessage(TestMessage(kCatA, 1)); });
    while (!inside.load())
        std::this_thread::yield();
    std::thread releaser(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release.store(true);
        });
    EXPECT_TRUE(manager->unregisterListener(kCatA, &r));
    EXPECT_TRUE(after.load());
    dispatcher.join();
    releaser.join();
    manager->dispatchMessage(TestMessage(kCatA, 2));
    EXPECT_EQ(deliveries.load(), 1);
}

TEST(MessageDispatch, ConcurrentDispatchAndRegistration)
{
    auto manager = std::make_unique<MessageManager>();
    std::atomic<int> count{0};
    Recorder stable(1, nullptr), churn(2, nullptr);
    stable.hook = [&](const Message&) { count.fetch_add(1); };
    churn.hook = [&](const Message&) { count.fetch_add(1); };
    ASSERT_TRUE(manager->registerListener(kCatA, &stable));
    std::atomic<bool> stop{false};
    std::thread dispatcher(
        [&]
        {
            for (int i = 0; i < 2000; ++i)
                manager->dispatchMessage(TestMessage(kCatA, i));
            stop.store(true);
        });
    while (!stop.load())
    {
        manager->registerListener(kCatA, &churn);
        manager->unregisterListener(kCatA, &churn);
    }
    dispatcher.join();
    EXPECT_GE(count.load(), 2000);
}
