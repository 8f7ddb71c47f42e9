// A realm's simulation time (GameTime), the record every thread working for a realm names as its
// game context (RealmContext), and the fixed-step accumulator (StepAccumulator).
//
// A GameTime is written only by the thread that updates its realm; other threads of the realm
// read it. The thread game context is one pointer per thread, null until the thread names one.
#pragma once

#include <cstdint>

namespace km
{

class MessageManager;

class GameTime
{
public:
    void init(uint32_t ticksPerSecond);
    void setTicks(uint32_t count);
    void addTicks(uint32_t n) { m_ticks += n; }
    uint32_t getTicks() const { return m_ticks; }
    uint32_t getTicksPerSecond() const { return m_ticksPerSecond; }
    // Seconds: the variable time in variable-step mode, else ticks over the tick rate.
    float getTime() const;
    // Seconds per step.
    float getDeltaTime() const;
    // Index 0 starts the frame (time in frame 0); any other index adds one step.
    void setTickInFrame(uint32_t index);
    uint32_t getTickInFrame() const { return m_tickInFrame; }
    void setLastTickInFrame(uint32_t index) { m_lastTickInFrame = index; }
    uint32_t getLastTickInFrame() const { return m_lastTickInFrame; }
    void setStepsThisFrame(uint32_t count) { m_stepsThisFrame = count; }
    uint32_t getStepsThisFrame() const { return m_stepsThisFrame; }
    float getTimeInFrame() const { return m_timeInFrame; }
    bool isVariableStep() const { return m_variableStep != 0; }
    // Switching on starts the variable time at the tick time; switching on again changes nothing.
    void setVariableStep(bool on);
    void advanceVariable(float seconds);
    void setVariableTime(double seconds);

private:
    uint32_t m_ticks = 0;
    uint32_t m_ticksPerSecond = 0;
    uint32_t m_tickInFrame = 0;
    uint32_t m_lastTickInFrame = 0;
    uint32_t m_stepsThisFrame = 0;
    float m_step = 0.0f;
    float m_timeInFrame = 0.0f;
    double m_variableTime = 0.0;
    uint8_t m_variableStep = 0;
};

// Turns elapsed time into whole steps of a fixed interval and keeps the remainder.
class StepAccumulator
{
public:
    void init(float interval);
    void reset();
    void setElapsed(float seconds);
    void add(float seconds);
    uint32_t steps() const { return m_steps; }
    float remainder() const { return m_remainder; }

private:
    void take(float seconds);

    float m_remainder = 0.0f;
    uint32_t m_steps = 0;
    float m_interval = 0.0f;
    float m_inverse = 0.0f;
};

// The one-word holder of a realm's own message manager.
struct MessageManagerFacade
{
    MessageManager* m_manager = nullptr;
};

// What a realm context owns in its blueprint bundle slot: deleted with the context.
class RealmBundleManager
{
public:
    virtual ~RealmBundleManager() = default;
};

class ClientLevel;
class ClientLevelPhysics;
class ClientNetworkManager;
class ClientPlayerManager;
class ClientPlayerView;

// What the realm record knows of the client object: the byte that says a level is unloading.
class ClientObjectBase
{
public:
    virtual ~ClientObjectBase() = default;
    uint8_t m_levelUnloading = 0;
};

// The client's further manager as the realm record reaches it: the record's field points one
// word into the object, at the byte that says the client's entity system started.
struct RealmSecondaryManager
{
    uintptr_t m_header = 0;
    uint8_t m_started = 0;
};

// The per-realm record: realm 0 is the client's, realm 1 the server's. Both exist for the whole
// program (static objects); realmContext(i) finds them by index.
class RealmContext
{
public:
    static constexpr uint32_t kRealmCount = 2;

    explicit RealmContext(uint32_t realm);
    ~RealmContext();
    RealmContext(const RealmContext&) = delete;
    RealmContext& operator=(const RealmContext&) = delete;

    // The realm's message manager delivers its queued messages for a frame of seconds.
    void dispatchMessages(double seconds);

    MessageManager* messages() const { return m_messages ? m_messages->m_manager : nullptr; }
    uint32_t realm() const { return m_realm; }

    RealmBundleManager* getBundleManager() const { return m_bundleManager; }
    // The object behind m_secondaryManager, or null when the field is 0.
    RealmSecondaryManager* getSecondaryManager() const
    {
        return m_secondaryManager != 0 ? reinterpret_cast<RealmSecondaryManager*>(
                                             m_secondaryManager - sizeof(uintptr_t))
                                       : nullptr;
    }
    void setSecondaryManager(RealmSecondaryManager* manager)
    {
        m_secondaryManager =
            manager != nullptr ? reinterpret_cast<uintptr_t>(&manager->m_started) : 0;
    }
    // Stores the value in the client object's level-unloading byte when there is a client.
    void setClientUnloading(uint8_t value)
    {
        if (m_client != nullptr)
            m_client->m_levelUnloading = value;
    }

    uintptr_t m_word0 = 0;
    GameTime* m_gameTime = nullptr;
    // The client realm's central objects (null while they do not exist; realm 0 only).
    ClientLevelPhysics* m_levelPhysics = nullptr;
    MessageManagerFacade* m_messages = nullptr;
    RealmBundleManager* m_bundleManager = nullptr; // owned
    uintptr_t m_secondaryManager = 0;
    ClientPlayerManager* m_playerManager = nullptr;
    ClientNetworkManager* m_networkManager = nullptr;
    ClientLevel* m_level = nullptr;
    ClientPlayerView* m_playerView = nullptr;
    ClientObjectBase* m_client = nullptr;
    uint32_t m_realm = 0;
};

// The two realms' contexts, constructed at program start.
extern RealmContext g_clientRealmContext;
extern RealmContext g_serverRealmContext;

// The context of realm 0 (client) or 1 (server); null for any other index.
RealmContext* realmContext(uint32_t realm);

void setThreadGameContext(RealmContext* context);
RealmContext* getThreadGameContext();
// The tick count of the calling thread's realm (0 without a context or game time).
uint32_t getThreadTicks();

} // namespace km
