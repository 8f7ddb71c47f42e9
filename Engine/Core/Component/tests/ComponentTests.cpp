#include "Engine/Core/Component/ApplicationBase.h"
#include "Engine/Core/Component/ApplicationEntry.h"
#include "Engine/Core/Component/RefCounted.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace km;

namespace
{

std::atomic<int> s_destroyed{0};

class Counted final : public RefCountedInterface
{
public:
    ~Counted() override { s_destroyed.fetch_add(1); }
};

class Part final : public ComponentBase
{
public:
    Part() : ComponentBase("part", "Unspecified") {}
    ~Part() override { s_destroyed.fetch_add(1); }
};

// Updated once, then finished (the default update).
class OneShot final : public ServiceBase
{
public:
    OneShot() : ServiceBase("oneShot", "Unspecified") {}
    void update() override
    {
        ++updates;
        ServiceBase::update();
    }
    int updates = 0;
};

// Keeps running: never touches the finished flag.
class Ticker final : public ServiceBase
{
public:
    Ticker() : ServiceBase("ticker", "Unspecified") {}
    void update() override { ++updates; }
    int updates = 0;
};

class Application final : public ApplicationBase
{
public:
    Application() : ApplicationBase("TestApp") {}
};

struct TypesReady
{
    TypesReady() { TypeInfo::initializeAll(); }
};

class ComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static TypesReady s_ready;
        s_destroyed = 0;
    }
};

} // namespace

TEST_F(ComponentTest, AddRefReleaseDestroysOnce)
{
    Counted* counted = new Counted;
    EXPECT_EQ(counted->getRefCount(), 0u);
    EXPECT_EQ(counted->addRef(), 1u);
    EXPECT_EQ(counted->addRef(), 2u);
    EXPECT_EQ(counted->release(), 1u);
    EXPECT_EQ(s_destroyed.load(), 0);
    EXPECT_EQ(counted->release(), 0u);
    EXPECT_EQ(s_destroyed.load(), 1);

    Part* part = new Part;
    EXPECT_EQ(part->addRef(), 1u);
    EXPECT_EQ(part->release(), 0u);
    EXPECT_EQ(s_destroyed.load(), 2);
}

