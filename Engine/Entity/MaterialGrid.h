// The material grid: for two materials that touch, the interaction data that applies. Material
// pairs name a row of the grid through the data's index map; a cell holds two object lists (the
// first read by material index, the second by property index). Every lookup answers something:
// a null pair is the default pair, a row outside the grid is the default row (on that side
// only), and a pair index outside the pair table is the default pair.
#pragma once

#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityData.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class BlueprintEntityBus;
class EntityBusData;
class EntityOwner;

class MaterialContainerPair : public DataContainer
{
    KM_REFLECTED_CLASS(MaterialContainerPair)
public:
    static constexpr uint32_t kIndexMask = 0x00ffffff;
    uint32_t m_flagsAndIndex = 0;
    uint8_t m_physicsPropertyIndex = 0;
    uint8_t m_physicsMaterialIndex = 0;
};

// One cell: the objects for the material-index lookup and for the property-index lookup.
struct MaterialInteractionGridItem
{
    KM_REFLECTED_VALUE_TYPE(MaterialInteractionGridItem)
    RefArray<DataContainer> m_materialObjects;
    RefArray<DataContainer> m_pairObjects;
};

struct MaterialInteractionGridRow
{
    KM_REFLECTED_VALUE_TYPE(MaterialInteractionGridRow)
    Array<MaterialInteractionGridItem> m_items;
};

class MaterialGridData : public DataContainer
{
    KM_REFLECTED_CLASS(MaterialGridData)
public:
    RefPtr<MaterialContainerPair> m_defaultMaterial;
    RefArray<MaterialContainerPair> m_materialPairs;
    Array<uint32_t> m_materialIndexMap;
    uint32_t m_defaultMaterialIndex = 0;
    Array<MaterialInteractionGridItem> m_materialProperties;
    Array<MaterialInteractionGridRow> m_interactionGrid;
};

// The pair table lookup: the entry at the low 24 bits, or the default pair past the end.
struct IndexedTable
{
    static const MaterialContainerPair* getOrDefault(const MaterialGridData& data,
                                                     uint32_t flagsAndIndex);
};

using MaterialObjectList = qvstl::vector<DataContainer*, ContainerAllocator>;

// Types an object must be a kind of (any of them) to be collected; a null filter takes all.
struct MaterialTypeFilter
{
    const TypeInfo* const* types = nullptr;
    uint32_t count = 0;
};

class MaterialGrid
{
public:
    // Makes the grid's own empty bus data and root bus (owner: the level's entity owner).
    MaterialGrid(MaterialGridData* data, EntityOwner* owner);
    ~MaterialGrid();
    MaterialGrid(const MaterialGrid&) = delete;
    MaterialGrid& operator=(const MaterialGrid&) = delete;

    // The cell's first list (by PhysicsMaterialIndex) or second list (by PhysicsPropertyIndex);
    // null only for a grid without rows.
    const RefArray<DataContainer>* lookupMaterialCell(const MaterialContainerPair* a,
                                                      const MaterialContainerPair* b) const;
    const RefArray<DataContainer>* lookupPair(const MaterialContainerPair* a,
                                              const MaterialContainerPair* b) const;

    // Append the cell's objects that pass the filter; answer out's new size.
    uint32_t collectMaterialObjects(const MaterialContainerPair* a, const MaterialContainerPair* b,
                                    MaterialObjectList& out,
                                    const MaterialTypeFilter* filter = nullptr) const;
    uint32_t collectPairObjects(const MaterialContainerPair* a, const MaterialContainerPair* b,
                                MaterialObjectList& out,
                                const MaterialTypeFilter* filter = nullptr) const;
    // The MaterialProperties entry of one pair's row.
    uint32_t collectMaterialProperties(const MaterialContainerPair* pair, MaterialObjectList& out,
                                       const MaterialTypeFilter* filter = nullptr) const;
    uint32_t collectPairProperties(const MaterialContainerPair* pair, MaterialObjectList& out,
                                   const MaterialTypeFilter* filter = nullptr) const;
    // Every cell of the grid.
    uint32_t collectAllMaterialObjects(MaterialObjectList& out,
                                       const MaterialTypeFilter* filter = nullptr) const;
    uint32_t collectAllPairObjects(MaterialObjectList& out,
                                   const MaterialTypeFilter* filter = nullptr) const;

    EntityBus* bus() const { return m_bus.get(); }
    const MaterialContainerPair* defaultPair() const { return m_defaultPair; }
    const MaterialContainerPair* pairOf(uint32_t flagsAndIndex) const
    {
        return IndexedTable::getOrDefault(*m_data, flagsAndIndex);
    }

private:
    uint32_t rowOf(const MaterialContainerPair* pair, bool byProperty) const;
    const MaterialInteractionGridItem* cell(const MaterialContainerPair* a,
                                            const MaterialContainerPair* b, bool byProperty) const;

    EntityBusData* m_busData = nullptr;
    EntityBusRef m_bus;
    MaterialGridData* m_data;
    const MaterialContainerPair* m_defaultPair;
    uint32_t m_defaultRow;
};

} // namespace km
