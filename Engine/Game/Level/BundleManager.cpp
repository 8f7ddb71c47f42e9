// The bundle manager: records by id, their requests, listeners and the empty-bundle cache.
#include "BundleManager.h"

#include "Engine/Core/Services/PlatformServices.h"
#include "Engine/Core/Text/TextUtil.h"

#include <cassert>
#include <cstdio>
#include <cstring>

namespace km
{

namespace
{

thread_local int32_t t_deliveryDepth = 0;

bool nameFits(const char* name)
{
    return name != nullptr && std::strlen(name) <= kMaxBundleNameLength;
}

void copyName(char (&out)[kMaxBundleNameLength + 1], const char* name)
{
    size_t length = std::strlen(name);
    if (length > kMaxBundleNameLength)
        length = kMaxBundleNameLength;
    std::memcpy(out, name, length);
    out[length] = '\0';
}

void forBatches(IBundleManager& manager, uint32_t count, const char* const* names, bool add)
{
    for (uint32_t first = 0; first < count; first += kEmptyBundleBatch)
    {
        uint32_t batch = count - first < kEmptyBundleBatch ? count - first : kEmptyBundleBatch;
        if (add)
            manager.addEmptyBundles(batch, names + first);
        else
            manager.removeEmptyBundles(batch, names + first);
    }
}

} // namespace

uint32_t compartmentKindOf(int32_t compartment)
{
    if (compartment >= 5 && compartment <= 94)
        return 1;
    if (compartment >= 96 && compartment <= 215)
        return 2;
    return 0;
}

uint32_t IBundleManager::bundleId(const char* name, uint32_t kind)
{
    (void)kind;
    return name != nullptr ? hashStringNoCase(name) : 0;
}

void registerEmptyBundles(IBundleManager& manager, uint32_t count, const char* const* names)
{
    forBatches(manager, count, names, true);
}

void unregisterEmptyBundles(IBundleManager& manager, uint32_t count, const char* const* names)
{
    forBatches(manager, count, names, false);
}

BundleManager::BundleManager(BundleResourceService* service, Allocator* allocator)
    : m_allocator(allocator), m_service(service)
{
    m_notifications.reserve(8);
}

BundleManager::~BundleManager()
{
    for (auto& entry : m_bundles)
        delete entry.second;
}

bool BundleManager::isDeliveringOnThisThread()
{
    return t_deliveryDepth > 0;
}

uint32_t BundleManager::load(const char* name, uint32_t kind, bool hold, int32_t priority,
                             BundleListener* listener, int32_t parent, int32_t hint)
{
    (void)priority;
    if (!nameFits(name))
    {
        if (name != nullptr)
            std::fprintf(stderr, "BundleManager: bundle name too long, refused: %.64s...\n", name);
        return 0;
    }
    uint32_t id = bundleId(name, kind);
    m_lock.lock();
    auto found = m_bundles.find(id);
    if (found == m_bundles.end())
    {
        auto* record = new BundleRecord;
        copyName(record->name, name);
        record->refCount = 1;
        record->compartment =
            m_service->createCompartment(name, parent, &record->allocator, kind, hint, hold);
        record->reportedCompartment = record->compartment;
        m_bundles.insert({id, record});
        if (listener != nullptr)
            listener->onRequested(id, record->name, record->reportedCompartment);
        // Without a compartment there is nothing to load into: the load fails at the next update.
        record->loadRequest = record->compartment == kNoBundleCompartment
                                  ? 0
                                  : m_service->requestLoad(record->name, record->compartment);
        if (listener != nullptr)
            m_loadListeners.insert({id, listener});
        m_pendingLoads.fetch_add(1);
        // A request the resource system could not start still finishes at the next update.
        if (record->loadRequest == 0)
            record->loadRequest = UINT32_MAX;
    }
    else
    {
        BundleRecord* record = found->second;
        ++record->refCount;
        if (record->loadRequest != 0 || record->unloadRequest != 0)
        {
            if (listener != nullptr)
                m_loadListeners.insert({id, listener});
        }
        else if (listener != nullptr)
        {
            listener->onRequested(id, record->name, record->reportedCompartment);
            notify(listener, id, *record);
        }
    }
    m_lock.unlock();
    return id;
}

uint32_t BundleManager::loadAndWait(const char* name, uint32_t kind, bool hold, int32_t priority,
                                    int32_t parent, int32_t hint)
{
    // A listener waiting here would hold the lock that the loads it waits for need.
    assert(!isDeliveringOnThisThread() && "a bundle listener must not wait for a load");
    uint32_t id = load(name, kind, hold, priority, nullptr, parent, hint);
    if (id == 0)
        return 0;
    while (!isLoaded(id))
    {
        if (m_service->isQuitting())
            return 0;
        update();
        m_service->sleepMs(3);
    }
    return id;
}

void BundleManager::release(uint32_t id, BundleListener* listener)
{
    m_lock.lock();
    auto found = m_bundles.find(id);
    if (found != m_bundles.end())
    {
        BundleRecord* record = found->second;
        // A release without a user to release is ignored: counting it again would start a
        // second unload that nothing ever completes.
        if (record->refCount > 0)
        {
            --record->refCount;
            if (listener != nullptr)
                m_unloadListeners.insert({id, listener});
            if (record->refCount == 0 && record->loadRequest == 0 && record->unloadRequest == 0)
            {
                if (listener != nullptr)
                    listener->onRequested(id, record->name, record->reportedCompartment);
                if (record->compartment == kNoBundleCompartment ||
                    record->reportedCompartment == kNoBundleCompartment)
                {
                    // Nothing to unload (an empty or failed bundle): finish at the next update.
                    moveListeners(m_unloadListeners, id, *record);
                    if (!record->emptyFlag)
                        deleteRecord(id);
                }
                else
                {
                    uint32_t handle =
                        m_service->isQuitting() ? 0 : m_service->requestUnload(record->compartment);
                    record->unloadRequest = handle != 0 ? handle : UINT32_MAX;
                    m_pendingUnloads.fetch_add(1);
                }
            }
        }
    }
    m_lock.unlock();
}

bool BundleManager::isLoading(uint32_t id)
{
    m_lock.lock();
    auto found = m_bundles.find(id);
    bool loading = found != m_bundles.end() && found->second->loadRequest != 0;
    m_lock.unlock();
    return loading;
}

bool BundleManager::isLoaded(uint32_t id)
{
    m_lock.lock();
    auto found = m_bundles.find(id);
    bool loaded = found != m_bundles.end() && found->second->loadRequest == 0 &&
                  found->second->unloadRequest == 0;
    m_lock.unlock();
    return loaded;
}

bool BundleManager::isKnown(uint32_t id)
{
    m_lock.lock();
    bool known = m_bundles.find(id) != m_bundles.end();
    m_lock.unlock();
    return known;
}

bool BundleManager::getInfo(uint32_t id, int32_t* compartment, Allocator** allocator, bool* empty)
{
    m_lock.lock();
    auto found = m_bundles.find(id);
    bool known = found != m_bundles.end();
    if (compartment != nullptr)
        *compartment = known ? found->second->reportedCompartment : kNoBundleCompartment;
    if (allocator != nullptr)
        *allocator = known ? found->second->allocator : nullptr;
    if (empty != nullptr)
        *empty = known && found->second->emptyFlag;
    m_lock.unlock();
    return known;
}

const char* BundleManager::nameOfCompartment(int32_t compartment)
{
    if (compartment == 3)
        return "";
    const char* name = "";
    m_lock.lock();
    for (auto& entry : m_bundles)
    {
        if (entry.second->reportedCompartment == compartment)
        {
            name = entry.second->name;
            break;
        }
    }
    m_lock.unlock();
    return name;
}

int32_t BundleManager::refCount(uint32_t id)
{
    m_lock.lock();
    auto found = m_bundles.find(id);
    int32_t count = found != m_bundles.end() ? found->second->refCount : -1;
    m_lock.unlock();
    return count;
}

void BundleManager::addEmptyBundles(uint32_t count, const char* const* names)
{
    m_lock.lock();
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!nameFits(names[i]))
            continue;
        for (uint32_t kind = 0; kind < 3; ++kind)
        {
            uint32_t id = bundleId(names[i], kind);
            auto found = m_bundles.find(id);
            if (found != m_bundles.end())
            {
                ++found->second->refCount;
                continue;
            }
            auto* record = new BundleRecord;
            copyName(record->name, names[i]);
            record->refCount = 1;
            record->emptyFlag = true;
            m_bundles.insert({id, record});
        }
    }
    m_lock.unlock();
}

