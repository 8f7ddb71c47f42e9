// The application's entries, component lookup, per-frame update order and tear-down.
#include "Engine/Core/Component/ApplicationBase.h"
#include "Engine/Core/Component/ApplicationEntry.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Reflection/TypeInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(ComponentTest)

// A component type and one derived from it.
class Camera : public ComponentBase
{
    KM_REFLECTED_CLASS(Camera)
public:
    Camera(const char* name, std::vector<std::string>* log = nullptr)
        : ComponentBase(name, "Unspecified"), m_log(log)
    {
    }
    ~Camera() override
    {
        if (m_log)
            m_log->push_back(getName() ? getName() : "(unnamed)");
    }

private:
    std::vector<std::string>* m_log;
};

class ChaseCamera : public Camera
{
    KM_REFLECTED_CLASS(ChaseCamera)
public:
    using Camera::Camera;
};

// A service that counts its updates and may run a hook inside its update.
class Clockwork : public ServiceBase
{
    KM_REFLECTED_CLASS(Clockwork)
public:
    explicit Clockwork(const char* name) : ServiceBase(name, "Unspecified") {}
    void update() override
    {
        ++updates;
        if (hook)
            hook(this);
    }
    int updates = 0;
    void (*hook)(Clockwork*) = nullptr;
    ApplicationBase* application = nullptr;
    ComponentBase* toAdd = nullptr;
    bool nestedAnswer = false;
};

// Keeps the default update: asks to be skipped after its first.
class OneShotService : public ServiceBase
{
    KM_REFLECTED_CLASS(OneShotService)
public:
    OneShotService() : ServiceBase("oneShot", "Unspecified") {}
    void update() override
    {
        ++updates;
        ServiceBase::update();
    }
    int updates = 0;
};

KM_REFLECTION_MODULE(ComponentTest)
KM_CLASS(Camera, ComponentBase, ComponentTest)
KM_CLASS(ChaseCamera, Camera, ComponentTest)
KM_CLASS(Clockwork, ServiceBase, ComponentTest)
KM_CLASS(OneShotService, ServiceBase, ComponentTest)

} // namespace km

using namespace km;

namespace
{

class Game final : public ApplicationBase
{
public:
    explicit Game(const char* name = "Kelmor") : ApplicationBase(name) {}
};

class ApplicationServicesTest : public ::testing::Test
{
protected:
    void SetUp() override { TypeInfo::initializeAll(); }
};

} // namespace

TEST_F(ApplicationServicesTest, MainEntryAndLockName)
{
    ApplicationEntry early("early", 5); // no application yet
    EXPECT_FALSE(early.isLinked());
    {
        Game game("Racer");
        EXPECT_STREQ(game.lockName(), "AppBase_Racer");
        ASSERT_NE(game.mainEntry(), nullptr);
        EXPECT_STREQ(game.mainEntry()->getName(), "main");
        EXPECT_EQ(game.mainEntry()->getValue(), 0);
        EXPECT_TRUE(game.mainEntry()->isLinked());
        EXPECT_EQ(game.entryCount(), 1u);
        {
            ApplicationEntry loading("loading", 7);
            EXPECT_TRUE(loading.isLinked());
            EXPECT_EQ(game.entryCount(), 2u);
            EXPECT_GE(loading.getStartTime(), game.mainEntry()->getStartTime());
        }
        EXPECT_EQ(game.entryCount(), 1u);
        game.unlinkEntry(&early); // not in the list: nothing
        EXPECT_EQ(game.entryCount(), 1u);
    }
    EXPECT_EQ(ApplicationBase::current(), nullptr);
}

TEST_F(ApplicationServicesTest, EntryOutlivingTheApplication)
{
    ApplicationEntry* survivor = nullptr;
    {
        Game game;
        survivor = new ApplicationEntry("survivor", 1);
        EXPECT_TRUE(survivor->isLinked());
    }
    EXPECT_FALSE(survivor->isLinked());
    delete survivor; // must not reach the dead application
}

