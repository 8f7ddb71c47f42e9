// The process-wide telemetry hub: events forwarded to an event sink, and reports of reflected
// transactions turned into text and handed to listeners.
//
// Events: every entry point takes the manager's lock for that one call and acts only when a
// sink is installed (begin answers 255 otherwise); the manager stores nothing of the event, and
// several calls building one event may interleave with another thread's (the sink's handles
// keep events apart).
// Reports: the stamp and the listener list are kept under a second lock, and a report walks a
// copy of the list taken under it, so listeners may be added from any thread while reports run;
// listeners are called without any lock held. The serializer is set at start-up, before reports.
//
// Entry points: telemetryManager() (the single manager, created on first use, never destroyed; safe
// from any thread), the event entry points, TelemetryManager (setSerializer, stampTransaction,
// serialize, report, addListener by pointer or by pointer slot), the three interfaces and
// makeFourCC.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Thread/Sync.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class TelemetryTransaction;

// A module, group, name or key: four ASCII characters, the first in the most significant byte
// (makeFourCC("GAME") == 0x47414D45, the value of the multi-character literal 'GAME').
constexpr uint32_t makeFourCC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// The handle begin answers when no sink is installed; add and send pass it on unchanged.
constexpr uint8_t kTelemetryNoEvent = 255;

// Implemented by the game's online layer; not owned by the manager.
class TelemetryEventSink
{
public:
    virtual uint8_t beginEvent(uint32_t module, uint32_t group, uint32_t name) = 0;
    // An attribute with an unsigned 32-bit value; no entry point of the manager uses it.
    virtual void addUint(uint8_t handle, uint32_t key, uint32_t value) = 0;
    virtual void addInt(uint8_t handle, uint32_t key, int32_t value) = 0;
    virtual void addInt64(uint8_t handle, uint32_t key, int64_t value) = 0;
    virtual void addFloat(uint8_t handle, uint32_t key, float value) = 0;
    virtual void addString(uint8_t handle, uint32_t key, const char* text) = 0;
    virtual void sendEvent(uint8_t handle) = 0;

protected:
    virtual ~TelemetryEventSink() = default;
};

// Turns a transaction into text; owned by the manager once set.
class TelemetrySerializer
{
public:
    virtual void serialize(String& output, const TelemetryTransaction& transaction) = 0;
    virtual ~TelemetrySerializer() = default;
};

// Receives the text of every report; not owned by the manager.
class TelemetryListener
{
public:
    virtual void onReport(const char* text) = 0;

protected:
    virtual ~TelemetryListener() = default;
};

class TelemetryManager
{
public:
    static constexpr const char* kNoSerializerText =
        "No TelemetrySerializer set in TelemetryManager";

    // Builds the process stamp "<machine name>-<seconds since 1970, low 32 bits>".
    TelemetryManager();
    // Destroys the serializer; the sink and the listeners belong to others.
    ~TelemetryManager();
    TelemetryManager(const TelemetryManager&) = delete;
    TelemetryManager& operator=(const TelemetryManager&) = delete;

    // ---- Events (each call under the lock; nothing happens without a sink) ----
    // Replaces the sink (the previous one is not destroyed); null removes it.
    void setEventSink(TelemetryEventSink* sink);
    // The sink's handle, or 255 without a sink.
    uint8_t beginEvent(uint32_t module, uint32_t group, uint32_t name);
    void addInt(uint8_t handle, uint32_t key, int32_t value);
    void addInt64(uint8_t handle, uint32_t key, int64_t value);
    void addFloat(uint8_t handle, uint32_t key, float value);
    void addString(uint8_t handle, uint32_t key, const char* text);
    void sendEvent(uint8_t handle);

    // ---- Reports ----
    // Destroys the previous serializer and keeps this one (null leaves none). Not to be called
    // while reports are running.
    void setSerializer(TelemetrySerializer* serializer);
    // Writes the process stamp and the transaction's reflected type name into its first two
    // fields (and keeps the name as the last reported type).
    void stampTransaction(TelemetryTransaction& transaction);
    // The serializer's text, or kNoSerializerText without one.
    void serialize(String& output, const TelemetryTransaction& transaction);
    // Stamps, serializes and hands the text to every listener in the order they were added.
    void report(TelemetryTransaction& transaction);
    // Appends a listener (null is ignored). Safe from any thread.
    void addListener(TelemetryListener* listener);
    // The same, for a listener pointer held in a slot (a null slot or null pointer is ignored).
    void addListener(TelemetryListener* const* listener);

    const char* processStamp() const { return m_processStamp.c_str(); }
    // The type name of the last stamped transaction (empty before the first). Read it from the
    // reporting thread.
    const char* lastTypeName() const { return m_lastTypeName.c_str(); }
    uint32_t listenerCount();

private:
    using ListenerVector = qvstl::vector<TelemetryListener*, ContainerAllocator>;

    ListenerVector m_listeners;
    TelemetryEventSink* m_eventSink = nullptr;
    TelemetrySerializer* m_serializer = nullptr;
    // The identity pair written into each transaction.
    CString m_processStamp;
    CString m_lastTypeName;
    CriticalSection m_lock;       // the sink and every call into it
    CriticalSection m_reportLock; // the listener list and the identity pair
};

// The single manager, created on first use from the global heap and never destroyed; null when
// that allocation fails (the next call tries again). Safe from any thread.
TelemetryManager* telemetryManager();

// ---- Event entry points on the single manager (nothing when it cannot be created) ----
void telemetrySetEventSink(TelemetryEventSink* sink);
uint8_t telemetryBeginEvent(uint32_t module, uint32_t group, uint32_t name);
void telemetryAddInt(uint8_t handle, uint32_t key, int32_t value);
void telemetryAddInt64(uint8_t handle, uint32_t key, int64_t value);
void telemetryAddFloat(uint8_t handle, uint32_t key, float value);
void telemetryAddString(uint8_t handle, uint32_t key, const char* text);
void telemetrySend(uint8_t handle);

} // namespace km
