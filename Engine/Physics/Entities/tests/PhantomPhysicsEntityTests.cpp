#include "Engine/Physics/Entities/PhantomPhysicsEntity.h"

#include "PhysicsEntityFixture.h"

namespace
{

LinearTransform scaledAt(float scale, float x, float y, float z)
{
    LinearTransform t = LinearTransform::identity();
    t.right = Vec3{scale, 0.0f, 0.0f, 0.0f};
    t.up = Vec3{0.0f, scale, 0.0f, 0.0f};
    t.forward = Vec3{0.0f, 0.0f, scale, 0.0f};
    t.trans = Vec3{x, y, z, 1.0f};
    return t;
}

class PhantomEntityTest : public PhysicsEntityTest
{
protected:
    std::unique_ptr<PhantomPhysicsEntity> phantomEntity()
    {
        const float origin[3] = {0.0f, 0.0f, 0.0f};
        PhantomPhysicsEntityCreateInfo create;
        create.m_manager = m_manager.get();
        create.m_phantom = m_manager->getKitWorld()->createShapePhantom(*m_sphere, origin);
        return std::make_unique<PhantomPhysicsEntity>(EntityCreationInfo{}, create);
    }
};

TEST_F(PhantomEntityTest, KindAndAnswersOfAnEntityWithoutBody)
{
    auto entity = phantomEntity();
    EXPECT_EQ(entity->kind(), PhysicsKind_Phantom);
    EXPECT_EQ(entity->motionClass(), 1u);
    EXPECT_EQ(entity->getMass(), 0.0f);
    EXPECT_EQ(entity->getInverseMass(), 0.0f);
    EXPECT_TRUE(entity->isStaticOrInactive());
    EXPECT_TRUE(entity->isInWorld());
    EXPECT_EQ(entity->getPartCount(), 1u);
    EXPECT_EQ(entity->getLinearVelocity(true), PhysicsEntity::sharedZeroVector());
    EXPECT_EQ(entity->getMaterial(3), nullptr);
    EXPECT_EQ(entity->getMaterialId(3), 0u);
    AxisAlignedBox box;
    entity->getLocalBounds(&box);
    EXPECT_NEAR(box.min.x, -1.0f, 0.1f);
    EXPECT_NEAR(box.max.y, 1.0f, 0.1f);
}

TEST_F(PhantomEntityTest, PartEntityIsTheOwnerWhateverTheIndex)
{
    auto entity = phantomEntity();
    EXPECT_EQ(entity->getPartEntity(0), nullptr);
    auto owner = phantomEntity();
    entity->setPartOwner(3, owner.get());
    EXPECT_EQ(entity->getPartEntity(5), owner.get());
    EXPECT_EQ(entity->getPartEntity(0), owner.get());
}

TEST_F(PhantomEntityTest, ScaledTransformIsKeptButThePhantomIsPlacedNormalised)
{
    auto entity = phantomEntity();
    const LinearTransform t = scaledAt(2.0f, 5.0f, 0.0f, 0.0f);
    entity->setTransform(t);
    LinearTransform out;
    entity->getTransform(&out);
    EXPECT_EQ(out.right.x, 2.0f);
    EXPECT_EQ(out.trans.x, 5.0f);
    EXPECT_EQ(entity->getPosition()->x, 5.0f);
    QuatTransform q;
    entity->getQuatTransform(q);
    EXPECT_EQ(q.transAndScale[0], 5.0f);
    QuatTransform parts[1];
    EXPECT_EQ(entity->getPartTransforms(parts), 1u);
    EXPECT_EQ(parts[0].transAndScale[0], 5.0f);

    // The kit answers in the phantom's frame: the scripted hit stands for the unit sphere met at
    // x = 4.
    const Platform::Physics::RayHit scripted{nullptr, 0.4f, {-1.0f, 0.0f, 0.0f}};
    m_system.setRayHits(&scripted, 1);
    PhysicsRayQuery query;
    query.m_start = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    query.m_end = Vec4{10.0f, 0.0f, 0.0f, 0.0f};
    PhysicsRayHit hit;
    hit.m_material = 77;
    ASSERT_EQ(entity->castRay(&hit, query), 1u);
    EXPECT_NEAR(hit.m_fraction, 0.4f, 1e-3f);
    EXPECT_NEAR(hit.m_normal.x, -1.0f, 1e-3f);
    EXPECT_EQ(hit.m_partIndex, 0);
    EXPECT_EQ(hit.m_material, 0u);
    hit.m_material = 9;
    entity->completeRayHit(hit, query, nullptr);
    EXPECT_EQ(hit.m_material, 0u);
}

TEST_F(PhantomEntityTest, RaysThatExcludePhantomsOrMissNeverHit)
{
    auto entity = phantomEntity();
    entity->setTransform(scaledAt(1.0f, 5.0f, 0.0f, 0.0f));
    struct Case
    {
        uint32_t flags;
        float endY;
        uint32_t hits;
    };
    const Case cases[] = {{0x80, 0.0f, 0}, {0xFF, 0.0f, 0}, {0x7F, 0.0f, 1}, {0, 5.0f, 0}};
    const Platform::Physics::RayHit nearest[2] = {{nullptr, 0.6f, {0.0f, 1.0f, 0.0f}},
                                                  {nullptr, 0.4f, {-1.0f, 0.0f, 0.0f}}};
    for (const Case& c : cases)
    {
        // A miss is a kit that answers nothing.
        m_system.setRayHits(nearest, c.hits ? 2 : 0);
        PhysicsRayQuery query;
        query.m_start = Vec4{0.0f, c.endY, 0.0f, 0.0f};
        query.m_end = Vec4{10.0f, c.endY, 0.0f, 0.0f};
        query.m_flags = c.flags;
        PhysicsRayHit hit;
        hit.m_material = 5;
        ASSERT_EQ(entity->castRay(&hit, query), c.hits) << c.flags;
        if (c.hits)
        {
            EXPECT_EQ(hit.m_fraction, 0.4f);
            EXPECT_EQ(hit.m_normal.x, -1.0f);
            EXPECT_EQ(hit.m_material, 0u);
        }
    }
}

TEST_F(PhantomEntityTest, CollectOverlapsRecordsBodiesOfPhysicsEntitiesOnly)
{
    auto entity = phantomEntity();
    entity->setTransform(scaledAt(1.0f, 0.0f, 0.0f, 0.0f));
    Body* owned = body(MotionType::Fixed);
    const float near[3] = {1.5f, 0.0f, 0.0f};
    owned->setPosition(near);
    PhysicsEntity other(EntityCreationInfo{}, info(owned), PhysicsKind_Static);
    owned->setUserData(reinterpret_cast<uintptr_t>(&other.bodyInfo()));
    Body* stranger = body(MotionType::Fixed);
    stranger->setPosition(near);
    m_manager->getKitWorld()->addBody(owned);
    m_manager->getKitWorld()->addBody(stranger);
    entity->addToWorld();
    ASSERT_TRUE(entity->phantom()->isAdded());
    Body* both[2] = {owned, stranger};
    m_system.raiseOverlaps(*entity->phantom(), both, 2);
    // Points on the owned body 0.5 away, and on the stranger (no entity: skipped).
    const Platform::Physics::ClosestPoint points[2] = {
        {owned, {0.5f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0.5f},
        {stranger, {0.5f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0.5f}};
    m_system.setClosestPoints(points, 2);

    Array<PhantomOverlap> overlaps;
    entity->collectOverlaps(overlaps);
    ASSERT_EQ(overlaps.size(), 1u);
    for (const PhantomOverlap& o : overlaps)
        EXPECT_EQ(o.m_body, owned);
    // The point on the body moved along the normal by the distance lands on the phantom.
    EXPECT_NEAR(overlaps[0].m_normal.x, 1.0f, 1e-3f);
    EXPECT_NEAR(overlaps[0].m_point.x, 1.0f, 1e-3f);

    entity->removeFromWorld();
    EXPECT_FALSE(entity->phantom()->isAdded());
    m_manager->getKitWorld()->removeBody(owned);
    m_manager->getKitWorld()->removeBody(stranger);
    m_manager->getKitWorld()->destroyBody(stranger);
}

} // namespace
