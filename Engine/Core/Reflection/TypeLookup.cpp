// The type maps by name and by name hash, the lookups over them, and TypeIndexList.
//
// Both maps live in one function-local static (made on first use, freed among the static
// destructors at exit) over the "Reflection" heap. They are sized for every registered type
// before filling, so the fill neither rehashes nor allocates beyond its nodes.
#include "Engine/Core/Reflection/TypeLookup.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "External/Qv/qvstl/HashMap.h"

#include <cstring>

namespace km
{
namespace
{

struct TypeNameHashFn
{
    uint32_t operator()(const char* name) const { return typeNameHash(name); }
};

using TypeNameMap =
    qvstl::hash_map<const char*, TypeInfo*, TypeNameHashFn, qvstl::TextEqual, ContainerAllocator>;
using TypeHashMap = qvstl::hash_map<uint32_t, TypeInfo*, qvstl::hash<uint32_t>,
                                    std::equal_to<uint32_t>, ContainerAllocator>;

constexpr uint32_t kMinimumEntries = 3;

struct TypeMaps
{
    TypeMaps()
        : byName(kMinimumEntries, TypeNameHashFn(), qvstl::TextEqual(),
                 ContainerAllocator(&g_reflectionAllocator)),
          byHash(kMinimumEntries, qvstl::hash<uint32_t>(), std::equal_to<uint32_t>(),
                 ContainerAllocator(&g_reflectionAllocator))
    {
    }
    TypeNameMap byName;
    TypeHashMap byHash;
};

constinit bool s_mapsReady = false;

TypeMaps& typeMaps()
{
    memoryStartup();
    static TypeMaps s_maps;
    return s_maps;
}

} // namespace

uint32_t typeNameHash(const char* name)
{
    uint32_t hash = 5381;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        hash = (hash * 33u) ^ uint32_t(*p);
    return hash;
}

void buildTypeIndexes()
{
    if (s_mapsReady || !firstTypeInfo())
        return;
    const uint32_t n = typeInfoCount();
    TypeMaps& maps = typeMaps();
    maps.byName.clear();
    maps.byHash.clear();
    const uint32_t entries = n > kMinimumEntries ? n : kMinimumEntries;
    maps.byName.reserve(entries);
    maps.byHash.reserve(entries);
    // Newest first, each visit overwriting: the first registration of a name stays.
    for (TypeInfo* type = firstTypeInfo(); type; type = type->getNext())
    {
        const char* name = type->getName();
        if (!name || !name[0])
            continue;
        maps.byName[name] = type;
        maps.byHash[typeNameHash(name)] = type;
    }
    s_mapsReady = true;
}

bool typeIndexesReady()
{
    return s_mapsReady;
}

uint32_t typeNameMapSize()
{
    return s_mapsReady ? uint32_t(typeMaps().byName.size()) : 0;
}

uint32_t typeHashMapSize()
{
    return s_mapsReady ? uint32_t(typeMaps().byHash.size()) : 0;
}

// ---- Lookups -----------------------------------------------------------------------------------

TypeInfo* TypeInfo::findByName(const char* name, const ReflectionModule* module)
{
    if (!name || !name[0])
        return nullptr; // types without a name are found by id only
    if (s_mapsReady)
    {
        // The maps do not know modules: a built index answers for every module.
        const TypeNameMap& map = typeMaps().byName;
        auto it = map.find(name);
        return it != map.end() ? it->second : nullptr;
    }
    for (TypeInfo* type = firstTypeInfo(); type; type = type->getNext())
    {
        if (module && type->getModule() != module)
            continue;
        const char* typeName = type->getName();
        if (typeName && std::strcmp(typeName, name) == 0)
            return type;
    }
    return nullptr;
}

TypeInfo* TypeInfo::findByNameInModule(const char* name, const ReflectionModule* module)
{
    return findByName(name, module);
}

TypeInfo* TypeInfo::findByQualifiedName(const char* text)
{
    if (!text)
        return nullptr;
    const char* dot = std::strchr(text, '.');
    return findByName(dot ? dot + 1 : text, nullptr);
}

TypeInfo* TypeInfo::findByNameHash(uint32_t hash)
{
    if (!s_mapsReady)
        return nullptr;
    const TypeHashMap& map = typeMaps().byHash;
    auto it = map.find(hash);
    return it != map.end() ? it->second : nullptr;
}

// ---- TypeIndexList -----------------------------------------------------------------------------

namespace
{

void appendDescendants(TypeIndexList::Ids& ids, const ClassInfo* type, bool recurse)
{
    for (const ClassInfo* child = type->getFirstChild(); child; child = child->getNextSibling())
    {
        ids.push_back(child->getRuntimeId());
        if (recurse)
            appendDescendants(ids, child, true);
    }
}

} // namespace

TypeIndexList::TypeIndexList(const TypeInfo* type)
{
    if (type)
        m_ids.push_back(type->getRuntimeId());
}

TypeIndexList::TypeIndexList(const TypeInfo* type, uint32_t scope)
{
    addType(type, scope);
}

void TypeIndexList::addType(const TypeInfo* type, uint32_t scope)
{
    if (!type || scope > TypeIndexScope_AllDescendants)
        return;
    m_ids.push_back(type->getRuntimeId());
    if (scope == TypeIndexScope_TypeOnly || type->getKind() != TypeKind_Class)
        return;
    appendDescendants(m_ids, static_cast<const ClassInfo*>(type),
                      scope == TypeIndexScope_AllDescendants);
}

bool TypeIndexList::contains(uint16_t id) const
{
    for (uint16_t entry : m_ids)
        if (entry == id)
            return true;
    return false;
}

} // namespace km
