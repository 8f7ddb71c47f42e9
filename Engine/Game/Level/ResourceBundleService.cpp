#include "ResourceBundleService.h"

#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/QuitFlag.h"
#include "Engine/Core/Resource/ResourceManager.h"
#include "Engine/Core/Thread/Sync.h"

namespace km
{

int32_t ResourceManagerBundleService::createCompartment(const char* name, int32_t parent,
                                                        Allocator** outAllocator, uint32_t kind,
                                                        int32_t hint, bool hold)
{
    (void)hold;
    int32_t slot = m_resources->createCompartment(name, parent, outAllocator, kind, hint);
    return slot < 0 ? kNoBundleCompartment : slot;
}

void ResourceManagerBundleService::destroyCompartment(int32_t compartment)
{
    m_resources->destroyCompartment(compartment);
}

uint32_t ResourceManagerBundleService::requestLoad(const char* name, int32_t compartment)
{
    uint32_t handle = 0;
    m_resources->requestLoad(&handle, compartment, &name, 1, nullptr, 0, false);
    return handle;
}

uint32_t ResourceManagerBundleService::requestUnload(int32_t compartment)
{
    uint32_t handle = 0;
    m_resources->requestUnload(&handle, compartment);
    return handle;
}

bool ResourceManagerBundleService::isRequestDone(uint32_t handle)
{
    return m_resources->isRequestDone(handle);
}

bool ResourceManagerBundleService::waitLoad(uint32_t handle)
{
    return m_resources->waitLoad(handle);
}

void ResourceManagerBundleService::waitUnload(uint32_t handle)
{
    m_resources->waitRequest(handle);
}

bool ResourceManagerBundleService::isQuitting()
{
    return g_quitFlag.load() != 0;
}

bool ResourceManagerBundleService::fileSize(const char* path, uint64_t& size)
{
    return m_fileSystem != nullptr && m_fileSystem->getSize(path, size);
}

void ResourceManagerBundleService::sleepMs(uint32_t ms)
{
    threadSleep(ms);
}

} // namespace km
