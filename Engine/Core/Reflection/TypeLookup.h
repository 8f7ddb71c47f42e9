// Type lookup by name and by name hash, and lists of run-time type ids.
//
// buildTypeIndexes (the first step of TypeInfo::initializeAll) turns the registration list into
// two hash maps, one keyed by the type name (byte for byte) and one by the name's 32-bit hash.
// The list is walked newest first and every visit overwrites the entry, so of two types with the
// same name the one registered first stays. The maps are filled once on the start-up thread and
// only read afterwards, without a lock; types registered after the build are not in them.
// The lookups themselves are TypeInfo's static members (findByName, findByNameInModule,
// findByQualifiedName, findByNameHash).
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class TypeInfo;

// The hash both maps use: 5381, then hash * 33 XOR each byte (no case folding).
uint32_t typeNameHash(const char* name);

// Builds both maps once; nothing when they are built or no type is registered.
void buildTypeIndexes();
// True once buildTypeIndexes has filled the maps.
bool typeIndexesReady();
// The number of entries of each map (diagnostics and tests).
uint32_t typeNameMapSize();
uint32_t typeHashMapSize();

// Query scopes of a TypeIndexList.
enum TypeIndexScope : uint32_t
{
    TypeIndexScope_TypeOnly = 0,
    TypeIndexScope_DirectChildren = 1,
    TypeIndexScope_AllDescendants = 2,
};

// The set of run-time type ids a query accepts.
class TypeIndexList
{
public:
    using Ids = qvstl::vector<uint16_t, ContainerAllocator>;

    TypeIndexList() = default;
    // A list holding the type's run-time id.
    explicit TypeIndexList(const TypeInfo* type);
    // A list built by addType.
    TypeIndexList(const TypeInfo* type, uint32_t scope);

    // Appends ids: scope 0 the type alone; 1 the type, then its direct subclasses; 2 the type,
    // then all its descendants in pre-order; any other scope appends nothing.
    void addType(const TypeInfo* type, uint32_t scope);

    uint32_t size() const { return uint32_t(m_ids.size()); }
    bool empty() const { return m_ids.empty(); }
    uint16_t operator[](uint32_t i) const { return m_ids[i]; }
    const uint16_t* begin() const { return m_ids.data(); }
    const uint16_t* end() const { return m_ids.data() + m_ids.size(); }
    bool contains(uint16_t id) const;

private:
    Ids m_ids;
};

} // namespace km
