// The bundle manager's resource service over the process's resource manager and file system.
#pragma once

#include "BundleManager.h"

namespace km
{

class ResourceManager;
class VirtualFileSystem;

class ResourceManagerBundleService final : public BundleResourceService
{
public:
    ResourceManagerBundleService(ResourceManager* resources, VirtualFileSystem* fileSystem)
        : m_resources(resources), m_fileSystem(fileSystem)
    {
    }

    // The hold flag needs nothing of the compartment here: a held bundle stays loaded through
    // its own reference.
    int32_t createCompartment(const char* name, int32_t parent, Allocator** outAllocator,
                              uint32_t kind, int32_t hint, bool hold) override;
    void destroyCompartment(int32_t compartment) override;
    uint32_t requestLoad(const char* name, int32_t compartment) override;
    uint32_t requestUnload(int32_t compartment) override;
    bool isRequestDone(uint32_t handle) override;
    bool waitLoad(uint32_t handle) override;
    void waitUnload(uint32_t handle) override;
    bool isQuitting() override;
    bool fileSize(const char* path, uint64_t& size) override;
    void sleepMs(uint32_t ms) override;

private:
    ResourceManager* m_resources;
    VirtualFileSystem* m_fileSystem;
};

} // namespace km
