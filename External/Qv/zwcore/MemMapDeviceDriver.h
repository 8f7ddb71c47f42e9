// A driver with the prefix "memmap:" that keeps whole files in fixed-size pages of foreign
// storage: memory obtained in pools from a given allocator and reached only through a page
// copier. Every read and write passes through one scratch page of ordinary memory.
//
// Files are named by a hash of their path (FNV-1 over the lower-cased path with '/' taken as
// '\'); there are no directories. Storage grows while files are written; freed pages stay on the
// free list until `releaseUnusedStorage` or `reset` returns whole pools. The driver has no lock:
// its operations run on its device's worker one at a time, and the two storage calls must not
// run while a request of the device does.
#pragma once

#include "External/Qv/zwcore/Manager.h"

#include <cstdint>

namespace zw::core::filesystem
{

class PageCopier
{
public:
    virtual ~PageCopier() = default;
    // Moves bytes between ordinary memory and foreign storage (either direction).
    virtual void copy(void* destination, const void* source, uint32_t bytes) = 0;
};

struct MemMapDeviceDriverParams
{
    Qv::Allocator::ICoreAllocator* foreignAllocator = nullptr;
    PageCopier* copier = nullptr;
    uint32_t pageSize = 4096; // a power of two
};

uint32_t memMapPathHash(const char* path);

class MemMapDeviceDriver final : public DeviceDriver
{
public:
    explicit MemMapDeviceDriver(const MemMapDeviceDriverParams& params);
    ~MemMapDeviceDriver() override;

    DriverHandle open(const char* path, uint32_t flags) override;
    void close(DriverHandle handle) override;
    uint32_t read(DriverHandle handle, void* buffer, uint32_t size) override;
    uint32_t write(DriverHandle handle, const void* data, uint32_t size) override;
    uint64_t seek(DriverHandle handle, uint64_t position) override;
    uint64_t getSize(DriverHandle handle) override;
    bool remove(const char* path) override;
    bool rename(const char* from, const char* to) override;
    bool createDirectory(const char*) override { return true; }

    // Returns whole pools whose pages can all be emptied (moving used pages into free pages of
    // other pools); answers the bytes returned.
    uint64_t releaseUnusedStorage();
    // Frees every file, then releases the storage.
    bool reset();

    // Figures for tests and tools.
    uint32_t getFreePageCount() const;
    uint32_t getPoolCount() const;
    uint32_t getFileCount() const;
    bool isValid() const { return m_state != nullptr; }

private:
    struct State;
    State* m_state = nullptr;
};

} // namespace zw::core::filesystem
