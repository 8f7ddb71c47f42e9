#include "Engine/Game/Time/GameTime.h"

#include "Engine/Core/Messaging/MessageManager.h"

#include <cmath>
#include <new>

namespace km
{

void GameTime::init(uint32_t ticksPerSecond)
{
    m_ticks = 0;
    m_ticksPerSecond = ticksPerSecond;
    m_tickInFrame = m_lastTickInFrame = m_stepsThisFrame = 0;
    m_timeInFrame = 0.0f;
    m_variableTime = 0.0;
    m_variableStep = 0;
    m_step = 1.0f / float(ticksPerSecond);
}

void GameTime::setTicks(uint32_t count)
{
    m_ticks = count;
    if (m_variableStep)
    {
        m_step = 1.0f / float(m_ticksPerSecond);
        m_variableTime = double(count) * double(m_step);
    }
}

float GameTime::getTime() const
{
    if (m_variableStep)
        return float(m_variableTime);
    return float(m_ticks) / float(m_ticksPerSecond);
}

float GameTime::getDeltaTime() const
{
    return m_variableStep ? m_step : 1.0f / float(m_ticksPerSecond);
}

void GameTime::setTickInFrame(uint32_t index)
{
    m_tickInFrame = index;
    if (index == 0)
        m_timeInFrame = 0.0f;
    else
        m_timeInFrame += getDeltaTime();
}

void GameTime::setVariableStep(bool on)
{
    if (on && !m_variableStep)
    {
        m_step = 1.0f / float(m_ticksPerSecond);
        m_variableTime = double(m_ticks) * double(m_step);
    }
    m_variableStep = on ? 1 : 0;
}

void GameTime::advanceVariable(float seconds)
{
    m_step = seconds;
    m_variableTime += seconds;
}

void GameTime::setVariableTime(double seconds)
{
    if (m_variableStep)
        m_variableTime = seconds;
}

void StepAccumulator::init(float interval)
{
    m_remainder = 0.0f;
    m_steps = 0;
    m_interval = interval;
    m_inverse = interval > 0.0f ? 1.0f / interval : 0.0f;
}

void StepAccumulator::reset()
{
    m_remainder = 0.0f;
    m_steps = 0;
}

void StepAccumulator::take(float seconds)
{
    m_steps = static_cast<uint32_t>(std::floor(seconds * m_inverse));
    float rest = seconds - float(m_steps) * m_interval;
    m_remainder = rest < 0.0f ? 0.0f : rest;
}

void StepAccumulator::setElapsed(float seconds)
{
    take(seconds);
}

void StepAccumulator::add(float seconds)
{
    take(m_remainder + seconds);
}

namespace
{
RealmContext* s_realms[RealmContext::kRealmCount] = {};
thread_local RealmContext* t_gameContext = nullptr;
} // namespace

RealmContext g_clientRealmContext(0);
RealmContext g_serverRealmContext(1);

RealmContext::RealmContext(uint32_t realm) : m_realm(realm)
{
    if (auto* facade = new (std::nothrow) MessageManagerFacade)
    {
        facade->m_manager = new (std::nothrow) MessageManager;
        if (facade->m_manager)
            m_messages = facade;
        else
            delete facade;
    }
    if (realm < kRealmCount)
        s_realms[realm] = this;
}

RealmContext::~RealmContext()
{
    delete m_bundleManager;
    m_bundleManager = nullptr;
    if (m_messages)
    {
        delete m_messages->m_manager;
        delete m_messages;
        m_messages = nullptr;
    }
    if (m_realm < kRealmCount && s_realms[m_realm] == this)
        s_realms[m_realm] = nullptr;
}

void RealmContext::dispatchMessages(double seconds)
{
    if (MessageManager* manager = messages())
        manager->dispatchQueued(seconds);
}

RealmContext* realmContext(uint32_t realm)
{
    return realm < RealmContext::kRealmCount ? s_realms[realm] : nullptr;
}

void setThreadGameContext(RealmContext* context)
{
    t_gameContext = context;
}

RealmContext* getThreadGameContext()
{
    return t_gameContext;
}

uint32_t getThreadTicks()
{
    RealmContext* context = t_gameContext;
    return context && context->m_gameTime ? context->m_gameTime->getTicks() : 0;
}

} // namespace km