TEST_F(ComponentTest, ConcurrentCountsStayExact)
{
    Part* part = new Part;
    part->addRef(); // the test's own reference
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [part]
            {
                for (int i = 0; i < kRounds; ++i)
                {
                    part->addRef();
                    part->addRef();
                    part->release();
                    part->release();
                }
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(part->getRefCount(), 1u);
    EXPECT_EQ(s_destroyed.load(), 0);
    part->release();
    EXPECT_EQ(s_destroyed.load(), 1);
}

TEST_F(ComponentTest, ConcurrentLastReleaseDestroysOnce)
{
    for (int round = 0; round < 50; ++round)
    {
        s_destroyed = 0;
        Counted* counted = new Counted;
        constexpr int kThreads = 4;
        for (int t = 0; t < kThreads; ++t)
            counted->addRef();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([counted] { counted->release(); });
        for (std::thread& t : threads)
            t.join();
        ASSERT_EQ(s_destroyed.load(), 1);
    }
}

TEST_F(ComponentTest, ReflectedKinds)
{
    OneShot* service = new OneShot;
    service->addRef();
    EXPECT_EQ(service->getType(), &ServiceBase::s_typeInfo);
    // A service is a component in its layout but not in its reflected kind.
    EXPECT_FALSE(service->getType()->isKindOf(&ComponentBase::s_typeInfo));
    EXPECT_FALSE(isReflectedKindOf(service->getType(), &ComponentBase::s_typeInfo));
    EXPECT_TRUE(isReflectedKindOf(service->getType(), &ServiceBase::s_typeInfo));
    EXPECT_TRUE(ServiceBase::s_typeInfo.isRoot());
    EXPECT_TRUE(ApplicationBase::s_typeInfo.isKindOf(&ComponentBase::s_typeInfo));
    EXPECT_TRUE(isReflectedKindOf(&ApplicationBase::s_typeInfo, &ComponentBase::s_typeInfo));
    EXPECT_FALSE(ApplicationBase::s_typeInfo.isKindOf(&ServiceBase::s_typeInfo));
    EXPECT_STREQ(ServiceBase::s_typeInfo.getName(), "ServiceBase");
    service->release();
}

TEST_F(ComponentTest, ApplicationRegistry)
{
    Application app;
    EXPECT_EQ(ApplicationBase::current(), &app);
    EXPECT_STREQ(app.getName(), "TestApp");
    EXPECT_STREQ(app.getKindText(), "Unspecified");
    ASSERT_NE(app.mainEntry(), nullptr);
    EXPECT_STREQ(app.mainEntry()->getName(), "main");
    EXPECT_EQ(app.getTimeSource(), nullptr);

    Part* part = new Part;
    OneShot* once = new OneShot;
    Ticker* ticker = new Ticker;
    app.registerComponent(part);
    app.registerComponent(once);
    app.registerComponent(ticker);
    app.registerComponent(nullptr);
    EXPECT_EQ(part->getRefCount(), 1u);
    EXPECT_EQ(app.componentCount(), 3u);
    EXPECT_EQ(app.serviceCount(), 2u);
    EXPECT_EQ(app.updatingServiceCount(), 2u);

    EXPECT_TRUE(app.updateServices());
    EXPECT_EQ(once->updates, 1);
    EXPECT_EQ(ticker->updates, 1);
    EXPECT_FALSE(app.isUpdating(once));
    EXPECT_TRUE(app.isUpdating(ticker));
    EXPECT_TRUE(app.isRegistered(once)); // finished services stay registered

    EXPECT_TRUE(app.updateServices());
    EXPECT_TRUE(app.updateServices());
    EXPECT_EQ(once->updates, 1);
    EXPECT_EQ(ticker->updates, 3);

    ticker->addRef(); // keep it to look at after unregistering
    app.unregisterComponent(ticker);
    EXPECT_EQ(app.serviceCount(), 1u);
    EXPECT_EQ(app.componentCount(), 2u);
    EXPECT_EQ(ticker->getRefCount(), 1u);
    app.unregisterComponent(ticker); // not registered: nothing happens
    EXPECT_EQ(ticker->getRefCount(), 1u);
    app.unregisterComponent(nullptr);
    ticker->release();
    EXPECT_EQ(s_destroyed.load(), 0); // Ticker does not count
}

namespace
{

// Unregisters another service during its update; that service must not be updated afterwards.
class Remover final : public ServiceBase
{
public:
    Remover() : ServiceBase("remover", "Unspecified") {}
    void update() override
    {
        if (victim)
        {
            ApplicationBase::current()->unregisterComponent(victim);
            victim = nullptr;
        }
    }
    ServiceBase* victim = nullptr;
};

// Asks for a nested update pass, which returns at once.
class Nester final : public ServiceBase
{
public:
    Nester() : ServiceBase("nester", "Unspecified") {}
    void update() override
    {
        ++updates;
        nestedResult = ApplicationBase::current()->updateServices();
    }
    int updates = 0;
    bool nestedResult = false;
};

} // namespace

TEST_F(ComponentTest, ServicesChangingTheListDuringAPass)
{
    Application app;
    Remover* remover = new Remover;
    Ticker* victim = new Ticker;
    Nester* nester = new Nester;
    remover->victim = victim;
    app.registerComponent(remover);
    app.registerComponent(victim);
    app.registerComponent(nester);
    victim->addRef();
    EXPECT_TRUE(app.updateServices());
    EXPECT_EQ(victim->updates, 0);
    EXPECT_EQ(nester->updates, 1);
    EXPECT_TRUE(nester->nestedResult);
    EXPECT_EQ(app.serviceCount(), 2u);
    victim->release();
}

TEST_F(ComponentTest, DestructionReleasesEverything)
{
    {
        Application app;
        app.registerComponent(new Part);
        app.registerComponent(new Part);
        app.registerComponent(new OneShot);
        EXPECT_EQ(s_destroyed.load(), 0);
    }
    EXPECT_EQ(s_destroyed.load(), 2);
    EXPECT_EQ(ApplicationBase::current(), nullptr);
}