void BundleManager::removeEmptyBundles(uint32_t count, const char* const* names)
{
    m_lock.lock();
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!nameFits(names[i]))
            continue;
        for (uint32_t kind = 0; kind < 3; ++kind)
        {
            uint32_t id = bundleId(names[i], kind);
            auto found = m_bundles.find(id);
            if (found == m_bundles.end())
                continue;
            if (--found->second->refCount <= 0)
            {
                delete found->second;
                m_bundles.erase(found);
            }
        }
    }
    m_lock.unlock();
}

bool BundleManager::isKnownEmpty(uint32_t id)
{
    m_lock.lock();
    bool empty = m_emptyBundles.find(id) != m_emptyBundles.end();
    if (!empty)
    {
        auto found = m_bundles.find(id);
        empty = found != m_bundles.end() && found->second->emptyFlag;
    }
    m_lock.unlock();
    return empty;
}

bool BundleManager::isEmptyBundle(const char* name)
{
    if (!nameFits(name))
        return false;
    if (isKnownEmpty(bundleId(name, 0)))
        return true;
    char path[kMaxBundleNameLength + 32];
    if (name[0] == '/')
        std::snprintf(path, sizeof(path), "%s", name);
    else
    {
        const char* platform = getPlatformName();
        std::snprintf(path, sizeof(path), "/bundles/%s/%s",
                      platform != nullptr ? platform : "Win32", name);
    }
    uint64_t size = 0;
    if (!m_service->fileSize(path, size) || size >= kEmptyBundleFileSize)
        return false;
    m_lock.lock();
    for (uint32_t kind = 0; kind < 3; ++kind)
        rememberEmpty(bundleId(name, kind));
    m_lock.unlock();
    return true;
}

