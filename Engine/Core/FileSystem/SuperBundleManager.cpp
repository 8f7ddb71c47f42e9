// The base of super-bundle managers and the stand-in: a locked list of names.
#include "Engine/Core/FileSystem/SuperBundleManager.h"

#include "Engine/Core/Text/TextUtil.h"

namespace km
{

bool SuperBundleManager::mount(const char*, uint32_t, uint32_t)
{
    return false;
}

void SuperBundleManager::unmount(const char*) {}

bool SuperBundleManager::addDataRoot(const char*)
{
    return false;
}

void SuperBundleManager::addSearchDirectory(const char*) {}

uint32_t SuperBundleManager::getChunkOwnerValue(const Guid&)
{
    return 2;
}

FileSystem* SuperBundleManager::getBundleFileSystem()
{
    return nullptr;
}

FileSystem* SuperBundleManager::getChunkFileSystem()
{
    return nullptr;
}

FileSystem* SuperBundleManager::getDataFileSystem()
{
    return nullptr;
}

bool NullSuperBundleManager::contains(const char* name) const
{
    for (const String& known : m_names)
    {
        if (equalsNoCase(known.c_str(), name))
            return true;
    }
    return false;
}

void NullSuperBundleManager::registerSuperBundleName(const char* name)
{
    if (!name || !*name)
        return;
    m_lock.lock();
    if (!contains(name))
        m_names.insertOne(m_names.end(), String(name));
    m_lock.unlock();
}

bool NullSuperBundleManager::hasSuperBundleName(const char* name)
{
    if (!name || !*name)
        return false;
    m_lock.lock();
    const bool found = contains(name);
    m_lock.unlock();
    return found;
}

uint32_t NullSuperBundleManager::superBundleNameCount()
{
    m_lock.lock();
    const uint32_t count = uint32_t(m_names.size());
    m_lock.unlock();
    return count;
}

String NullSuperBundleManager::superBundleNameAt(uint32_t index)
{
    m_lock.lock();
    String name = index < m_names.size() ? m_names[index] : String();
    m_lock.unlock();
    return name;
}

} // namespace km
