// The telemetry manager, its single instance and the event entry points.
//
// The event path never holds the report lock and the report path never holds the event lock,
// and no lock is held while a listener or the serializer runs, so a listener may itself send
// events or add listeners.
#include "Engine/Core/Telemetry/TelemetryManager.h"

#include "Engine/Core/Settings/MachineName.h"
#include "Engine/Core/Telemetry/TelemetryTransaction.h"
#include "Engine/Core/Text/Strings/TypedValueText.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Platform/System/Calendar.h"

#include <atomic>
#include <new>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(Core)

KM_CLASS(TelemetryTransaction, DataContainer, Core,
         KM_FIELD(m_processStamp, "ProcessStamp") KM_FIELD(m_typeName, "TypeName"))

namespace
{

class LockGuard
{
public:
    explicit LockGuard(CriticalSection& lock) : m_lock(lock) { m_lock.lock(); }
    ~LockGuard() { m_lock.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    CriticalSection& m_lock;
};

std::atomic<TelemetryManager*> s_manager{nullptr};

} // namespace

TelemetryManager::TelemetryManager()
{
    // The stamp has a resolution of one second: managers built in the same second on the same
    // machine carry the same stamp.
    const uint32_t seconds = uint32_t(uint64_t(Platform::currentTimeSeconds()));
    const String secondsText = toString(seconds);
    char stamp[128];
    formatShortString(stamp, "%s-%s", getMachineName(), secondsText.c_str());
    m_processStamp.assign(stamp);
}

TelemetryManager::~TelemetryManager()
{
    delete m_serializer;
}

// ---- Events ------------------------------------------------------------------------------------

void TelemetryManager::setEventSink(TelemetryEventSink* sink)
{
    LockGuard guard(m_lock);
    m_eventSink = sink;
}

uint8_t TelemetryManager::beginEvent(uint32_t module, uint32_t group, uint32_t name)
{
    LockGuard guard(m_lock);
    return m_eventSink ? m_eventSink->beginEvent(module, group, name) : kTelemetryNoEvent;
}

void TelemetryManager::addInt(uint8_t handle, uint32_t key, int32_t value)
{
    LockGuard guard(m_lock);
    if (m_eventSink)
        m_eventSink->addInt(handle, key, value);
}

void TelemetryManager::addInt64(uint8_t handle, uint32_t key, int64_t value)
{
    LockGuard guard(m_lock);
    if (m_eventSink)
        m_eventSink->addInt64(handle, key, value);
}

void TelemetryManager::addFloat(uint8_t handle, uint32_t key, float value)
{
    LockGuard guard(m_lock);
    if (m_eventSink)
        m_eventSink->addFloat(handle, key, value);
}

void TelemetryManager::addString(uint8_t handle, uint32_t key, const char* text)
{
    LockGuard guard(m_lock);
    if (m_eventSink)
        m_eventSink->addString(handle, key, text);
}

void TelemetryManager::sendEvent(uint8_t handle)
{
    LockGuard guard(m_lock);
    if (m_eventSink)
        m_eventSink->sendEvent(handle);
}

// ---- Reports -----------------------------------------------------------------------------------

void TelemetryManager::setSerializer(TelemetrySerializer* serializer)
{
    if (serializer == m_serializer)
        return; // re-installing the current one must not destroy it
    delete m_serializer;
    m_serializer = serializer;
}

void TelemetryManager::stampTransaction(TelemetryTransaction& transaction)
{
    LockGuard guard(m_reportLock);
    m_lastTypeName.assign(transaction.getType()->getName());
    transaction.m_processStamp = m_processStamp;
    transaction.m_typeName = m_lastTypeName;
}

void TelemetryManager::serialize(String& output, const TelemetryTransaction& transaction)
{
    if (m_serializer)
        m_serializer->serialize(output, transaction);
    else
        output = kNoSerializerText;
}

void TelemetryManager::report(TelemetryTransaction& transaction)
{
    // A copy of the list taken with the stamp: listeners added meanwhile hear the next report.
    ListenerVector listeners;
    {
        LockGuard guard(m_reportLock);
        stampTransaction(transaction);
        listeners.assign(m_listeners.begin(), m_listeners.end());
    }
    String text;
    serialize(text, transaction);
    for (TelemetryListener* listener : listeners)
        listener->onReport(text.c_str());
}

void TelemetryManager::addListener(TelemetryListener* listener)
{
    if (!listener)
        return; // a null entry would stop every later report
    LockGuard guard(m_reportLock);
    m_listeners.insert(m_listeners.end(), listener);
}

void TelemetryManager::addListener(TelemetryListener* const* listener)
{
    if (listener)
        addListener(*listener);
}

uint32_t TelemetryManager::listenerCount()
{
    LockGuard guard(m_reportLock);
    return uint32_t(m_listeners.size());
}

// ---- The single manager
// --------------------------------------------------------------------------

TelemetryManager* telemetryManager()
{
    TelemetryManager* manager = s_manager.load(std::memory_order_acquire);
    if (manager)
        return manager;
    void* memory = ::operator new(sizeof(TelemetryManager),
                                  std::align_val_t(alignof(TelemetryManager)), std::nothrow);
    if (!memory)
        return nullptr;
    TelemetryManager* fresh = ::new (memory) TelemetryManager();
    // Two threads racing on the first use: one manager wins, the other is undone unseen.
    if (s_manager.compare_exchange_strong(manager, fresh, std::memory_order_acq_rel,
                                          std::memory_order_acquire))
        return fresh;
    fresh->~TelemetryManager();
    ::operator delete(memory, std::align_val_t(alignof(TelemetryManager)));
    return manager;
}

void telemetrySetEventSink(TelemetryEventSink* sink)
{
    if (TelemetryManager* manager = telemetryManager())
        manager->setEventSink(sink);
}

uint8_t telemetryBeginEvent(uint32_t module, uint32_t group, uint32_t name)
{
    TelemetryManager* manager = telemetryManager();
    return manager ? manager->beginEvent(module, group, name) : kTelemetryNoEvent;
}

void telemetryAddInt(uint8_t handle, uint32_t key, int32_t value)
{
    if (TelemetryManager* manager = telemetryManager())
        manager->addInt(handle, key, value);
}

void telemetryAddInt64(uint8_t handle, uint32_t key, int64_t value)
{
    if (TelemetryManager* manager = telemetryManager())
        manager->addInt64(handle, key, value);
}

void telemetryAddFloat(uint8_t handle, uint32_t key, float value)
{
    if (TelemetryManager* manager = telemetryManager())
        manager->addFloat(handle, key, value);
}

void telemetryAddString(uint8_t handle, uint32_t key, const char* text)
{
    if (TelemetryManager* manager = telemetryManager())
        manager->addString(handle, key, text);
}

void telemetrySend(uint8_t handle)
{
    if (TelemetryManager* manager = telemetryManager())
        manager->sendEvent(handle);
}

} // namespace km
