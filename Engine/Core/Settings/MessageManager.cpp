// The process's default message manager: built in static storage by the last step of memory
// start-up and published as the current manager until process exit.
#include "Engine/Core/Settings/MessageManager.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace km
{
namespace
{

// The holder that publishes the default manager.
struct MessageManagerHolder
{
    MessageManager* manager;
};

alignas(MessageManager) unsigned char s_defaultStorage[sizeof(MessageManager)];
constinit MessageManagerHolder s_defaultHolder{nullptr};
constinit std::atomic<MessageManagerHolder*> s_current{nullptr};
constinit std::atomic<bool> s_created{false};

void destroyDefault()
{
    s_current.store(nullptr, std::memory_order_release);
    if (MessageManager* manager = s_defaultHolder.manager)
    {
        s_defaultHolder.manager = nullptr;
        manager->~MessageManager();
    }
}

} // namespace

void MessageManager::createDefault()
{
    if (s_created.exchange(true, std::memory_order_acq_rel))
        return;
    s_defaultHolder.manager = ::new (static_cast<void*>(s_defaultStorage)) MessageManager();
    s_current.store(&s_defaultHolder, std::memory_order_release);
    std::atexit(&destroyDefault);
}

MessageManager* currentMessageManager()
{
    MessageManagerHolder* holder = s_current.load(std::memory_order_acquire);
    return holder ? holder->manager : nullptr;
}

} // namespace km
