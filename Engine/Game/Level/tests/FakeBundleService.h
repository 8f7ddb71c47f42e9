// A scripted resource service: requests finish or fail when the test says so.
#pragma once

#include "Engine/Game/Level/BundleManager.h"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace km::test
{

class FakeBundleService : public BundleResourceService
{
public:
    int32_t createCompartment(const char* name, int32_t, Allocator** outAllocator, uint32_t kind,
                              int32_t, bool) override
    {
        int32_t slot = kind == 1 ? nextKind1++ : kind == 2 ? nextKind2++ : nextKind0++;
        created.push_back(slot);
        names[slot] = name;
        *outAllocator = nullptr;
        return slot;
    }
    void destroyCompartment(int32_t compartment) override { destroyed.push_back(compartment); }
    uint32_t requestLoad(const char* name, int32_t compartment) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        loads.push_back(name);
        (void)compartment;
        return nextHandle++;
    }
    uint32_t requestUnload(int32_t compartment) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        unloads.push_back(compartment);
        return nextHandle++;
    }
    bool isRequestDone(uint32_t handle) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        return done.count(handle) != 0;
    }
    bool waitLoad(uint32_t handle) override { return failed.count(handle) == 0; }
    void waitUnload(uint32_t) override {}
    bool isQuitting() override { return quitting; }
    bool fileSize(const char* path, uint64_t& size) override
    {
        auto it = files.find(path);
        if (it == files.end())
            return false;
        ++sizeQueries;
        size = it->second;
        return true;
    }
    void sleepMs(uint32_t) override
    {
        if (onSleep)
            onSleep();
    }

    // Finishes every request started so far.
    void finishAll()
    {
        std::lock_guard<std::mutex> guard(mutex);
        for (uint32_t h = 1; h < nextHandle; ++h)
            done.insert(h);
    }

    int32_t nextKind0 = 3, nextKind1 = 5, nextKind2 = 96;
    uint32_t nextHandle = 1;
    std::vector<int32_t> created, destroyed, unloads;
    std::vector<std::string> loads;
    std::map<int32_t, std::string> names;
    std::set<uint32_t> done, failed;
    std::map<std::string, uint64_t> files;
    int sizeQueries = 0;
    // Requests may be made and finished from different threads.
    std::mutex mutex;
    bool quitting = false;
    std::function<void()> onSleep;
};

// Records every call in order as a text line.
class RecordingListener : public BundleListener
{
public:
    void onRequested(uint32_t, const char* name, int32_t compartment) override
    {
        events.push_back("requested " + std::string(name) + " " + std::to_string(compartment));
    }
    void onFinished(uint32_t, const char* name, int32_t compartment, bool empty) override
    {
        events.push_back("finished " + std::string(name) + " " + std::to_string(compartment) +
                         (empty ? " empty" : ""));
    }
    void onCancelled(uint32_t, const char* name, uint32_t kind) override
    {
        events.push_back("cancelled " + std::string(name) + " " + std::to_string(kind));
    }
    std::vector<std::string> events;
};

} // namespace km::test
