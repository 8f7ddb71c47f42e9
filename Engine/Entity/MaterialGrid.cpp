// The material grid.
#include "Engine/Entity/MaterialGrid.h"

#include "Engine/Entity/BlueprintData.h"

namespace km
{

KM_CLASS(MaterialContainerPair, DataContainer, Entity,
         KM_FIELD(m_flagsAndIndex, "FlagsAndIndex")
             KM_FIELD(m_physicsPropertyIndex, "PhysicsPropertyIndex")
                 KM_FIELD(m_physicsMaterialIndex, "PhysicsMaterialIndex"))
KM_VALUE_TYPE(MaterialInteractionGridItem, Entity,
              KM_FIELD(m_materialObjects, "MaterialProperties")
                  KM_FIELD(m_pairObjects, "PhysicsPropertyProperties"))
KM_VALUE_TYPE(MaterialInteractionGridRow, Entity, KM_FIELD(m_items, "Items"))
KM_CLASS(MaterialGridData, DataContainer, Entity,
         KM_FIELD(m_defaultMaterial, "DefaultMaterial") KM_FIELD(m_materialPairs, "MaterialPairs")
             KM_FIELD(m_materialIndexMap, "MaterialIndexMap")
                 KM_FIELD(m_defaultMaterialIndex, "DefaultMaterialIndex")
                     KM_FIELD(m_materialProperties, "MaterialProperties")
                         KM_FIELD(m_interactionGrid, "InteractionGrid"))

namespace
{

uint32_t append(const RefArray<DataContainer>* list, MaterialObjectList& out,
                const MaterialTypeFilter* filter)
{
    if (list)
        for (uint32_t i = 0; i < list->size(); ++i)
        {
            DataContainer* object = (*list)[i];
            bool take = filter == nullptr || filter->types == nullptr;
            for (uint32_t f = 0; !take && object && f < filter->count; ++f)
                take = object->getType()->isKindOf(filter->types[f]);
            if (take)
                out.push_back(object);
        }
    return uint32_t(out.size());
}

} // namespace

const MaterialContainerPair* IndexedTable::getOrDefault(const MaterialGridData& data,
                                                        uint32_t flagsAndIndex)
{
    const uint32_t index = flagsAndIndex & MaterialContainerPair::kIndexMask;
    return index < data.m_materialPairs.size() ? data.m_materialPairs[index]
                                               : data.m_defaultMaterial.get();
}

MaterialGrid::MaterialGrid(MaterialGridData* data, EntityOwner* owner)
    : m_data(data), m_defaultPair(data->m_defaultMaterial.get()),
      m_defaultRow(data->m_defaultMaterialIndex)
{
    m_data->addRef();
    m_busData = static_cast<EntityBusData*>(
        EntityBusData::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    if (m_busData)
    {
        m_busData->addRef();
        m_bus.assign(EntityBus::create(owner, nullptr, nullptr, m_busData, m_busData->getType()));
    }
}

MaterialGrid::~MaterialGrid()
{
    m_bus.assign(nullptr);
    if (m_busData)
        m_busData->release();
    m_data->release();
}

uint32_t MaterialGrid::rowOf(const MaterialContainerPair* pair, bool byProperty) const
{
    if (!pair)
        pair = m_defaultPair;
    const uint32_t index =
        pair ? (byProperty ? pair->m_physicsPropertyIndex : pair->m_physicsMaterialIndex) : 0;
    const Array<uint32_t>& map = m_data->m_materialIndexMap;
    const uint32_t rows = m_data->m_interactionGrid.size();
    const uint32_t row = index < map.size() ? map[index] : m_defaultRow;
    return row < rows ? row : m_defaultRow;
}

const MaterialInteractionGridItem* MaterialGrid::cell(const MaterialContainerPair* a,
                                                      const MaterialContainerPair* b,
                                                      bool byProperty) const
{
    const uint32_t row = rowOf(a, byProperty);
    const uint32_t column = rowOf(b, byProperty);
    // The default row itself may lie outside malformed data: answer no cell then.
    if (row >= m_data->m_interactionGrid.size())
        return nullptr;
    const Array<MaterialInteractionGridItem>& items = m_data->m_interactionGrid[row].m_items;
    return column < items.size() ? &items[column] : nullptr;
}

const RefArray<DataContainer>*
MaterialGrid::lookupMaterialCell(const MaterialContainerPair* a,
                                 const MaterialContainerPair* b) const
{
    const MaterialInteractionGridItem* c = cell(a, b, false);
    return c ? &c->m_materialObjects : nullptr;
}

const RefArray<DataContainer>* MaterialGrid::lookupPair(const MaterialContainerPair* a,
                                                        const MaterialContainerPair* b) const
{
    const MaterialInteractionGridItem* c = cell(a, b, true);
    return c ? &c->m_pairObjects : nullptr;
}

uint32_t MaterialGrid::collectMaterialObjects(const MaterialContainerPair* a,
                                              const MaterialContainerPair* b,
                                              MaterialObjectList& out,
                                              const MaterialTypeFilter* filter) const
{
    return append(lookupMaterialCell(a, b), out, filter);
}

uint32_t MaterialGrid::collectPairObjects(const MaterialContainerPair* a,
                                          const MaterialContainerPair* b, MaterialObjectList& out,
                                          const MaterialTypeFilter* filter) const
{
    return append(lookupPair(a, b), out, filter);
}

uint32_t MaterialGrid::collectMaterialProperties(const MaterialContainerPair* pair,
                                                 MaterialObjectList& out,
                                                 const MaterialTypeFilter* filter) const
{
    const uint32_t row = rowOf(pair, false);
    const Array<MaterialInteractionGridItem>& entries = m_data->m_materialProperties;
    return append(row < entries.size() ? &entries[row].m_materialObjects : nullptr, out, filter);
}

uint32_t MaterialGrid::collectPairProperties(const MaterialContainerPair* pair,
                                             MaterialObjectList& out,
                                             const MaterialTypeFilter* filter) const
{
    const uint32_t row = rowOf(pair, true);
    const Array<MaterialInteractionGridItem>& entries = m_data->m_materialProperties;
    return append(row < entries.size() ? &entries[row].m_pairObjects : nullptr, out, filter);
}

uint32_t MaterialGrid::collectAllMaterialObjects(MaterialObjectList& out,
                                                 const MaterialTypeFilter* filter) const
{
    const Array<MaterialInteractionGridRow>& grid = m_data->m_interactionGrid;
    for (uint32_t r = 0; r < grid.size(); ++r)
        for (uint32_t c = 0; c < grid.size() && c < grid[r].m_items.size(); ++c)
            append(&grid[r].m_items[c].m_materialObjects, out, filter);
    return uint32_t(out.size());
}

uint32_t MaterialGrid::collectAllPairObjects(MaterialObjectList& out,
                                             const MaterialTypeFilter* filter) const
{
    const Array<MaterialInteractionGridRow>& grid = m_data->m_interactionGrid;
    for (uint32_t r = 0; r < grid.size(); ++r)
        for (uint32_t c = 0; c < grid.size() && c < grid[r].m_items.size(); ++c)
            append(&grid[r].m_items[c].m_pairObjects, out, filter);
    return uint32_t(out.size());
}

} // namespace km
