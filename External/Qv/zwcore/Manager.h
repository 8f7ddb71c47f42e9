// The asynchronous file library's manager, devices and drivers.
//
// One manager holds a list of devices. Each device owns a driver that does the file operations
// and a queue of requests ordered by priority (higher first; equal priorities in arrival order,
// a continuation ahead of its own priority); a worker thread per device runs the queue. A path
// names its device by a prefix ending in a colon ("C:"); a path without one goes to the null
// device, which tries the manager's search paths in order.
//
// Every allocation of the library goes to the allocator given to `Manager::create`, under the
// label "zw::core::filesystem::Manager::Allocate". Requests are queued through their own links,
// so submission allocates nothing.
#pragma once

#include "External/Qv/Allocator/ICoreAllocator.h"
#include "External/Qv/Thread/Condition.h"
#include "External/Qv/Thread/Mutex.h"
#include "External/Qv/Thread/Thread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace zw::core::filesystem
{

class Device;
class Manager;
class Request;

// ---- Allocation ---------------------------------------------------------------------------

constexpr const char* kLibraryLabel = "zw::core::filesystem::Manager::Allocate";

// From the allocator given to Manager::create; null without a manager or memory.
void* Allocate(size_t size, const char* label = kLibraryLabel, uint32_t alignment = 16);
void Free(void* block);

template <typename T, typename... Args> T* New(Args&&... args)
{
    void* memory = Allocate(sizeof(T));
    return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

template <typename T, typename... Args> T* NewLabelled(const char* label, Args&&... args)
{
    void* memory = Allocate(sizeof(T), label);
    return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

template <typename T> void Delete(T* object)
{
    if (object)
    {
        object->~T();
        Free(object);
    }
}

// ---- Drivers ------------------------------------------------------------------------------

enum OpenFlags : uint32_t
{
    OpenReadWrite = 1,      // else read only
    OpenExisting = 0 << 1,  // bits 1-2: how the file is created
    OpenCreateNew = 1 << 1, // fails when the file exists
    OpenTruncate = 2 << 1,  // an existing file, cut to 0
    OpenCreateAlways = 3 << 1,
    OpenCreationMask = 3 << 1,
    OpenSequential = 1 << 3, // hints
    OpenUnbuffered = 1 << 4,
};

// What requests read with (0) and create a file for writing with (7).
constexpr uint32_t kOpenRead = 0;
constexpr uint32_t kOpenWrite = OpenReadWrite | OpenCreateAlways;

struct DirEntry
{
    enum Attributes : uint32_t
    {
        ReadOnly = 1,
        Directory = 2,
    };
    uint32_t attributes = 0;
    uint64_t creationTime = 0; // 100 ns units since 1601
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
    uint32_t sizeLow = 0;
    uint32_t sizeHigh = 0;
    char name[256] = {};
};

using DriverHandle = uintptr_t; // 0 means failure

// The file operations behind a device. `open`, `close`, `read`, `seek` and `getSize` have no
// default; the rest answer "not supported".
class DeviceDriver
{
public:
    static constexpr size_t kMaxPrefix = 15;

    DeviceDriver() = default;
    virtual ~DeviceDriver();
    DeviceDriver(const DeviceDriver&) = delete;
    DeviceDriver& operator=(const DeviceDriver&) = delete;

    virtual bool init() { return true; }
    // Frees the prefix list.
    virtual void shutdown();
    virtual DriverHandle open(const char* path, uint32_t flags) = 0;
    virtual void close(DriverHandle handle) = 0;
    virtual uint32_t read(DriverHandle handle, void* buffer, uint32_t size) = 0;
    virtual uint32_t write(DriverHandle, const void*, uint32_t) { return 0; }
    virtual uint64_t seek(DriverHandle handle, uint64_t position) = 0;
    virtual uint64_t getSize(DriverHandle handle) = 0;
    virtual bool setSize(DriverHandle, uint64_t) { return false; }
    virtual uint64_t getMediaPosition(DriverHandle) { return 0; }
    virtual uint32_t getMaxTransfer() { return 0xFFFFFFFFu; }
    virtual bool remove(const char*) { return false; }
    virtual bool rename(const char*, const char*) { return false; }
    virtual uintptr_t findFirst(const char*, DirEntry&) { return 0; }
    virtual bool findNext(uintptr_t, DirEntry&) { return false; }
    virtual bool findClose(uintptr_t) { return false; }
    virtual bool createDirectory(const char*) { return false; }
    virtual bool removeDirectory(const char*) { return false; }

    // Prefixes are kept up to kMaxPrefix characters; longer ones are refused.
    bool addPrefix(const char* prefix);
    // Compared without regard to ASCII case.
    bool hasPrefix(const char* prefix, size_t length) const;
    const char* firstPrefix() const { return m_prefixes ? m_prefixes->text : ""; }

private:
    struct PrefixNode
    {
        PrefixNode* next;
        char text[kMaxPrefix + 1];
    };
    PrefixNode* m_prefixes = nullptr;
};

// The driver of the null device: opens nothing, moves nothing.
class NullDeviceDriver final : public DeviceDriver
{
public:
    DriverHandle open(const char*, uint32_t) override { return 0; }
    void close(DriverHandle) override {}
    uint32_t read(DriverHandle, void*, uint32_t) override { return 0; }
    uint32_t write(DriverHandle, const void*, uint32_t) override { return 0; }
    uint64_t seek(DriverHandle, uint64_t) override { return 0; }
    uint64_t getSize(DriverHandle) override { return 0; }
    uint64_t getMediaPosition(DriverHandle) override { return 0; }
};

// The host's file system as the drive "C:": handles are {file, 64-bit position} over positioned
// reads and writes. A path that starts with one separator is taken under the prefix; the prefix
// stands for the host's root.
class DriveDeviceDriver final : public DeviceDriver
{
public:
    static constexpr size_t kMaxPath = 260;

    DriveDeviceDriver() { addPrefix("C:"); }
    // The native open for the drivers' open flags.
    static uint32_t platformAccess(uint32_t flags);
    DriverHandle open(const char* path, uint32_t flags) override;
    void close(DriverHandle handle) override;
    uint32_t read(DriverHandle handle, void* buffer, uint32_t size) override;
    uint32_t write(DriverHandle handle, const void* data, uint32_t size) override;
    uint64_t seek(DriverHandle handle, uint64_t position) override;
    uint64_t getSize(DriverHandle handle) override;
    bool setSize(DriverHandle handle, uint64_t size) override;
    bool remove(const char* path) override;
    bool rename(const char* from, const char* to) override;
    uintptr_t findFirst(const char* pattern, DirEntry& entry) override;
    bool findNext(uintptr_t find, DirEntry& entry) override;
    bool findClose(uintptr_t find) override;
    bool createDirectory(const char* path) override;
    bool removeDirectory(const char* path) override;

private:
    // The host path, or false when it does not fit.
    bool hostPath(const char* path, char* out) const;
};

// ---- Devices ------------------------------------------------------------------------------

class Device
{
public:
    Device(Manager* manager, DeviceDriver* driver, bool synchronous);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    DeviceDriver* getDriver() const { return m_driver; }
    bool isSynchronous() const { return m_synchronous; }
    bool isStarted() const { return m_started.load(std::memory_order_acquire); }
    // Milliseconds of the performance counter at the worker's start or the last timed request.
    uint32_t getQuietTime() const { return m_quietTime.load(std::memory_order_relaxed); }

    // Starts the device when needed (a worker for an asynchronous one); false when the worker
    // did not report within 5000 ms.
    bool start();
    bool submit(Request* request, bool continuation);
    // True once the device was asked to stop its worker.
    bool isStopping();
    void reprioritise(Request* request, int32_t priority);
    // Unlinks a request that is still queued; false when it was already taken.
    bool unqueue(Request* request);

private:
    friend class Manager;
    friend class Request;
    static intptr_t workerMain(void* context);
    void worker();
    void insertLocked(Request* request, bool continuation);

    Device* m_next = nullptr;
    Device* m_prev = nullptr;
    Manager* m_manager;
    std::atomic<bool> m_started{false};
    bool m_stopRequested = false;
    bool m_synchronous;
    Request* m_head = nullptr;
    Request* m_tail = nullptr;
    Qv::Thread::Mutex m_queueLock;
    Qv::Thread::Condition m_queueCondition;
    Qv::Thread::Thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<uint32_t> m_quietTime{0};
    DeviceDriver* m_driver;
};

// ---- Manager ------------------------------------------------------------------------------

struct ManagerInitParams
{
    uint32_t maxSearchPaths = 4;
    uint32_t searchPathTextSize = 1024;
    Qv::Allocator::ICoreAllocator* allocator = nullptr;
    Qv::Thread::ThreadParameters threadParameters;
};

class Manager
{
public:
    static constexpr const char* kAllocationLabel = kLibraryLabel;
    static constexpr size_t kCurrentDirectorySize = 512;
    static constexpr size_t kMaxPrefix = DeviceDriver::kMaxPrefix;

    using ErrorCallback = bool (*)(uint32_t error, DeviceDriver* driver, const char* text);

    // Creates the one manager (null when one exists or memory is short); it holds the null device
    // and the drive device, and the current directory as its search path.
    static Manager* create(const ManagerInitParams& params);
    static void destroy();
    static Manager* get();
    static Qv::Allocator::ICoreAllocator* allocator();

    Device* addDevice(DeviceDriver* driver, uint32_t flags);
    bool removeDevice(Device* device);
    Device* getNullDevice() const { return m_nullDevice; }
    // The device after the null device in list order (where search-path entries without a
    // device of their own are opened).
    Device* deviceAfterNull() const;

    // Entries separated by ';'; a trailing separator of each entry is dropped. Entries beyond
    // the maximum, or beyond the text size, are not kept (false).
    bool setSearchPaths(const char* text);
    bool addSearchPath(const char* path, bool first);
    bool removeSearchPath(const char* path);
    uint32_t getSearchPathCount() const;
    // Copies entry index into out (size bytes); false past the end.
    bool getSearchPath(uint32_t index, char* out, size_t size, Device** device = nullptr) const;
    // Calls visit for each search entry in order under the search-path lock until it answers
    // true; answers whether one did.
    template <typename Visit> bool forEachSearchPath(Visit&& visit)
    {
        m_searchLock.Lock();
        bool found = false;
        for (uint32_t i = 0; i < m_searchCount && !found; ++i)
            found = visit(m_searchTable[i].text, m_searchTable[i].device);
        m_searchLock.Unlock();
        return found;
    }

    // The device a path's prefix selects (the null device without a prefix, null when no driver
    // has it); out (kCurrentDirectorySize bytes) receives the absolute path when given.
    Device* resolvePath(const char* path, char* out = nullptr);

    const Qv::Thread::ThreadParameters& getThreadParameters() const { return m_threadParameters; }
    // Replaces the parameters that device workers started from now on take.
    void setThreadParameters(const Qv::Thread::ThreadParameters& parameters);
    const char* getCurrentDirectory() const { return m_currentDirectory; }
    void setErrorCallback(ErrorCallback callback) { m_errorCallback = callback; }
    bool reportError(uint32_t error, DeviceDriver* driver, const char* text)
    {
        return m_errorCallback(error, driver, text);
    }

    // Completion: every finished request is announced to every waiter, which re-checks its own
    // request under the lock, so no wake-up is lost and nobody spins.
    void announceCompletion();
    template <typename Done> bool waitFor(Done&& done, Qv::Thread::ThreadTime timeout)
    {
        m_completionLock.Lock();
        bool result = done();
        while (!result && timeout != Qv::Thread::kTimeoutImmediate)
        {
            if (m_completionCondition.Wait(&m_completionLock, timeout) != 0)
            {
                result = done();
                break;
            }
            result = done();
        }
        m_completionLock.Unlock();
        return result;
    }

private:
    explicit Manager(const ManagerInitParams& params);
    ~Manager();
    bool initialise(const ManagerInitParams& params);
    bool applySearchPathsLocked(const char* text);
    size_t joinSearchPathsLocked(char* out, size_t size) const;

    struct SearchEntry
    {
        char* text;
        Device* device;
    };

    Device* m_firstDevice = nullptr; // the device list, in the order devices were added
    Device* m_lastDevice = nullptr;
    Qv::Thread::ThreadParameters m_threadParameters;
    char m_threadName[32] = {};
    NullDeviceDriver m_nullDriver;
    DriveDeviceDriver* m_driveDriver = nullptr;
    Device* m_nullDevice = nullptr;
    char* m_searchText = nullptr;
    uint32_t m_searchTextSize = 0;
    SearchEntry* m_searchTable = nullptr;
    uint32_t m_maxSearchPaths = 0;
    uint32_t m_searchCount = 0;
    char m_currentDirectory[kCurrentDirectorySize] = {};
    ErrorCallback m_errorCallback;
    mutable Qv::Thread::Mutex m_searchLock;
    mutable Qv::Thread::Mutex m_deviceLock;
    Qv::Thread::Mutex m_completionLock;
    Qv::Thread::Condition m_completionCondition;
};

} // namespace zw::core::filesystem
