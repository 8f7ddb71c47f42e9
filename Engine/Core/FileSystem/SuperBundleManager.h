// The manager of the content store's data roots and mounted super-bundles, one per process
// (reached through getSuperBundleManager in Engine/Core/Settings/Runtime/CorePaths.h).
//
// Only the part the core start-up already calls is declared so far: the content store that
// mounts super-bundles from the data roots' layout tables is not built yet, and until it is the
// process uses NullSuperBundleManager, which keeps the registered names and mounts nothing.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Thread/Sync.h"

#include <cstdint>

namespace km
{

class SuperBundleManager
{
public:
    virtual ~SuperBundleManager() = default;

    // Adds a super-bundle name that the layout tables do not list; a name already known (letter
    // case ignored) is kept once. Null and empty names are ignored.
    virtual void registerSuperBundleName(const char* name) = 0;
    // Whether name (letter case ignored) is a known super-bundle name.
    virtual bool hasSuperBundleName(const char* name) = 0;
};

// Keeps the registered names and nothing else: there are no data roots and nothing mounts.
class NullSuperBundleManager final : public SuperBundleManager
{
public:
    void registerSuperBundleName(const char* name) override;
    bool hasSuperBundleName(const char* name) override;
    uint32_t superBundleNameCount();

private:
    bool contains(const char* name) const;

    CriticalSection m_lock;
    Array<String> m_names;
};

} // namespace km
