#include "Engine/Entity/BlueprintData.h"
#include "Engine/Entity/SpatialTransforms.h"
#include "EntityTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace km
{
namespace
{

LinearTransform sampleTransform()
{
    LinearTransform t;
    t.right = {0, 1, 0, 0};
    t.up = {-1, 0, 0, 0};
    t.forward = {0, 0, 1, 0};
    t.trans = {10, 20, 30, 1};
    return t;
}

// The row-vector product written out element by element.
LinearTransform naiveProduct(const LinearTransform& a, const LinearTransform& b)
{
    const Vec3* ar[4] = {&a.right, &a.up, &a.forward, &a.trans};
    const Vec3* br[4] = {&b.right, &b.up, &b.forward, &b.trans};
    LinearTransform out;
    Vec3* orow[4] = {&out.right, &out.up, &out.forward, &out.trans};
    for (int r = 0; r < 4; ++r)
    {
        const float in[3] = {ar[r]->x, ar[r]->y, ar[r]->z};
        float res[4] = {0, 0, 0, 0};
        for (int k = 0; k < 3; ++k)
        {
            const float brow[4] = {br[k]->x, br[k]->y, br[k]->z, br[k]->w};
            for (int c = 0; c < 4; ++c)
                res[c] += in[k] * brow[c];
        }
        if (r == 3)
        {
            const float t[4] = {b.trans.x, b.trans.y, b.trans.z, b.trans.w};
            for (int c = 0; c < 4; ++c)
                res[c] += t[c];
        }
        *orow[r] = {res[0], res[1], res[2], res[3]};
    }
    return out;
}

void expectRowsNear(const LinearTransform& a, const LinearTransform& b, bool lastLane)
{
    const Vec3* ar[4] = {&a.right, &a.up, &a.forward, &a.trans};
    const Vec3* br[4] = {&b.right, &b.up, &b.forward, &b.trans};
    for (int r = 0; r < 4; ++r)
    {
        EXPECT_NEAR(ar[r]->x, br[r]->x, 1e-4f) << r;
        EXPECT_NEAR(ar[r]->y, br[r]->y, 1e-4f) << r;
        EXPECT_NEAR(ar[r]->z, br[r]->z, 1e-4f) << r;
        if (r < 3 || lastLane)
        {
            EXPECT_NEAR(ar[r]->w, br[r]->w, 1e-4f) << r;
        }
    }
}

TEST(SpatialTransformsTest, ProductMatchesTheRowVectorDefinition)
{
    LinearTransform a = sampleTransform();
    LinearTransform b;
    b.right = {0.5f, 0, -0.5f, 0};
    b.up = {0, 2, 0, 0};
    b.forward = {1, 0, 1, 0};
    b.trans = {-3, 4, 5, 1};
    expectRowsNear(multiplyTransforms(a, b), naiveProduct(a, b), true);
}

class SpatialTransformsBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        owner = newOwner(Realm_Client);
        placing = makeData<ReferenceObjectData>();
        outerData = makeData<EntityBusData>();
        innerData = makeData<EntityBusData>();
        innerData->m_forceCreateAsFull = true;
        mover = makeData<SpatialEntityData>();
    }
    void TearDown() override
    {
        inner.assign(nullptr);
        outer.assign(nullptr);
        for (DataContainer* d : {(DataContainer*)placing, (DataContainer*)outerData,
                                 (DataContainer*)innerData, (DataContainer*)mover})
            d->release();
        owner->release();
    }
    void makeBuses()
    {
        outer.assign(EntityBus::createFor(owner, nullptr, nullptr, outerData));
        inner.assign(EntityBus::createFor(owner, outer.get(), placing, innerData));
    }

    EntityOwner* owner = nullptr;
    ReferenceObjectData* placing = nullptr;
    EntityBusData* outerData = nullptr;
    EntityBusData* innerData = nullptr;
    SpatialEntityData* mover = nullptr;
    EntityBusRef outer, inner;
};

TEST_F(SpatialTransformsBusTest, AMarkedTransformPassesBitForBit)
{
    placing->m_blueprintTransform = sampleTransform();
    LinearTransform marked = sampleTransform();
    marked.trans.x = -0.0f;
    setWorldTransformMarker(marked);
    mover->m_transform = marked;
    makeBuses();
    LinearTransform out;
    computeRelativeTransform(mover, &out, inner.get());
    EXPECT_EQ(std::memcmp(&out, &marked, sizeof(out)), 0);
}

TEST_F(SpatialTransformsBusTest, AtTheIdentityTheDataComesBackMarkedOrWithOne)
{
    mover->m_transform = sampleTransform();
    makeBuses();
    LinearTransform relative;
    computeRelativeTransform(mover, &relative, inner.get());
    expectRowsNear(relative, sampleTransform(), false);
    EXPECT_TRUE(hasWorldTransformMarker(relative));

    struct Spatial : TypedEntity<SpatialEntity>
    {
        using TypedEntity::TypedEntity;
    };
    Spatial* entity = newEntity<Spatial>(inner.get(), mover);
    LinearTransform world;
    entity->getTransform(&world);
    expectRowsNear(world, sampleTransform(), true);
    EXPECT_EQ(world.trans.w, 1.0f);
    Entity::destroy(entity);
}

TEST_F(SpatialTransformsBusTest, AnUnmarkedTransformIsCombinedWithTheBus)
{
    LinearTransform parent = LinearTransform::identity();
    parent.trans = {100, 0, 0, 1};
    placing->m_blueprintTransform = parent;
    mover->m_transform = sampleTransform();
    makeBuses();
    LinearTransform out;
    computeRelativeTransform(mover, &out, inner.get());
    EXPECT_EQ(out.trans.x, 110.0f);
    EXPECT_EQ(out.trans.y, 20.0f);
    EXPECT_TRUE(hasWorldTransformMarker(out));
}

} // namespace
} // namespace km
