// The level bundle loader: the running count and the priority queue, both decided under m_lock.
#include "LevelBundleLoader.h"

#include <cstdio>
#include <cstring>

namespace km
{

// Wraps the caller's listener of a started throttled load; passes the place in the limit on
// when the load finishes, then deletes itself.
class LevelBundleLoader::ThrottledLoadListener final : public BundleListener
{
public:
    ThrottledLoadListener(LevelBundleLoader* loader, BundleListener* inner)
        : m_loader(loader), m_inner(inner)
    {
    }
    void onRequested(uint32_t, const char*, int32_t) override {}
    void onFinished(uint32_t id, const char* name, int32_t compartment, bool empty) override
    {
        m_loader->finishThrottled();
        if (m_inner != nullptr)
            m_inner->onFinished(id, name, compartment, empty);
        delete this;
    }

private:
    LevelBundleLoader* m_loader;
    BundleListener* m_inner;
};

LevelBundleLoader::LevelBundleLoader(IBundleManager* manager, int32_t maxConcurrent,
                                     Allocator* allocator)
    : m_allocator(allocator), m_manager(manager), m_maxConcurrent(maxConcurrent)
{
}

LevelBundleLoader::~LevelBundleLoader() = default;

uint32_t LevelBundleLoader::load(const char* name, uint32_t kind, bool hold, int32_t priority,
                                 BundleListener* listener, int32_t parent, int32_t hint)
{
    if (name == nullptr || std::strlen(name) > kMaxBundleNameLength)
        return m_manager->load(name, kind, hold, priority, listener, parent, hint);
    uint32_t id = bundleId(name, kind);
    if (kind != 2 || m_manager->isKnown(id))
        return m_manager->load(name, kind, hold, priority, listener, parent, hint);

    QueuedBundleLoad entry{};
    std::memcpy(entry.name, name, std::strlen(name) + 1);
    entry.id = id;
    entry.kind = 2;
    entry.hold = hold;
    entry.hint = hint;
    entry.priority = priority;
    entry.listener = listener;
    entry.parent = parent;

    // Deciding and queueing under one lock keeps the limit and never strands a queued load.
    m_lock.lock();
    bool startNow = m_running.load() < m_maxConcurrent;
    if (startNow)
    {
        m_running.fetch_add(1);
    }
    else
    {
        auto at = m_queue.begin();
        while (at != m_queue.end() && at->priority <= priority)
            ++at;
        m_queue.insert(at, entry);
    }
    m_lock.unlock();
    if (startNow)
        start(entry);
    return id;
}

void LevelBundleLoader::start(const QueuedBundleLoad& entry)
{
    m_manager->load(entry.name, 2, entry.hold, entry.priority,
                    new ThrottledLoadListener(this, entry.listener), entry.parent, entry.hint);
}

void LevelBundleLoader::finishThrottled()
{
    QueuedBundleLoad next;
    m_lock.lock();
    bool handOver = !m_queue.empty();
    if (handOver)
    {
        next = m_queue.front();
        m_queue.erase(m_queue.begin());
    }
    else
    {
        m_running.fetch_sub(1);
    }
    m_lock.unlock();
    // The finished load's place passes to the queue head; the running count is unchanged.
    if (handOver)
        start(next);
}

void LevelBundleLoader::reprioritize(uint32_t id, int32_t priority)
{
    if (m_manager->isKnown(id))
        return;
    QueuedBundleLoad entry;
    bool found = false;
    m_lock.lock();
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
    {
        if (it->id == id)
        {
            if (it->priority != priority)
            {
                entry = *it;
                m_queue.erase(it);
                found = true;
            }
            break;
        }
    }
    m_lock.unlock();
    if (found)
        load(entry.name, entry.kind, entry.hold, priority, entry.listener, entry.parent,
             entry.hint);
}

void LevelBundleLoader::release(uint32_t id, BundleListener* listener)
{
    if (m_manager->isKnown(id))
    {
        m_manager->release(id, listener);
        return;
    }
    QueuedBundleLoad entry;
    bool found = false;
    m_lock.lock();
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
    {
        if (it->id == id)
        {
            entry = *it;
            m_queue.erase(it);
            found = true;
            break;
        }
    }
    m_lock.unlock();
    if (!found)
        return;
    if (entry.listener != nullptr)
        entry.listener->onCancelled(id, entry.name, 2);
    if (listener != nullptr)
        listener->onFinished(id, entry.name, kNoBundleCompartment, false);
}

bool LevelBundleLoader::isLoading(uint32_t id)
{
    if (m_manager->isKnown(id))
        return m_manager->isLoading(id);
    m_lock.lock();
    bool queued = false;
    for (auto& entry : m_queue)
        queued = queued || entry.id == id;
    m_lock.unlock();
    return queued;
}

bool LevelBundleLoader::isKnown(uint32_t id)
{
    if (m_manager->isKnown(id))
        return true;
    return isLoading(id);
}

uint32_t LevelBundleLoader::queuedCount()
{
    m_lock.lock();
    uint32_t count = static_cast<uint32_t>(m_queue.size());
    m_lock.unlock();
    return count;
}

void LevelBundleLoader::setStatusText(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    m_manager->setStatusText("%s", text);
}

} // namespace km