TEST_F(ApplicationServicesTest, FindComponentByTypeAndName)
{
    Game game;
    Camera* free = new Camera("FreeCam");
    ChaseCamera* chase = new ChaseCamera("ChaseCam");
    Camera* nameless = new Camera(nullptr);
    OneShotService* service = new OneShotService;
    game.registerComponent(free);
    game.registerComponent(chase);
    game.registerComponent(nameless);
    game.registerComponent(service);

    EXPECT_EQ(game.findComponent(&Camera::s_typeInfo, nullptr), free);
    EXPECT_EQ(game.findComponent(&Camera::s_typeInfo, "chasecam"), chase); // base type, any case
    EXPECT_EQ(game.findComponent(&ChaseCamera::s_typeInfo, "FreeCam"), nullptr);
    EXPECT_EQ(game.findComponent(&ChaseCamera::s_typeInfo, nullptr), chase);
    EXPECT_EQ(game.findComponent(&Camera::s_typeInfo, "CAMERA"), nameless); // by its type's name
    EXPECT_EQ(game.findComponent(&Camera::s_typeInfo, "Missing"), nullptr);
    EXPECT_EQ(game.findComponent(&ServiceBase::s_typeInfo, "ONESHOT"), service);
    // A service is recorded as a root of its own: not found as a component.
    EXPECT_EQ(game.findComponent(&ComponentBase::s_typeInfo, "oneShot"), nullptr);
    EXPECT_EQ(game.findComponent(&ComponentBase::s_typeInfo, "FreeCam"), free);

    // A skipped service is still found.
    game.updateServices();
    game.updateServices();
    EXPECT_EQ(service->updates, 1);
    EXPECT_EQ(game.findComponent(&OneShotService::s_typeInfo, nullptr), service);
    EXPECT_EQ(game.serviceCount(), 1u);
    EXPECT_EQ(game.updatingServiceCount(), 0u);
}

TEST_F(ApplicationServicesTest, ComponentsAddedDuringAnUpdateWaitAFrame)
{
    Game game;
    Clockwork* adder = new Clockwork("adder");
    Clockwork* late = new Clockwork("late");
    adder->application = &game;
    adder->toAdd = late;
    adder->hook = [](Clockwork* self)
    {
        if (self->toAdd)
        {
            self->application->registerComponent(self->toAdd);
            self->toAdd = nullptr;
        }
        // Re-entrant calls return at once (and answer true).
        self->nestedAnswer = self->application->updateServices();
    };
    game.registerComponent(adder);
    EXPECT_TRUE(game.updateServices());
    EXPECT_EQ(adder->updates, 1); // the nested pass did not update it again
    EXPECT_TRUE(adder->nestedAnswer);
    EXPECT_EQ(late->updates, 0);
    EXPECT_TRUE(game.isRegistered(late));
    game.updateServices();
    EXPECT_EQ(adder->updates, 2);
    EXPECT_EQ(late->updates, 1);
}

TEST_F(ApplicationServicesTest, DestructionReleasesLastAddedFirst)
{
    std::vector<std::string> log;
    Camera* kept = new Camera("kept", &log);
    kept->addRef(); // a holder outside the application
    {
        Game game;
        game.registerComponent(new Camera("first", &log));
        game.registerComponent(new ChaseCamera("second", &log));
        game.registerComponent(kept);
        game.registerComponent(new Camera("third", &log));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"third", "second", "first"}));
    EXPECT_EQ(kept->getRefCount(), 1u); // released once by the application
    kept->release();
    EXPECT_EQ(log.back(), "kept");
}

TEST_F(ApplicationServicesTest, RemoveReleasesOnlyWhatItFound)
{
    Game game;
    Camera* stranger = new Camera("stranger");
    stranger->addRef();
    game.unregisterComponent(stranger); // never registered: no release
    EXPECT_EQ(stranger->getRefCount(), 1u);
    game.unregisterComponent(nullptr);
    game.registerComponent(stranger);
    game.unregisterComponent(stranger);
    game.unregisterComponent(stranger); // the second removal finds nothing
    EXPECT_EQ(stranger->getRefCount(), 1u);
    stranger->release();
}

TEST_F(ApplicationServicesTest, ConcurrentAddRemoveAndFind)
{
    Game game;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&game]
            {
                for (int i = 0; i < 200; ++i)
                {
                    Camera* camera = new Camera("worker");
                    camera->addRef();
                    game.registerComponent(camera);
                    EXPECT_NE(game.findComponent(&Camera::s_typeInfo, "WORKER"), nullptr);
                    game.unregisterComponent(camera);
                    camera->release();
                }
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(game.componentCount(), 0u);
}
