#include "External/Qv/zwcore/Manager.h"

#include "External/Qv/zwcore/Request.h"
#include "Platform/System/Debug.h"

#include <atomic>
#include <cstring>

namespace zw::core::filesystem
{
namespace
{

std::atomic<Manager*> s_manager{nullptr};
std::atomic<Qv::Allocator::ICoreAllocator*> s_allocator{nullptr};

bool defaultErrorCallback(uint32_t, DeviceDriver*, const char*)
{
    return true;
}

inline bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

inline char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Length of the prefix up to and including the first ':', 0 without one.
size_t prefixLength(const char* path)
{
    const char* colon = std::strchr(path, ':');
    return colon ? size_t(colon - path) + 1 : 0;
}

} // namespace

void* Allocate(size_t size, const char* label, uint32_t alignment)
{
    Qv::Allocator::ICoreAllocator* allocator = s_allocator.load(std::memory_order_acquire);
    return allocator ? allocator->Alloc(size, label, 0, alignment, 0) : nullptr;
}

void Free(void* block)
{
    Qv::Allocator::ICoreAllocator* allocator = s_allocator.load(std::memory_order_acquire);
    if (block && allocator)
        allocator->Free(block, 0);
}

// ---- DeviceDriver -------------------------------------------------------------------------

DeviceDriver::~DeviceDriver()
{
    DeviceDriver::shutdown();
}

void DeviceDriver::shutdown()
{
    while (m_prefixes)
    {
        PrefixNode* next = m_prefixes->next;
        Delete(m_prefixes);
        m_prefixes = next;
    }
}

bool DeviceDriver::addPrefix(const char* prefix)
{
    const size_t length = std::strlen(prefix);
    if (length == 0 || length > kMaxPrefix)
        return false;
    // Prefix nodes come from the library allocator; without a manager yet they cannot be had.
    PrefixNode* node = New<PrefixNode>();
    if (!node)
        return false;
    std::memcpy(node->text, prefix, length + 1);
    node->next = nullptr;
    PrefixNode** tail = &m_prefixes;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
    return true;
}

bool DeviceDriver::hasPrefix(const char* prefix, size_t length) const
{
    for (const PrefixNode* node = m_prefixes; node; node = node->next)
    {
        if (std::strlen(node->text) != length)
            continue;
        size_t i = 0;
        while (i < length && lowerAscii(node->text[i]) == lowerAscii(prefix[i]))
            ++i;
        if (i == length)
            return true;
    }
    return false;
}

// ---- Device -------------------------------------------------------------------------------

Device::Device(Manager* manager, DeviceDriver* driver, bool synchronous)
    : m_manager(manager), m_synchronous(synchronous), m_driver(driver)
{
}

Device::~Device()
{
    if (m_running.load(std::memory_order_acquire))
    {
        m_queueLock.Lock();
        m_stopRequested = true;
        m_queueLock.Unlock();
        m_queueCondition.Signal(true);
        while (m_running.load(std::memory_order_acquire))
            Qv::Thread::ThreadSleep(1);
        m_thread.WaitForEnd();
    }
    // Requests left in the queue would never complete: they end as cancelled, so no waiter
    // hangs and nothing they hold is lost.
    m_queueLock.Lock();
    while (Request* request = m_head)
    {
        unqueue(request);
        m_queueLock.Unlock();
        request->abandon();
        m_queueLock.Lock();
    }
    m_queueLock.Unlock();
    if (m_driver)
        m_driver->shutdown();
}

intptr_t Device::workerMain(void* context)
{
    static_cast<Device*>(context)->worker();
    return 0;
}

bool Device::start()
{
    if (m_started.load(std::memory_order_acquire))
        return true;
    if (!m_driver->init())
        return false;
    if (m_synchronous)
    {
        m_started.store(true, std::memory_order_release);
        return true;
    }
    if (!m_thread.Begin(&workerMain, this, &m_manager->getThreadParameters()))
        return false;
    const Qv::Thread::ThreadTime deadline = Qv::Thread::GetTimeoutFromNow(5000);
    while (!m_running.load(std::memory_order_acquire))
    {
        if (Qv::Thread::IsTimeoutReached(deadline, Qv::Thread::GetThreadTime()))
            return false;
        Qv::Thread::ThreadSleep(1);
    }
    m_started.store(true, std::memory_order_release);
    return true;
}

void Device::insertLocked(Request* request, bool continuation)
{
    // Before the first request of lower priority; a continuation also before its equals.
    Request* at = m_head;
    while (at && (at->m_priority > request->m_priority ||
                  (!continuation && at->m_priority == request->m_priority)))
        at = at->m_next;
    request->m_next = at;
    request->m_prev = at ? at->m_prev : m_tail;
    if (request->m_prev)
        request->m_prev->m_next = request;
    else
        m_head = request;
    if (at)
        at->m_prev = request;
    else
        m_tail = request;
    request->m_queued = true;
}

bool Device::submit(Request* request, bool continuation)
{
    m_queueLock.Lock();
    if (!m_started.load(std::memory_order_acquire) && !start())
    {
        m_queueLock.Unlock();
        return false;
    }
    if (request->m_timed)
        m_quietTime.store(Qv::Thread::GetThreadTime(), std::memory_order_relaxed);
    insertLocked(request, continuation);
    m_queueLock.Unlock();
    m_queueCondition.Signal(false);
    return true;
}

bool Device::isStopping()
{
    m_queueLock.Lock();
    const bool stopping = m_stopRequested;
    m_queueLock.Unlock();
    return stopping;
}

bool Device::unqueue(Request* request)
{
    if (!request->m_queued)
        return false;
    if (request->m_prev)
        request->m_prev->m_next = request->m_next;
    else
        m_head = request->m_next;
    if (request->m_next)
        request->m_next->m_prev = request->m_prev;
    else
        m_tail = request->m_prev;
    request->m_next = request->m_prev = nullptr;
    request->m_queued = false;
    return true;
}

void Device::reprioritise(Request* request, int32_t priority)
{
    m_queueLock.Lock();
    if (unqueue(request))
    {
        request->m_priority = priority;
        insertLocked(request, false);
    }
    m_queueLock.Unlock();
}

void Device::worker()
{
    m_quietTime.store(Qv::Thread::GetThreadTime(), std::memory_order_relaxed);
    // Running is reported before the lock is taken: the starter may hold it while it waits.
    m_running.store(true, std::memory_order_release);
    m_queueLock.Lock();
    while (!m_stopRequested)
    {
        if (!m_head)
        {
            if (m_queueCondition.Wait(&m_queueLock) != 0)
                break;
            continue;
        }
        Request* request = m_head;
        unqueue(request);
        m_queueLock.Unlock();
        const int32_t result = request->run();
        if (result != 0)
            request->complete(result);
        m_queueLock.Lock();
    }
    m_queueLock.Unlock();
    m_running.store(false, std::memory_order_release);
}

// ---- Manager ------------------------------------------------------------------------------

Manager::Manager(const ManagerInitParams& params)
    : m_threadParameters(params.threadParameters), m_errorCallback(&defaultErrorCallback)
{
    setThreadParameters(params.threadParameters);
}

Manager::~Manager() = default;

Manager* Manager::get()
{
    return s_manager.load(std::memory_order_acquire);
}

Qv::Allocator::ICoreAllocator* Manager::allocator()
{
    return s_allocator.load(std::memory_order_acquire);
}

Manager* Manager::create(const ManagerInitParams& params)
{
    if (!params.allocator || s_manager.load(std::memory_order_acquire))
        return nullptr;
    s_allocator.store(params.allocator, std::memory_order_release);
    void* memory = Allocate(sizeof(Manager));
    Manager* manager = memory ? new (memory) Manager(params) : nullptr;
    if (!manager)
    {
        s_allocator.store(nullptr, std::memory_order_release);
        return nullptr;
    }
    s_manager.store(manager, std::memory_order_release);
    if (!manager->initialise(params))
    {
        destroy();
        return nullptr;
    }
    return manager;
}

bool Manager::initialise(const ManagerInitParams& params)
{
    m_maxSearchPaths = params.maxSearchPaths;
    m_searchTextSize = params.searchPathTextSize;
    m_searchText = static_cast<char*>(Allocate(m_searchTextSize ? m_searchTextSize : 1));
    m_searchTable = static_cast<SearchEntry*>(
        Allocate(sizeof(SearchEntry) * (m_maxSearchPaths ? m_maxSearchPaths : 1)));
    if (!m_searchText || !m_searchTable)
        return false;
    m_searchText[0] = 0;
    if (!m_nullDriver.addPrefix("null:"))
        return false;
    m_nullDevice = addDevice(&m_nullDriver, 0);
    m_driveDriver = New<DriveDeviceDriver>();
    if (!m_nullDevice || !m_driveDriver || !addDevice(m_driveDriver, 0))
        return false;
    char cwd[kCurrentDirectorySize - 2];
    if (Platform::currentDirectory(cwd, sizeof(cwd)) == 0)
        cwd[0] = 0;
    m_currentDirectory[0] = 'C';
    m_currentDirectory[1] = ':';
    std::memcpy(m_currentDirectory + 2, cwd, std::strlen(cwd) + 1);
    setSearchPaths(m_currentDirectory);
    return true;
}

void Manager::destroy()
{
    Manager* manager = s_manager.load(std::memory_order_acquire);
    if (!manager)
        return;
    Free(manager->m_searchText);
    Free(manager->m_searchTable);
    manager->m_searchText = nullptr;
    manager->m_searchTable = nullptr;
    manager->m_searchCount = 0;
    while (manager->m_firstDevice)
        manager->removeDevice(manager->m_firstDevice);
    manager->m_nullDriver.shutdown();
    if (manager->m_driveDriver)
    {
        manager->m_driveDriver->shutdown();
        Delete(manager->m_driveDriver);
    }
    manager->~Manager();
    Free(manager);
    s_manager.store(nullptr, std::memory_order_release);
    s_allocator.store(nullptr, std::memory_order_release);
}

void Manager::setThreadParameters(const Qv::Thread::ThreadParameters& parameters)
{
    m_threadParameters = parameters;
    const char* name = parameters.m_name ? parameters.m_name : "";
    const size_t length =
        std::strlen(name) < sizeof(m_threadName) - 1 ? std::strlen(name) : sizeof(m_threadName) - 1;
    std::memcpy(m_threadName, name, length);
    m_threadName[length] = 0;
    m_threadParameters.m_name = m_threadName;
}

Device* Manager::addDevice(DeviceDriver* driver, uint32_t flags)
{
    if (!driver)
        return nullptr;
    Device* device = New<Device>(this, driver, (flags & 1) != 0);
    if (!device)
        return nullptr;
    m_deviceLock.Lock();
    device->m_prev = m_lastDevice;
    if (m_lastDevice)
        m_lastDevice->m_next = device;
    else
        m_firstDevice = device;
    m_lastDevice = device;
    m_deviceLock.Unlock();
    if (device->m_synchronous)
        device->start();
    return device;
}

bool Manager::removeDevice(Device* device)
{
    m_deviceLock.Lock();
    Device* at = m_firstDevice;
    while (at && at != device)
        at = at->m_next;
    if (!at)
    {
        m_deviceLock.Unlock();
        return false;
    }
    if (device->m_prev)
        device->m_prev->m_next = device->m_next;
    else
        m_firstDevice = device->m_next;
    if (device->m_next)
        device->m_next->m_prev = device->m_prev;
    else
        m_lastDevice = device->m_prev;
    if (device == m_nullDevice)
        m_nullDevice = nullptr;
    m_deviceLock.Unlock();
    Delete(device);
    return true;
}

Device* Manager::deviceAfterNull() const
{
    m_deviceLock.Lock();
    Device* device = m_nullDevice ? m_nullDevice->m_next : nullptr;
    m_deviceLock.Unlock();
    return device;
}

Device* Manager::resolvePath(const char* path, char* out)
{
    if (out)
    {
        size_t used = 0;
        auto append = [&](const char* text, size_t length)
        {
            if (used + length >= kCurrentDirectorySize)
                length = kCurrentDirectorySize - 1 - used;
            std::memcpy(out + used, text, length);
            used += length;
            out[used] = 0;
        };
        out[0] = 0;
        if (std::strchr(path, ':'))
            append(path, std::strlen(path));
        else
        {
            const char* rest = path;
            if (rest[0] == '.' && isSeparator(rest[1]))
                rest += 2;
            if (isSeparator(rest[0]))
                append(m_currentDirectory, prefixLength(m_currentDirectory));
            else
            {
                append(m_currentDirectory, std::strlen(m_currentDirectory));
                append("/", 1);
            }
            append(rest, std::strlen(rest));
        }
    }
    const size_t length = prefixLength(path);
    if (length == 0)
        return m_nullDevice;
    if (length > kMaxPrefix)
        return nullptr;
    m_deviceLock.Lock();
    Device* device = m_firstDevice;
    while (device && !device->m_driver->hasPrefix(path, length))
        device = device->m_next;
    m_deviceLock.Unlock();
    return device;
}

bool Manager::applySearchPathsLocked(const char* text)
{
    m_searchCount = 0;
    m_searchText[0] = 0;
    const size_t length = std::strlen(text);
    if (length + 1 > m_searchTextSize)
        return false;
    std::memcpy(m_searchText, text, length + 1);
    bool complete = true;
    char* entry = m_searchText;
    while (*entry)
    {
        char* end = std::strchr(entry, ';');
        char* next = end ? end + 1 : entry + std::strlen(entry);
        char* stop = end ? end : next;
        if (stop > entry && isSeparator(stop[-1]))
            --stop;
        *stop = 0;
        if (*entry)
        {
            if (m_searchCount == m_maxSearchPaths)
            {
                complete = false;
                break;
            }
            m_searchTable[m_searchCount].text = entry;
            m_searchTable[m_searchCount].device = resolvePath(entry);
            ++m_searchCount;
        }
        entry = next;
    }
    return complete;
}

bool Manager::setSearchPaths(const char* text)
{
    m_searchLock.Lock();
    const bool result = applySearchPathsLocked(text ? text : "");
    m_searchLock.Unlock();
    return result;
}

size_t Manager::joinSearchPathsLocked(char* out, size_t size) const
{
    size_t used = 0;
    out[0] = 0;
    for (uint32_t i = 0; i < m_searchCount; ++i)
    {
        const size_t length = std::strlen(m_searchTable[i].text);
        if (used + length + 2 > size)
            break;
        if (i > 0)
            out[used++] = ';';
        std::memcpy(out + used, m_searchTable[i].text, length);
        used += length;
        out[used] = 0;
    }
    return used;
}

bool Manager::addSearchPath(const char* path, bool first)
{
    m_searchLock.Lock();
    const size_t size = size_t(m_searchTextSize) + std::strlen(path) + 2;
    char* joined = static_cast<char*>(Allocate(size));
    char* combined = static_cast<char*>(Allocate(size));
    bool result = false;
    if (joined && combined)
    {
        const size_t used = joinSearchPathsLocked(joined, size);
        combined[0] = 0;
        if (first)
        {
            std::strcpy(combined, path);
            if (used)
                std::strcat(std::strcat(combined, ";"), joined);
        }
        else
        {
            std::strcpy(combined, joined);
            if (used)
                std::strcat(combined, ";");
            std::strcat(combined, path);
        }
        result = applySearchPathsLocked(combined);
    }
    Free(joined);
    Free(combined);
    m_searchLock.Unlock();
    return result;
}

bool Manager::removeSearchPath(const char* path)
{
    m_searchLock.Lock();
    uint32_t found = m_searchCount;
    for (uint32_t i = 0; i < m_searchCount && found == m_searchCount; ++i)
        if (std::strcmp(m_searchTable[i].text, path) == 0)
            found = i;
    bool result = false;
    if (found < m_searchCount)
    {
        const size_t size = size_t(m_searchTextSize) + 1;
        char* rest = static_cast<char*>(Allocate(size));
        if (rest)
        {
            size_t used = 0;
            rest[0] = 0;
            for (uint32_t i = 0; i < m_searchCount; ++i)
            {
                if (i == found)
                    continue;
                const size_t length = std::strlen(m_searchTable[i].text);
                if (used + length + 2 > size)
                    break;
                if (used)
                    rest[used++] = ';';
                std::memcpy(rest + used, m_searchTable[i].text, length + 1);
                used += length;
            }
            applySearchPathsLocked(rest);
            Free(rest);
            result = true;
        }
    }
    m_searchLock.Unlock();
    return result;
}

uint32_t Manager::getSearchPathCount() const
{
    m_searchLock.Lock();
    const uint32_t count = m_searchCount;
    m_searchLock.Unlock();
    return count;
}

bool Manager::getSearchPath(uint32_t index, char* out, size_t size, Device** device) const
{
    m_searchLock.Lock();
    const bool ok = index < m_searchCount && std::strlen(m_searchTable[index].text) < size;
    if (ok)
    {
        std::strcpy(out, m_searchTable[index].text);
        if (device)
            *device = m_searchTable[index].device;
    }
    m_searchLock.Unlock();
    return ok;
}

void Manager::announceCompletion()
{
    m_completionLock.Lock();
    m_completionLock.Unlock();
    m_completionCondition.Signal(true);
}

} // namespace zw::core::filesystem
