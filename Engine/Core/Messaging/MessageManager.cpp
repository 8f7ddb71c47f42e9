// The process's default message manager: built in static storage by this library's static
// initialiser and published as the current manager until process exit.
#include "Engine/Core/Messaging/MessageManager.h"

// Message is used through its inline fields only.
#include "Engine/Core/Reflection/Messages.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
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

MessageManager::MessageManager() = default;

MessageManager::~MessageManager()
{
    clearQueue();
    m_pendingAdditions.clear();
    m_pendingRemovals.clear();
    for (detail::MessageCategoryNode*& head : m_buckets)
    {
        while (detail::MessageCategoryNode* node = head)
        {
            head = node->next;
            const bool fromHeap = node->fromHeap;
            node->~MessageCategoryNode();
            if (fromHeap)
                ::operator delete(static_cast<void*>(node));
        }
    }
}

namespace detail
{

namespace
{

uint32_t loadPriorityWord(const MessageListenerEntry& e)
{
    return std::atomic_ref<const uint32_t>(e.priorityWord).load(std::memory_order_acquire);
}

// Set order: priority, then listener address, then category (the mark is not part of the key).
bool entryLess(const MessageListenerEntry& a, const MessageListenerEntry& b)
{
    const uint32_t pa = loadPriorityWord(a) & ~MessageListenerEntry::kRemovalMark;
    const uint32_t pb = loadPriorityWord(b) & ~MessageListenerEntry::kRemovalMark;
    if (pa != pb)
        return pa < pb;
    const uintptr_t la = reinterpret_cast<uintptr_t>(a.listener);
    const uintptr_t lb = reinterpret_cast<uintptr_t>(b.listener);
    if (la != lb)
        return la < lb;
    return a.category < b.category;
}

} // namespace

MessageListenerSet::~MessageListenerSet()
{
    if (m_data != m_inline)
        ::operator delete(static_cast<void*>(m_data));
}

uint32_t MessageListenerSet::lowerBound(const MessageListenerEntry& key) const
{
    uint32_t lo = 0, hi = m_count;
    while (lo < hi)
    {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (entryLess(m_data[mid], key))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

MessageListenerEntry* MessageListenerSet::find(const MessageListenerEntry& key)
{
    const uint32_t i = lowerBound(key);
    if (i < m_count && !entryLess(key, m_data[i]))
        return &m_data[i];
    return nullptr;
}

bool MessageListenerSet::insert(const MessageListenerEntry& key)
{
    const uint32_t i = lowerBound(key);
    if (i < m_count && !entryLess(key, m_data[i]))
        return false;
    if (m_count == m_capacity)
    {
        const uint32_t capacity = m_capacity * 2;
        auto* fresh = static_cast<MessageListenerEntry*>(
            ::operator new(sizeof(MessageListenerEntry) * capacity));
        std::memcpy(fresh, m_data, sizeof(MessageListenerEntry) * m_count);
        if (m_data != m_inline)
            ::operator delete(static_cast<void*>(m_data));
        m_data = fresh;
        m_capacity = capacity;
    }
    std::memmove(m_data + i + 1, m_data + i, sizeof(MessageListenerEntry) * (m_count - i));
    m_data[i] = key;
    ++m_count;
    return true;
}

bool MessageListenerSet::erase(const MessageListenerEntry& key)
{
    MessageListenerEntry* e = find(key);
    if (!e)
        return false;
    const uint32_t i = uint32_t(e - m_data);
    std::memmove(m_data + i, m_data + i + 1, sizeof(MessageListenerEntry) * (m_count - i - 1));
    --m_count;
    return true;
}

} // namespace detail

namespace
{

using detail::MessageListenerEntry;

MessageListenerEntry makeKey(uint32_t category, MessageListener* listener)
{
    const uint32_t priority = listener->getMessagePriority();
    return MessageListenerEntry{listener, category, priority, 0};
}

uint32_t loadInFlight(MessageListenerEntry& e)
{
    return std::atomic_ref<uint32_t>(e.inFlight).load(std::memory_order_acquire);
}

bool isMarked(MessageListenerEntry& e)
{
    return std::atomic_ref<uint32_t>(e.priorityWord).load(std::memory_order_acquire) &
           MessageListenerEntry::kRemovalMark;
}

void setMark(MessageListenerEntry& e, bool marked)
{
    std::atomic_ref<uint32_t> word(e.priorityWord);
    if (marked)
        word.fetch_or(MessageListenerEntry::kRemovalMark, std::memory_order_acq_rel);
    else
        word.fetch_and(~MessageListenerEntry::kRemovalMark, std::memory_order_acq_rel);
}

} // namespace

detail::MessageCategoryNode* MessageManager::findCategory(uint32_t category)
{
    for (detail::MessageCategoryNode* n = m_buckets[category % kBuckets]; n; n = n->next)
        if (n->category == category)
            return n;
    return nullptr;
}

detail::MessageCategoryNode* MessageManager::findOrAddCategory(uint32_t category)
{
    if (detail::MessageCategoryNode* n = findCategory(category))
        return n;
    void* storage;
    const bool fromHeap = m_inlineNodesUsed == kInlineCategories;
    if (fromHeap)
        storage = ::operator new(sizeof(detail::MessageCategoryNode));
    else
        storage = m_nodeStorage + sizeof(detail::MessageCategoryNode) * m_inlineNodesUsed++;
    auto* node = ::new (storage) detail::MessageCategoryNode();
    node->category = category;
    node->fromHeap = fromHeap;
    detail::MessageCategoryNode*& head = m_buckets[category % kBuckets];
    node->next = head;
    head = node;
    return node;
}

void MessageManager::updatePendingFlag()
{
    std::atomic_ref<bool>(m_changesPending)
        .store(m_pendingAdditions.size() != 0 || m_pendingRemovals.size() != 0,
               std::memory_order_release);
}

bool MessageManager::registerListener(uint32_t category, MessageListener* listener)
{
    if (!listener)
        return false;
    const MessageListenerEntry key = makeKey(category, listener);
    m_listenerLock.enter();
    bool added;
    detail::MessageCategoryNode* node = findCategory(category);
    MessageListenerEntry* entry = node ? node->set.find(key) : nullptr;
    if (entry && !isMarked(*entry))
        added = false;
    else if (entry)
    {
        m_pendingRemovals.erase(key);
        setMark(*entry, false);
        added = true;
    }
    else
        added = m_pendingAdditions.insert(key);
    updatePendingFlag();
    m_listenerLock.leave();
    return added;
}

bool MessageManager::unregisterListener(uint32_t category, MessageListener* listener)
{
    if (!listener)
        return false;
    const MessageListenerEntry key = makeKey(category, listener);
    m_listenerLock.enter();
    detail::MessageCategoryNode* node = findCategory(category);
    MessageListenerEntry* entry = node ? node->set.find(key) : nullptr;
    if (!entry)
    {
        const bool found = m_pendingAdditions.erase(key);
        updatePendingFlag();
        m_listenerLock.leave();
        return found;
    }
    if (isMarked(*entry))
    {
        m_listenerLock.leave();
        return false;
    }
    setMark(*entry, true);
    m_pendingRemovals.insert(key);
    updatePendingFlag();
    if (loadInFlight(*entry) == 0)
    {
        m_listenerLock.leave();
        return true;
    }
    // Deliveries further up this thread's own stack are not waited for.
    const uint32_t own = countActiveDispatches(entry);
    // The listener lock is released before waiting: the delivering thread may need it (to
    // register or unregister) before it can leave the listener.
    m_listenerLock.leave();
    // A thread inside a delivery already holds the dispatch lock shared, so the sets cannot
    // change under it; it must not take the lock again (a waiting writer would block it).
    const bool nested = activeDispatchDepth() != 0;
    for (;;)
    {
        if (!nested)
            Platform::acquireSrwShared(m_dispatchLock);
        detail::MessageCategoryNode* n = findCategory(category);
        MessageListenerEntry* e = n ? n->set.find(key) : nullptr;
        const bool done = !e || loadInFlight(*e) == own;
        if (!nested)
            Platform::releaseSrwShared(m_dispatchLock);
        if (done)
            break;
        Platform::yieldThread();
    }
    return true;
}

void MessageManager::applyChanges()
{
    if (!std::atomic_ref<bool>(m_changesPending).load(std::memory_order_acquire))
        return;
    Platform::acquireSrwExclusive(m_dispatchLock);
    m_listenerLock.enter();
    for (MessageListenerEntry& e : m_pendingRemovals)
        if (detail::MessageCategoryNode* node = findCategory(e.category))
            node->set.erase(e);
    for (MessageListenerEntry& e : m_pendingAdditions)
        findOrAddCategory(e.category)->set.insert(e);
    m_pendingRemovals.clear();
    m_pendingAdditions.clear();
    updatePendingFlag();
    m_listenerLock.leave();
    Platform::releaseSrwExclusive(m_dispatchLock);
}

void MessageManager::dispatchMessage(const Message& message)
{
    const bool outermost = activeDispatchDepth() == 0;
    if (outermost)
    {
        applyChanges();
        Platform::acquireSrwShared(m_dispatchLock);
    }
    if (detail::MessageCategoryNode* node = findCategory(message.categoryHash()))
    {
        for (MessageListenerEntry& e : node->set)
        {
            std::atomic_ref<uint32_t> inFlight(e.inFlight);
            inFlight.fetch_add(1, std::memory_order_acq_rel);
            if (!isMarked(e))
            {
                DispatchScope scope(&e);
                e.listener->onMessage(message);
            }
            inFlight.fetch_sub(1, std::memory_order_acq_rel);
        }
    }
    if (outermost)
        Platform::releaseSrwShared(m_dispatchLock);
}

void MessageManager::dispatchQueued(double deltaSeconds)
{
    applyChanges();
    m_queueLock.enter();
    ++m_frameCounter;
    m_queueClock += deltaSeconds;
    Message* due = nullptr;
    Message** tail = &due;
    while (m_queueHead && m_queueHead->m_dueTime <= m_queueClock &&
           m_queueHead->m_postedFrame != m_frameCounter)
    {
        Message* m = m_queueHead;
        m_queueHead = m->m_next;
        m->m_next = nullptr;
        *tail = m;
        tail = &m->m_next;
    }
    m_queueLock.leave();
    while (Message* m = due)
    {
        due = m->m_next;
        m->m_next = nullptr;
        dispatchMessage(*m);
        m->destroy(1);
    }
}

void MessageManager::clearQueue()
{
    applyChanges();
    m_queueLock.enter();
    Message* m = m_queueHead;
    m_queueHead = nullptr;
    m_queueLock.leave();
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

uint32_t MessageManager::activeDispatchDepth()
{
    return t_dispatch.count;
}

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
