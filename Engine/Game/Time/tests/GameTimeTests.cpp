// Game time, the fixed-step accumulator, the realm contexts and the thread game context.
#include "Engine/Game/Time/GameTime.h"

#include "Engine/Core/Messaging/MessageManager.h"

#include <gtest/gtest.h>

#include <thread>

using namespace km;

namespace
{

TEST(GameTime, TimeIsTicksOverTheRateAndVariableModeContinuesFromIt)
{
    GameTime time;
    time.init(30);
    time.addTicks(45);
    EXPECT_FLOAT_EQ(1.5f, time.getTime());
    EXPECT_FLOAT_EQ(1.0f / 30.0f, time.getDeltaTime());
    time.setVariableStep(true);
    EXPECT_TRUE(time.isVariableStep());
    EXPECT_FLOAT_EQ(1.5f, time.getTime());
    time.advanceVariable(0.25f);
    EXPECT_FLOAT_EQ(1.75f, time.getTime());
    EXPECT_FLOAT_EQ(0.25f, time.getDeltaTime());
    // Switching on again does not reset the variable time.
    time.setVariableStep(true);
    EXPECT_FLOAT_EQ(1.75f, time.getTime());
    time.setVariableTime(3.0);
    EXPECT_FLOAT_EQ(3.0f, time.getTime());
    time.setVariableStep(false);
    EXPECT_FLOAT_EQ(1.5f, time.getTime());
    time.setVariableTime(9.0); // not in variable mode: nothing
    time.setVariableStep(true);
    EXPECT_FLOAT_EQ(1.5f, time.getTime());
}

TEST(GameTime, SetTicksInVariableModeRestartsTheVariableTime)
{
    GameTime time;
    time.init(20);
    time.setVariableStep(true);
    time.advanceVariable(0.5f);
    time.setTicks(40);
    EXPECT_EQ(40u, time.getTicks());
    EXPECT_FLOAT_EQ(2.0f, time.getTime());
    EXPECT_FLOAT_EQ(0.05f, time.getDeltaTime());
}

TEST(GameTime, TickInFrameZeroResetsTheTimeInFrame)
{
    GameTime time;
    time.init(30);
    time.setTickInFrame(0);
    time.setTickInFrame(1);
    time.setTickInFrame(2);
    time.setTickInFrame(3);
    EXPECT_FLOAT_EQ(3.0f / 30.0f, time.getTimeInFrame());
    EXPECT_EQ(3u, time.getTickInFrame());
    time.setTickInFrame(0);
    EXPECT_FLOAT_EQ(0.0f, time.getTimeInFrame());
    time.setLastTickInFrame(4);
    time.setStepsThisFrame(5);
    EXPECT_EQ(4u, time.getLastTickInFrame());
    EXPECT_EQ(5u, time.getStepsThisFrame());
}

TEST(StepAccumulator, WholeStepsAndTheRemainder)
{
    struct Case
    {
        float interval;
        float seconds;
        uint32_t steps;
        float remainder;
    };
    const Case cases[] = {
        {0.1f, 0.35f, 3, 0.05f},  {0.1f, 0.05f, 0, 0.05f}, {0.0f, 0.35f, 0, 0.35f},
        {-1.0f, 0.35f, 0, 0.35f}, {0.25f, 1.0f, 4, 0.0f},
    };
    for (const Case& c : cases)
    {
        StepAccumulator a;
        a.init(c.interval);
        a.add(c.seconds);
        EXPECT_EQ(c.steps, a.steps()) << c.interval << " " << c.seconds;
        EXPECT_NEAR(c.remainder, a.remainder(), 1e-6) << c.interval << " " << c.seconds;
        StepAccumulator b;
        b.init(c.interval);
        b.setElapsed(c.seconds);
        EXPECT_EQ(c.steps, b.steps());
        EXPECT_NEAR(c.remainder, b.remainder(), 1e-6);
    }
    StepAccumulator a;
    a.init(0.1f);
    a.add(0.05f);
    a.add(0.07f); // the remainder carries over
    EXPECT_EQ(1u, a.steps());
    EXPECT_NEAR(0.02f, a.remainder(), 1e-6);
    a.reset();
    EXPECT_EQ(0u, a.steps());
    EXPECT_EQ(0.0f, a.remainder());
}

TEST(RealmContext, TheTwoStaticContextsAreFoundByIndexAndOwnAMessageManager)
{
    EXPECT_EQ(&g_clientRealmContext, realmContext(0));
    EXPECT_EQ(&g_serverRealmContext, realmContext(1));
    EXPECT_EQ(nullptr, realmContext(2));
    EXPECT_EQ(0u, g_clientRealmContext.realm());
    EXPECT_EQ(1u, g_serverRealmContext.realm());
    ASSERT_NE(nullptr, g_clientRealmContext.messages());
    EXPECT_NE(g_clientRealmContext.messages(), g_serverRealmContext.messages());
    g_clientRealmContext.dispatchMessages(0.0);
}

TEST(RealmContext, DestructionDeletesTheBundleManagerSlot)
{
    struct Owned final : RealmBundleManager
    {
        explicit Owned(bool* gone) : m_gone(gone) {}
        ~Owned() override { *m_gone = true; }
        bool* m_gone;
    };
    bool gone = false;
    {
        RealmContext context(7); // outside the table
        context.m_bundleManager = new Owned(&gone);
        EXPECT_NE(nullptr, context.messages());
    }
    EXPECT_TRUE(gone);
    EXPECT_EQ(&g_clientRealmContext, realmContext(0));
}

TEST(ThreadGameContext, IsPerThreadAndNullByDefault)
{
    GameTime time;
    time.init(30);
    time.addTicks(12);
    g_serverRealmContext.m_gameTime = &time;
    setThreadGameContext(&g_serverRealmContext);
    EXPECT_EQ(&g_serverRealmContext, getThreadGameContext());
    EXPECT_EQ(12u, getThreadTicks());
    RealmContext* other = &g_clientRealmContext;
    uint32_t otherTicks = 99;
    std::thread(
        [&]
        {
            other = getThreadGameContext();
            otherTicks = getThreadTicks();
        })
        .join();
    EXPECT_EQ(nullptr, other);
    EXPECT_EQ(0u, otherTicks);
    setThreadGameContext(nullptr);
    EXPECT_EQ(nullptr, getThreadGameContext());
    g_serverRealmContext.m_gameTime = nullptr;
}

} // namespace
