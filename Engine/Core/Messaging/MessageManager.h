// The engine message manager: engine messages go to the listeners registered for their
// category, at once (dispatchMessage) or through the timed queue (dispatchQueued).
//
// Listeners register and unregister from any thread while other threads dispatch. Changes are
// recorded in two pending sets under the listener lock ("MessageManagerListeners") and applied
// to the category sets under the exclusive dispatch lock at the start of the next outermost
// dispatch, so no set changes while a thread walks it. Each entry counts the deliveries running
// in it; unregistration waits (without the listener lock) until no other thread is inside.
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

// Implemented by whoever receives engine messages.
class MessageListener
{
public:
    virtual void onMessage(const Message& message) = 0;
    // The listener's order among the listeners of a category, smaller first. Asked at
    // registration and unregistration, so it must not change in between.
    virtual uint16_t getMessagePriority() const { return 0; }

protected:
    ~MessageListener() = default;
};

namespace detail
{
// One listener registered for one category.
struct MessageListenerEntry
{
    static constexpr uint32_t kRemovalMark = 0x80000000u;
    MessageListener* listener;
    uint32_t category;
    uint32_t priorityWord; // bits 0-30 priority, bit 31 marked for removal (atomic access)
    uint32_t inFlight;     // deliveries running in this entry now (atomic access)
};

// An ordered set of entries (priority, listener address, category) with storage for 16
// entries inline; more come from the heap.
class MessageListenerSet
{
public:
    static constexpr uint32_t kInline = 16;
    MessageListenerSet() = default;
    ~MessageListenerSet();
    MessageListenerSet(const MessageListenerSet&) = delete;
    MessageListenerSet& operator=(const MessageListenerSet&) = delete;

    MessageListenerEntry* find(const MessageListenerEntry& key);
    // False when an equal entry is present already.
    bool insert(const MessageListenerEntry& key);
    bool erase(const MessageListenerEntry& key);
    void clear() { m_count = 0; }
    uint32_t size() const { return m_count; }
    MessageListenerEntry* begin() { return m_data; }
    MessageListenerEntry* end() { return m_data + m_count; }

private:
    uint32_t lowerBound(const MessageListenerEntry& key) const;

    MessageListenerEntry m_inline[kInline];
    MessageListenerEntry* m_data = m_inline;
    uint32_t m_count = 0;
    uint32_t m_capacity = kInline;
};

struct MessageCategoryNode
{
    uint32_t category;
    bool fromHeap;
    MessageCategoryNode* next;
    MessageListenerSet set;
};
} // namespace detail

class MessageManager
{
public:
    MessageManager();
    // Destroys the messages still queued.
    ~MessageManager();
    MessageManager(const MessageManager&) = delete;
    MessageManager& operator=(const MessageManager&) = delete;

    // Constructs the process's default manager once (later calls do nothing) and makes it the
    // current manager; it is torn down at process exit. Cannot fail.
    static void createDefault();

    // True when the registration was added (effective at the next outermost dispatch) or its
    // pending removal cancelled; false when already registered or pending.
    bool registerListener(uint32_t category, MessageListener* listener);
    // True when a registration was found and removed (or its pending addition cancelled). When
    // it answers true, no other thread is inside the listener for this category and no later
    // dispatch calls it; a listener may unregister itself from inside onMessage.
    bool unregisterListener(uint32_t category, MessageListener* listener);
    // Delivers at once to the category's listeners; the caller keeps the message.
    void dispatchMessage(const Message& message);
    // Advances the queue clock and the frame counter and delivers (then destroys) the messages
    // due, except those queued during this frame.
    void dispatchQueued(double deltaSeconds);
    // Destroys every queued message undelivered.
    void clearQueue();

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
    // The depth of the calling thread's active dispatches (0 outside any delivery).
    static uint32_t activeDispatchDepth();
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
    static constexpr uint32_t kBuckets = 61;
    static constexpr uint32_t kInlineCategories = 64;

    void applyChanges();
    detail::MessageCategoryNode* findCategory(uint32_t category);
    detail::MessageCategoryNode* findOrAddCategory(uint32_t category);
    void updatePendingFlag();

    Platform::SrwLock m_dispatchLock{};
    Platform::CriticalSection m_listenerLock; // "MessageManagerListeners"
    detail::MessageCategoryNode* m_buckets[kBuckets] = {};
    alignas(detail::MessageCategoryNode) unsigned char m_nodeStorage
        [kInlineCategories * sizeof(detail::MessageCategoryNode)];
    uint32_t m_inlineNodesUsed = 0;
    detail::MessageListenerSet m_pendingAdditions;
    detail::MessageListenerSet m_pendingRemovals;
    bool m_changesPending = false; // written under the listener lock, read as a hint (atomic)

    Platform::CriticalSection m_queueLock; // "MessageManagerQueue"
    uint32_t m_frameCounter = 0;
    Message* m_queueHead = nullptr;
    double m_queueClock = 0.0;
};

// The current message manager; null before createDefault and after the exit tear-down.
MessageManager* currentMessageManager();

} // namespace km
