#include "Engine/Entity/BlueprintData.h"
#include "Engine/Entity/MaterialGrid.h"
#include "EntityTestSupport.h"

#include <gtest/gtest.h>

namespace km
{
namespace
{

// A 2 x 2 grid: material index 0 maps to row 0, 1 to row 1, 2 to row 7 (outside the grid);
// the default row is 1. Cell (r, c) holds one object in each list, marked by its index.
class MaterialGridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        owner = newOwner(Realm_Client);
        data = makeData<MaterialGridData>();
        const uint32_t map[3] = {0, 1, 7};
        for (uint32_t m : map)
            data->m_materialIndexMap.pushBack(m);
        data->m_defaultMaterialIndex = 1;
        for (uint32_t r = 0; r < 2; ++r)
        {
            MaterialInteractionGridRow row;
            for (uint32_t c = 0; c < 2; ++c)
            {
                MaterialInteractionGridItem item;
                DataContainer* material = keep(makeData<EntityData>());
                DataContainer* pairObject = keep(makeData<EntityBusData>());
                cellMaterial[r][c] = material;
                cellPair[r][c] = pairObject;
                item.m_materialObjects.assign(&material, 1);
                item.m_pairObjects.assign(&pairObject, 1);
                row.m_items.pushBack(item);
            }
            data->m_interactionGrid.pushBack(row);
            MaterialInteractionGridItem properties;
            DataContainer* prop = keep(makeData<EntityData>());
            rowProperty[r] = prop;
            properties.m_materialObjects.assign(&prop, 1);
            data->m_materialProperties.pushBack(properties);
        }
        defaultPair = pair(0, 1);
        data->m_defaultMaterial.reset(defaultPair);
        for (uint32_t i = 0; i < 6; ++i)
        {
            MaterialContainerPair* p = pair(uint8_t(i % 3), uint8_t(i % 3));
            pairs.push_back(p);
        }
        std::vector<MaterialContainerPair*> raw(pairs.begin(), pairs.end());
        data->m_materialPairs.assign(raw.data(), uint32_t(raw.size()));
        grid = new MaterialGrid(data, owner);
    }
    void TearDown() override
    {
        delete grid;
        data->release();
        for (DataContainer* d : kept)
            d->release();
        owner->release();
    }
    template <class T> T* keep(T* object)
    {
        kept.push_back(object);
        return object;
    }
    MaterialContainerPair* pair(uint8_t material, uint8_t property)
    {
        auto* p = keep(makeData<MaterialContainerPair>());
        p->m_physicsMaterialIndex = material;
        p->m_physicsPropertyIndex = property;
        return p;
    }

    EntityOwner* owner = nullptr;
    MaterialGridData* data = nullptr;
    MaterialGrid* grid = nullptr;
    MaterialContainerPair* defaultPair = nullptr;
    std::vector<MaterialContainerPair*> pairs;
    std::vector<DataContainer*> kept;
    DataContainer* cellMaterial[2][2] = {};
    DataContainer* cellPair[2][2] = {};
    DataContainer* rowProperty[2] = {};
};

TEST_F(MaterialGridTest, CellsAreFoundByRowAndColumnWithTheDefaultRowOnTheOutOfRangeSideOnly)
{
    struct Case
    {
        uint8_t a, b;
        uint32_t row, column;
    };
    const Case cases[] = {{0, 1, 0, 1}, {1, 0, 1, 0}, {2, 0, 1, 0}, {0, 2, 0, 1}, {9, 0, 1, 0}};
    for (const Case& c : cases)
    {
        MaterialContainerPair* a = pair(c.a, 0);
        MaterialContainerPair* b = pair(c.b, 0);
        const RefArray<DataContainer>* cell = grid->lookupMaterialCell(a, b);
        ASSERT_NE(cell, nullptr);
        ASSERT_EQ(cell->size(), 1u);
        EXPECT_EQ((*cell)[0], cellMaterial[c.row][c.column]) << int(c.a) << " " << int(c.b);
    }
}

TEST_F(MaterialGridTest, ANullPairIsTheDefaultPairAndThePropertyLookupUsesTheSecondList)
{
    // The default pair: material index 0 (row 0), property index 1 (row 1).
    EXPECT_EQ((*grid->lookupMaterialCell(nullptr, nullptr))[0], cellMaterial[0][0]);
    EXPECT_EQ((*grid->lookupPair(nullptr, pair(0, 0)))[0], cellPair[1][0]);
    EXPECT_EQ(grid->defaultPair(), defaultPair);
}

TEST_F(MaterialGridTest, GetOrDefaultIgnoresTheTopByte)
{
    EXPECT_EQ(grid->pairOf(5), pairs[5]);
    EXPECT_EQ(grid->pairOf(0xab000005u), pairs[5]);
    EXPECT_EQ(grid->pairOf(6), defaultPair);
    EXPECT_EQ(grid->pairOf(0x00ffffffu), defaultPair);
}

TEST_F(MaterialGridTest, TypeFiltersSelectWhatIsCollected)
{
    MaterialObjectList out;
    EXPECT_EQ(grid->collectAllMaterialObjects(out), 4u);
    const TypeInfo* busType = &EntityBusData::s_typeInfo;
    MaterialTypeFilter onlyBusData{&busType, 1};
    out.clear();
    EXPECT_EQ(grid->collectAllMaterialObjects(out, &onlyBusData), 0u);
    EXPECT_EQ(grid->collectAllPairObjects(out, &onlyBusData), 4u);
    const TypeInfo* none[1] = {nullptr};
    MaterialTypeFilter empty{none, 0};
    out.clear();
    EXPECT_EQ(grid->collectPairObjects(nullptr, nullptr, out, &empty), 0u);
    EXPECT_EQ(grid->collectMaterialProperties(pair(1, 0), out), 1u);
    EXPECT_EQ(out[0], rowProperty[1]);
    EXPECT_EQ(grid->collectMaterialProperties(pair(2, 0), out), 2u); // out of range: default row
    EXPECT_EQ(out[1], rowProperty[1]);
}

TEST_F(MaterialGridTest, TheGridHasItsOwnRootBus)
{
    ASSERT_NE(grid->bus(), nullptr);
    EXPECT_EQ(grid->bus()->parent(), nullptr);
}

} // namespace
} // namespace km
