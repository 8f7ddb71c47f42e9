// The recording stand-ins and the test transaction's reflection.
#include "TelemetryTestTypes.h"

#include <cstdio>

namespace km
{

KM_REFLECTION_MODULE(TelemetryTest)

KM_CLASS(LapTransaction, TelemetryTransaction, TelemetryTest, KM_FIELD(m_lap, "Lap"))

namespace
{
std::string hex(uint32_t code)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", code);
    return text;
}
} // namespace

uint8_t RecordingSink::beginEvent(uint32_t module, uint32_t group, uint32_t name)
{
    record("begin " + hex(module) + " " + hex(group) + " " + hex(name));
    return m_handle;
}

void RecordingSink::addUint(uint8_t handle, uint32_t key, uint32_t value)
{
    record("uint " + std::to_string(handle) + " " + hex(key) + " " + std::to_string(value));
}

void RecordingSink::addInt(uint8_t handle, uint32_t key, int32_t value)
{
    record("int " + std::to_string(handle) + " " + hex(key) + " " + std::to_string(value));
}

void RecordingSink::addInt64(uint8_t handle, uint32_t key, int64_t value)
{
    record("int64 " + std::to_string(handle) + " " + hex(key) + " " + std::to_string(value));
}

void RecordingSink::addFloat(uint8_t handle, uint32_t key, float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", double(value));
    record("float " + std::to_string(handle) + " " + hex(key) + " " + text);
}

void RecordingSink::addString(uint8_t handle, uint32_t key, const char* text)
{
    record("string " + std::to_string(handle) + " " + hex(key) + " " + text);
}

void RecordingSink::sendEvent(uint8_t handle)
{
    record("send " + std::to_string(handle));
}

std::vector<std::string> RecordingSink::calls()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_calls;
}

void RecordingSink::record(const std::string& line)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.push_back(line);
}

void RecordingListener::onReport(const char* text)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_texts.push_back(text);
    if (order)
        order->push_back(id);
}

std::vector<std::string> RecordingListener::texts()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_texts;
}

void CountingSerializer::serialize(String& output, const TelemetryTransaction& transaction)
{
    const auto& lap = static_cast<const LapTransaction&>(transaction);
    output.assignFormat("%s|%s|%d", transaction.m_typeName.c_str(),
                        transaction.m_processStamp.c_str(), int(lap.m_lap));
}

} // namespace km
