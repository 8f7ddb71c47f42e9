// Shared fixtures of the asynchronous file library's tests: a counting allocator, a manager
// around each test, and an in-memory driver with a gate to hold its worker.
#pragma once

#include "External/Qv/zwcore/Manager.h"
#include "External/Qv/zwcore/Request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZwTest
{

class CountingAllocator final : public Qv::Allocator::ICoreAllocator
{
public:
    void* Alloc(size_t size, const char* name, uint32_t, uint32_t alignment, uint32_t) override
    {
        static const char* const kLabels[] = {"zw::core::filesystem::Manager::Allocate",
                                              "MemMapDeviceDriverImpl",
                                              "[MemMap] Scratch buffer",
                                              "AllocationRecord",
                                              "Pages",
                                              "File",
                                              "MemMapHandle"};
        bool known = !name;
        for (const char* label : kLabels)
            known = known || std::strcmp(name, label) == 0;
        if (!known)
            badLabels.fetch_add(1);
        ++live;
        return std::aligned_alloc(alignment > 16 ? alignment : 16, (size + 15) & ~size_t(15));
    }
    void* Alloc(size_t size, const char* name, uint32_t flags) override
    {
        return Alloc(size, name, flags, 16, 0);
    }
    void Free(void* block, size_t) override
    {
        if (block)
        {
            --live;
            std::free(block);
        }
    }
    std::atomic<int> live{0};
    std::atomic<int> badLabels{0};
};

// Files held in memory under the prefix "mem:". Operations are logged; while the gate is
// closed, every open waits for it (so a test can hold the worker with a request in hand).
class MemoryDriver final : public zw::core::filesystem::DeviceDriver
{
public:
    explicit MemoryDriver(const char* prefix = "mem:") { addPrefix(prefix); }

    zw::core::filesystem::DriverHandle open(const char* path, uint32_t) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        log.push_back(std::string("open ") + path);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !closed; });
        --m_waiting;
        auto it = files.find(path);
        if (it == files.end())
            return 0;
        handles.push_back({&it->second, 0});
        return handles.size();
    }
    void close(zw::core::filesystem::DriverHandle) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        log.push_back("close");
    }
    uint32_t read(zw::core::filesystem::DriverHandle handle, void* buffer, uint32_t size) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Handle& h = handles[handle - 1];
        const uint64_t left = h.file->size() > h.position ? h.file->size() - h.position : 0;
        const uint32_t n = uint32_t(size < left ? size : left);
        std::memcpy(buffer, h.file->data() + h.position, n);
        h.position += n;
        log.push_back("read " + std::to_string(n));
        return n;
    }
    uint32_t write(zw::core::filesystem::DriverHandle handle, const void* data,
                   uint32_t size) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Handle& h = handles[handle - 1];
        if (h.file->size() < h.position + size)
            h.file->resize(h.position + size);
        std::memcpy(h.file->data() + h.position, data, size);
        h.position += size;
        return size;
    }
    uint64_t seek(zw::core::filesystem::DriverHandle handle, uint64_t position) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        handles[handle - 1].position = position;
        return position;
    }
    uint64_t getSize(zw::core::filesystem::DriverHandle handle) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return handles[handle - 1].file->size();
    }
    uint32_t getMaxTransfer() override { return maxTransfer; }

    void setGate(bool open)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        closed = !open;
        m_changed.notify_all();
    }
    // Waits until an open is held at the gate.
    void waitForHeldOpen()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_waiting > 0; });
    }
    std::vector<std::string> takeLog()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    struct Handle
    {
        std::vector<uint8_t>* file;
        uint64_t position;
    };
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<Handle> handles;
    std::vector<std::string> log;
    uint32_t maxTransfer = 0xFFFFFFFFu;
    bool closed = false;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
};

class ManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zw::core::filesystem::ManagerInitParams params;
        params.allocator = &allocator;
        params.maxSearchPaths = 4;
        params.searchPathTextSize = 1024;
        manager = zw::core::filesystem::Manager::create(params);
        ASSERT_NE(manager, nullptr);
    }
    // A device over a memory driver that lives until the manager is gone.
    MemoryDriver* addMemoryDevice(const char* prefix = "mem:",
                                  zw::core::filesystem::Device** device = nullptr,
                                  uint32_t flags = 0)
    {
        drivers.push_back(std::make_unique<MemoryDriver>(prefix));
        zw::core::filesystem::Device* added = manager->addDevice(drivers.back().get(), flags);
        if (device)
            *device = added;
        return drivers.back().get();
    }

    void TearDown() override
    {
        for (auto& driver : drivers)
            driver->setGate(true);
        zw::core::filesystem::Manager::destroy();
        drivers.clear();
        EXPECT_EQ(allocator.live.load(), 0);
        EXPECT_EQ(allocator.badLabels.load(), 0);
    }

    CountingAllocator allocator;
    zw::core::filesystem::Manager* manager = nullptr;
    std::vector<std::unique_ptr<MemoryDriver>> drivers;
};

} // namespace ZwTest
