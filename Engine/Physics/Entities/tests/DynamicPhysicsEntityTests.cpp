// The dynamic physics entity: constraint wrappers per kind, re-anchoring only outside a world,
// the float data it finds and the material records of its ray hits.
#include "Engine/Physics/Entities/DynamicPhysicsEntity.h"

#include "PhysicsEntityFixture.h"

#include "Engine/Physics/Entities/FloatPhysics.h"

namespace
{

using Platform::Physics::World;

LinearTransform at(float x, float y = 0.0f, float z = 0.0f)
{
    LinearTransform t = LinearTransform::identity();
    t.trans = Vec3{x, y, z, 1.0f};
    return t;
}

class DynamicPhysicsEntityTest : public PhysicsEntityTest
{
protected:
    World& world() { return *m_manager->getKitWorld(); }
    static KitConstraintData data(int32_t kind, float pivotX)
    {
        KitConstraintData d;
        d.kind = kind;
        d.frameA.t[0] = pivotX;
        d.frameB.t[0] = pivotX;
        return d;
    }
};

TEST_F(DynamicPhysicsEntityTest, WrapsEachConstraintByKindWithNullForARagdollJoint)
{
    Body* main = body();
    main->addReference(); // kept for the instances beyond the entity
    KitConstraintInstance* instances[4] = {
        KitConstraintInstance::create(main, nullptr, data(kConstraintBallSocket, 1.0f)),
        KitConstraintInstance::create(main, nullptr, data(kConstraintRagdoll, 1.0f)),
        KitConstraintInstance::create(main, nullptr, data(kConstraintHinge, 1.0f), 20.0f),
        KitConstraintInstance::create(main, nullptr, makeConeConstraintData())};
    PhysicsEntityCreateInfo create = info(main);
    create.m_constraints = reinterpret_cast<void* const*>(instances);
    create.m_constraintCount = 4;
    {
        DynamicPhysicsEntity entity(EntityCreationInfo{}, create);
        EXPECT_EQ(entity.kind(), PhysicsKind_Dynamic);
        ASSERT_EQ(entity.getConstraintCount(), 4u);
        ASSERT_NE(entity.getConstraint(0), nullptr);
        EXPECT_EQ(entity.getConstraint(1), nullptr);
        ASSERT_NE(entity.getConstraint(2), nullptr);
        EXPECT_STREQ(entity.getConstraint(2)->typeName(), "HavokHingeConstraint");
        ASSERT_NE(entity.getConstraint(3), nullptr);
        EXPECT_EQ(entity.getConstraint(4), nullptr);
        for (uint32_t i : {0u, 2u, 3u})
            EXPECT_EQ(entity.getConstraint(i)->referenceCount(), 1);
        EXPECT_EQ(instances[0]->referenceCount(), 2);
        entity.addToWorld();
        m_manager->flushWorldChanges();
        EXPECT_EQ(world().statistics().constraints, 3); // joined to the world's fixed body
        entity.removeConstraintsFromWorld();
        EXPECT_EQ(world().statistics().constraints, 0);
    }
    for (KitConstraintInstance* instance : instances)
        EXPECT_EQ(instance->removeReference(), 0);
    world().destroyBody(main);
}

TEST_F(DynamicPhysicsEntityTest, MovingReanchorsOnlyOutsideAWorld)
{
    Body* main = body();
    main->addReference();
    KitConstraintInstance* instance =
        KitConstraintInstance::create(main, nullptr, data(kConstraintBallSocket, 1.0f));
    PhysicsEntityCreateInfo create = info(main);
    create.m_constraints = reinterpret_cast<void* const*>(&instance);
    create.m_constraintCount = 1;
    {
        DynamicPhysicsEntity entity(EntityCreationInfo{}, create);
        PhysicsConstraint* joint = entity.getConstraint(0);
        ASSERT_NE(joint, nullptr);
        float pivot[3];
        // Out of the world: placing re-anchors the world side at A's pivot.
        entity.setTransform(at(5.0f));
        joint->getWorldPivotB(pivot);
        EXPECT_FLOAT_EQ(pivot[0], 6.0f);
        entity.moveTo(Quat{0, 0, 0, 1}, Vec4{-2.0f, 0.0f, 0.0f, 1.0f}, true);
        joint->getWorldPivotB(pivot);
        EXPECT_FLOAT_EQ(pivot[0], -1.0f);
        // In the world: the joint is left alone.
        entity.addToWorld();
        m_manager->flushWorldChanges();
        entity.setTransform(at(20.0f));
        joint->getWorldPivotB(pivot);
        EXPECT_FLOAT_EQ(pivot[0], -1.0f);
        entity.moveTo(Quat{0, 0, 0, 1}, Vec4{30.0f, 0.0f, 0.0f, 1.0f}, true);
        joint->getWorldPivotB(pivot);
        EXPECT_FLOAT_EQ(pivot[0], -1.0f);
    }
    EXPECT_EQ(instance->removeReference(), 0);
    world().destroyBody(main);
}

TEST_F(DynamicPhysicsEntityTest, FindsBoxFloatDataOnTheCollisionBodyFirst)
{
    TypeInfo::initializeAll(); // class ids for the kind test
    PhysicsEntityData* data = create<PhysicsEntityData>();
    data->addRef();
    FloatPhysicsData* plain = create<FloatPhysicsData>();
    BoxFloatPhysicsData* box = create<BoxFloatPhysicsData>();
    data->m_floatPhysics = box;
    EXPECT_EQ(findFloatPhysicsData(nullptr), nullptr);
    EXPECT_EQ(findFloatPhysicsData(data), box);
    {
        PhysicsEntityCreateInfo c = info(body());
        c.m_entityData = data;
        DynamicPhysicsEntity entity(EntityCreationInfo{}, c);
        EXPECT_EQ(entity.getBoxFloatData(), box);
        ASSERT_NE(entity.getFloatController(), nullptr);
        EXPECT_EQ(entity.getFloatController()->getData(), box);
    }
    RigidBodyData* rigid = create<RigidBodyData>();
    rigid->m_rigidBodyType = RBTypeCollision;
    rigid->m_floatPhysics = plain;
    data->m_rigidBodies.assign(&rigid, 1);
    EXPECT_EQ(findFloatPhysicsData(data), plain);
    {
        PhysicsEntityCreateInfo c = info(body());
        c.m_entityData = data;
        DynamicPhysicsEntity entity(EntityCreationInfo{}, c);
        EXPECT_EQ(entity.getBoxFloatData(), nullptr); // plain float data asks for no controller
        EXPECT_EQ(entity.getFloatController(), nullptr);
    }
    data->release();
}

TEST_F(DynamicPhysicsEntityTest, RayHitsGetTheGridRecord)
{
    DynamicPhysicsEntity entity(EntityCreationInfo{}, info(body()));
    PhysicsRayHit hit{};
    hit.m_material = 3;
    entity.completeRayHit(hit, PhysicsRayQuery{}, nullptr);
    EXPECT_EQ(hit.m_material, 0u); // no grid on this manager
}

} // namespace
