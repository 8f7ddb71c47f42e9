// The stand-in super-bundle manager: a locked list of names.
#include "Engine/Core/FileSystem/SuperBundleManager.h"

#include "Engine/Core/Text/TextUtil.h"

namespace km
{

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

} // namespace km