void BundleManager::setStatusText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    m_lock.lock();
    std::vsnprintf(m_statusText, sizeof(m_statusText), format, args);
    m_lock.unlock();
    va_end(args);
}

// Without users and requests: a listener may have loaded the bundle again during delivery.
bool BundleManager::isIdle(const BundleRecord& record)
{
    return record.refCount <= 0 && record.loadRequest == 0 && record.unloadRequest == 0;
}

void BundleManager::rememberEmpty(uint32_t id)
{
    if (m_emptyBundles.find(id) != m_emptyBundles.end())
        return;
    if (m_emptyBundles.size() >= kEmptyBundleCacheLimit)
        m_emptyBundles.erase(m_emptyBundles.begin());
    m_emptyBundles.insert(id);
}

void BundleManager::notify(BundleListener* listener, uint32_t id, const BundleRecord& record)
{
    Notification note;
    note.listener = listener;
    note.id = id;
    std::memcpy(note.name, record.name, sizeof(note.name));
    note.compartment = record.reportedCompartment;
    note.empty = record.emptyFlag;
    m_notifications.push_back(note);
}

void BundleManager::moveListeners(ListenerMap& listeners, uint32_t id, const BundleRecord& record)
{
    auto range = listeners.equal_range(id);
    for (auto it = range.first; it != range.second; ++it)
        notify(it->second, id, record);
    listeners.erase(id);
}

