// The engine message manager: engine messages go to the listeners registered for their
// category, at once or through the timed queue. For now the process's default manager and the
// timed queue exist; registration and dispatch come with the settings and scripting layer.
//
// The timed queue is a singly linked list of messages (Reflection/Messages.h) sorted by due
// time, equal due times in the order queued. Any thread may queue (under the queue lock, the
// "MessageManagerQueue" lock); the game loop thread takes due messages off the head.
#pragma once

#include "Platform/System/System.h"

#include <cstdint>

namespace km
{

class Message;

class MessageManager
{
public:
    MessageManager() = default;
    // Destroys the messages still queued.
    ~MessageManager();
    MessageManager(const MessageManager&) = delete;
    MessageManager& operator=(const MessageManager&) = delete;

    // Constructs the process's default manager once (later calls do nothing) and makes it the
    // current manager; it is torn down at process exit. Cannot fail.
    static void createDefault();

    // Gives the message to the current manager's timed queue; with no manager the message is
    // destroyed.
    static void queueMessage(Message* message, float delay);
    // Stamps the frame and the due time (queue clock + delay) and inserts the message before the
    // first queued message due later, so equal due times keep their queuing order.
    void enqueueTimed(Message* message, float delay);
    // Takes the head off the queue when it is due at the queue clock; null otherwise. The caller
    // dispatches and destroys it.
    Message* takeDueMessage();

    Message* queueHead() const { return m_queueHead; }
    double queueClock() const { return m_queueClock; }
    void setQueueClock(double seconds) { m_queueClock = seconds; }
    uint32_t frameCounter() const { return m_frameCounter; }
    void nextFrame() { ++m_frameCounter; }

    // The number of the calling thread's active dispatches that go to listener.
    static uint32_t countActiveDispatches(const void* listener);
    // Marks a dispatch to listener as active on this thread for the scope's life (nested
    // dispatches stack; at most kMaxActiveDispatches are recorded).
    static constexpr uint32_t kMaxActiveDispatches = 64;
    class DispatchScope
    {
    public:
        explicit DispatchScope(const void* listener);
        ~DispatchScope();
        DispatchScope(const DispatchScope&) = delete;
        DispatchScope& operator=(const DispatchScope&) = delete;

    private:
        bool m_recorded;
    };

private:
    Platform::CriticalSection m_queueLock; // "MessageManagerQueue"
    uint32_t m_frameCounter = 0;
    Message* m_queueHead = nullptr;
    double m_queueClock = 0.0;
};

// The current message manager; null before createDefault and after the exit tear-down.
MessageManager* currentMessageManager();

} // namespace km
