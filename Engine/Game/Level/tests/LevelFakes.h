// Fakes for the level tests: a level whose realm accepts a chosen set of sub-worlds, a partition
// finder over a map, a sub-level bundle source that records what it was asked, and data helpers.
#pragma once

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Game/Level/Level.h"

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace km::test
{

template <class T> T* makeLevelData(bool withGuid = false)
{
    T* object =
        static_cast<T*>(T::s_typeInfo.createInstance(!withGuid, withGuid, nullptr, nullptr));
    object->addRef();
    return object;
}

class TestLevel : public Level
{
public:
    explicit TestLevel(uint32_t realm = 0) : Level(realm, &g_defaultAllocator) {}
    bool acceptsSubWorld(SubWorldReferenceObjectData* reference) override
    {
        return rejected.count(reference->m_bundleName.c_str()) == 0;
    }
    std::set<std::string> rejected;
};

class MapPartitionFinder : public PartitionFinder
{
public:
    DataContainer* findPrimaryInstance(uint32_t compartment, const char* name) override
    {
        auto it = partitions.find({compartment, name});
        return it == partitions.end() ? nullptr : it->second;
    }
    std::map<std::pair<uint32_t, std::string>, DataContainer*> partitions;
};

// Hands out compartments from 5 upwards (or 216 for names in refused) and records each call.
class RecordingBundleSource : public SubLevelBundleSource
{
public:
    uint32_t loadSubLevelBundle(const char* name, uint32_t parent, uint32_t kind) override
    {
        calls.emplace_back(name, parent, kind);
        if (refused.count(name))
            return kNoCompartment;
        auto it = compartments.find(name);
        if (it != compartments.end())
            return it->second;
        return next++;
    }
    std::vector<std::tuple<std::string, uint32_t, uint32_t>> calls;
    std::set<std::string> refused;
    std::map<std::string, uint32_t> compartments;
    uint32_t next = 5;
};

} // namespace km::test
