#include "Engine/Network/Message/NetworkMessage.h"

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Stream/BitStream.h"

#include <atomic>
#include <mutex>

namespace km
{

void writeNetworkString(BitStreamWriter& writer, const CString& text)
{
    writer.writeString(text.c_str(), text.length());
}

bool readNetworkString(BitStreamReader& reader, CString& text)
{
    char storage[kNetworkStringMaxLength + 1];
    TextBuffer buffer(storage, sizeof(storage));
    reader.readString(buffer);
    if (reader.overflowed())
    {
        text.assign("", 0);
        return false;
    }
    text.assign(buffer.c_str(), uint32_t(buffer.length()));
    return true;
}

namespace
{
struct FactoryEntry
{
    uint32_t typeHash;
    NetworkMessageFactory factory;
};
constexpr uint32_t kMaxFactories = 256;
FactoryEntry s_factories[kMaxFactories];
std::atomic<uint32_t> s_factoryCount{0};
std::mutex s_registerLock;
} // namespace

bool registerNetworkMessageFactory(uint32_t typeHash, NetworkMessageFactory factory)
{
    std::lock_guard<std::mutex> lock(s_registerLock);
    const uint32_t count = s_factoryCount.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i)
        if (s_factories[i].typeHash == typeHash)
            return s_factories[i].factory == factory;
    if (count == kMaxFactories || factory == nullptr)
        return false;
    s_factories[count] = {typeHash, factory};
    s_factoryCount.store(count + 1, std::memory_order_release);
    return true;
}

NetworkMessage* createNetworkMessage(uint32_t typeHash)
{
    const uint32_t count = s_factoryCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < count; ++i)
        if (s_factories[i].typeHash == typeHash)
            return s_factories[i].factory();
    return nullptr;
}

} // namespace km
