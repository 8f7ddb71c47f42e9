// The process's default message manager: built in static storage by this library's static
// initialiser and published as the current manager until process exit.
#include "Engine/Core/Messaging/MessageManager.h"

// Message is used through its inline fields only.
#include "Engine/Core/Reflection/Messages.h"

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

void destroyDefault();

// The default manager exists from start-up on in every program that uses messages. Building it
// allocates nothing, so it does not depend on memory start-up having run.
[[maybe_unused]] const bool s_defaultCreated = (MessageManager::createDefault(), true);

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

MessageManager::~MessageManager()
{
    Message* m = m_queueHead;
    m_queueHead = nullptr;
    while (m)
    {
        Message* next = m->m_next;
        m->destroy(1);
        m = next;
    }
}

void MessageManager::queueMessage(Message* message, float delay)
{
    if (!message)
        return;
    if (MessageManager* manager = currentMessageManager())
        manager->enqueueTimed(message, delay);
    else
        message->destroy(1);
}

void MessageManager::enqueueTimed(Message* message, float delay)
{
    m_queueLock.enter();
    message->m_postedFrame = m_frameCounter;
    message->m_dueTime = m_queueClock + double(delay);
    Message** link = &m_queueHead;
    while (*link && !((*link)->m_dueTime > message->m_dueTime))
        link = &(*link)->m_next;
    message->m_next = *link;
    *link = message;
    m_queueLock.leave();
}

Message* MessageManager::takeDueMessage()
{
    m_queueLock.enter();
    Message* head = m_queueHead;
    if (head && head->m_dueTime <= m_queueClock)
    {
        m_queueHead = head->m_next;
        head->m_next = nullptr;
    }
    else
        head = nullptr;
    m_queueLock.leave();
    return head;
}

namespace
{

// The calling thread's dispatch record: the listeners it is dispatching to, innermost last.
struct DispatchRecord
{
    const void* listeners[MessageManager::kMaxActiveDispatches];
    uint32_t count;
};
thread_local constinit DispatchRecord t_dispatch{};

} // namespace

uint32_t MessageManager::countActiveDispatches(const void* listener)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < t_dispatch.count; ++i)
        n += t_dispatch.listeners[i] == listener;
    return n;
}

MessageManager::DispatchScope::DispatchScope(const void* listener)
    : m_recorded(t_dispatch.count < kMaxActiveDispatches)
{
    if (m_recorded)
        t_dispatch.listeners[t_dispatch.count++] = listener;
}

MessageManager::DispatchScope::~DispatchScope()
{
    if (m_recorded)
        --t_dispatch.count;
}

MessageManager* currentMessageManager()
{
    MessageManagerHolder* holder = s_current.load(std::memory_order_acquire);
    return holder ? holder->manager : nullptr;
}

} // namespace km