void BundleManager::tellRequested(ListenerMap& listeners, uint32_t id, const BundleRecord& record)
{
    auto range = listeners.equal_range(id);
    for (auto it = range.first; it != range.second; ++it)
        it->second->onRequested(id, record.name, record.reportedCompartment);
}

void BundleManager::deleteRecord(uint32_t id)
{
    auto found = m_bundles.find(id);
    if (found == m_bundles.end())
        return;
    if (found->second->compartment != kNoBundleCompartment)
        m_service->destroyCompartment(found->second->compartment);
    delete found->second;
    m_bundles.erase(found);
}

void BundleManager::update()
{
    m_lock.lock();
    qvstl::vector<uint32_t> toUnload;
    qvstl::vector<uint32_t> toReload;
    qvstl::vector<uint32_t> toDelete;
    for (auto& entry : m_bundles)
    {
        uint32_t id = entry.first;
        BundleRecord& record = *entry.second;
        if (record.loadRequest != 0)
        {
            bool placeholder = record.loadRequest == UINT32_MAX;
            if (!placeholder && !m_service->isRequestDone(record.loadRequest))
                continue;
            bool ok = !placeholder && m_service->waitLoad(record.loadRequest);
            if (!ok)
                record.reportedCompartment = kNoBundleCompartment;
            record.loadRequest = 0;
            m_pendingLoads.fetch_sub(1);
            moveListeners(m_loadListeners, id, record);
            if (record.refCount <= 0)
            {
                if (!ok)
                {
                    tellRequested(m_unloadListeners, id, record);
                    moveListeners(m_unloadListeners, id, record);
                    toDelete.push_back(id);
                }
                else
                {
                    toUnload.push_back(id);
                }
            }
        }
        else if (record.unloadRequest != 0)
        {
            bool placeholder = record.unloadRequest == UINT32_MAX;
            if (!placeholder && !m_service->isRequestDone(record.unloadRequest))
                continue;
            if (!placeholder)
                m_service->waitUnload(record.unloadRequest);
            record.unloadRequest = 0;
            m_pendingUnloads.fetch_sub(1);
            moveListeners(m_unloadListeners, id, record);
            if (record.refCount <= 0)
                toDelete.push_back(id);
            else
                toReload.push_back(id);
        }
    }

    // Listeners may load or release again (on this thread, the lock is re-entrant); what they
    // queue is delivered at the next update.
    qvstl::vector<Notification> delivering;
    delivering.swap(m_notifications);
    m_notifications.reserve(8);
    ++t_deliveryDepth;
    for (auto& note : delivering)
        note.listener->onFinished(note.id, note.name, note.compartment, note.empty);
    --t_deliveryDepth;

    for (uint32_t id : toUnload)
    {
        auto found = m_bundles.find(id);
        if (found == m_bundles.end() || !isIdle(*found->second))
            continue;
        BundleRecord& record = *found->second;
        tellRequested(m_unloadListeners, id, record);
        uint32_t handle =
            m_service->isQuitting() ? 0 : m_service->requestUnload(record.compartment);
        record.unloadRequest = handle != 0 ? handle : UINT32_MAX;
        m_pendingUnloads.fetch_add(1);
    }
    for (uint32_t id : toReload)
    {
        auto found = m_bundles.find(id);
        if (found == m_bundles.end())
            continue;
        BundleRecord& record = *found->second;
        tellRequested(m_loadListeners, id, record);
        uint32_t handle = m_service->requestLoad(record.name, record.compartment);
        record.loadRequest = handle != 0 ? handle : UINT32_MAX;
        m_pendingLoads.fetch_add(1);
    }
    for (uint32_t id : toDelete)
    {
        auto found = m_bundles.find(id);
        if (found != m_bundles.end() && isIdle(*found->second))
            deleteRecord(id);
    }
    m_lock.unlock();
}

} // namespace km
