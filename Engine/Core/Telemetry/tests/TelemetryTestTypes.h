// Recording stand-ins for the sink, serializer and listeners, and a reflected transaction.
#pragma once

#include "Engine/Core/Telemetry/TelemetryManager.h"
#include "Engine/Core/Telemetry/TelemetryTransaction.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(TelemetryTest)

class LapTransaction : public TelemetryTransaction
{
    KM_REFLECTED_CLASS(LapTransaction)
public:
    int32_t m_lap = 0;
};

// Every call as one line of text, e.g. "begin 47414D45 53455353 53545254" or "int 7 6C617073 3".
class RecordingSink : public TelemetryEventSink
{
public:
    explicit RecordingSink(uint8_t handle = 7) : m_handle(handle) {}
    ~RecordingSink() override = default;

    uint8_t beginEvent(uint32_t module, uint32_t group, uint32_t name) override;
    void addUint(uint8_t handle, uint32_t key, uint32_t value) override;
    void addInt(uint8_t handle, uint32_t key, int32_t value) override;
    void addInt64(uint8_t handle, uint32_t key, int64_t value) override;
    void addFloat(uint8_t handle, uint32_t key, float value) override;
    void addString(uint8_t handle, uint32_t key, const char* text) override;
    void sendEvent(uint8_t handle) override;

    std::vector<std::string> calls();

private:
    void record(const std::string& line);

    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    uint8_t m_handle;
};

class RecordingListener : public TelemetryListener
{
public:
    ~RecordingListener() override = default;
    void onReport(const char* text) override;
    std::vector<std::string> texts();

    // Every listener of a test appends its id here, to check the calling order.
    std::vector<int>* order = nullptr;
    int id = 0;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

// Writes "<type>|<stamp>|<lap>" and counts its own destruction.
class CountingSerializer : public TelemetrySerializer
{
public:
    explicit CountingSerializer(int* destroyed) : m_destroyed(destroyed) {}
    ~CountingSerializer() override { ++*m_destroyed; }
    void serialize(String& output, const TelemetryTransaction& transaction) override;

private:
    int* m_destroyed;
};

} // namespace km
