#include "Engine/Physics/Data/PhysicsData.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace km;

namespace
{

class FailingAllocator : public Allocator
{
public:
    FailingAllocator() : Allocator(0) {}
    void* allocRaw(uint32_t, uint32_t) override { return nullptr; }
};

template <class T> T* create()
{
    DataContainer* object = T::s_typeInfo.getCreateFunction()(nullptr, &g_defaultAllocator, false);
    EXPECT_NE(object, nullptr);
    return static_cast<T*>(object);
}

template <class T> void destroy(T* object)
{
    object->addRef();
    object->release();
}

// An unresolved reference: an odd value that must never be dereferenced.
template <class T> T* unresolved()
{
    return reinterpret_cast<T*>(uintptr_t(0x5001));
}

} // namespace

TEST(PhysicsData, SettingsDefaults)
{
    PhysicsSettings* s = create<PhysicsSettings>();
    EXPECT_EQ(s->m_integrateJobCount, 2u);
    EXPECT_EQ(s->m_clientEffectWorldThreadCount, 3u);
    EXPECT_EQ(s->m_clientWorldThreadCount, 1u);
    EXPECT_EQ(s->m_serverWorldThreadCount, 2u);
    EXPECT_EQ(s->m_collideJobCount, 4u);
    EXPECT_TRUE(s->m_enableClientWheelRaycasts);
    EXPECT_TRUE(s->m_heightfieldRSXStreaming);
    EXPECT_TRUE(s->m_suppressDebrisSpawnUntilReady);
    EXPECT_FALSE(s->m_forceSingleStepCharacterInSP);
    EXPECT_FALSE(s->m_useDelayedWakeUpServer);
    destroy(s);

    PhysicsRenderSettings* r = create<PhysicsRenderSettings>();
    EXPECT_EQ(r->m_renderSpecificPart, -1);
    EXPECT_FLOAT_EQ(r->m_viewDistance, 20.0f);
    EXPECT_TRUE(r->m_renderUngrouped);
    EXPECT_TRUE(r->m_useShapeCache);
    EXPECT_TRUE(r->m_renderEntityStats);
    EXPECT_FALSE(r->m_renderServer);
    destroy(r);
}

TEST(PhysicsData, ReflectionRecordsUseTheStoredNamesInRecordOrder)
{
    const FieldInfoData* fields = RigidBodyData::s_typeInfo.fieldRecords();
    ASSERT_NE(fields, nullptr);
    EXPECT_STREQ(fields[0].name, "RigidBodyType");
    EXPECT_STREQ(fields[7].name, "RedezuzevurUdevazaCollisionVolumeId");
    EXPECT_STREQ(fields[12].name, "CompressionQuantizationError");
    EXPECT_EQ(fields[13].name, nullptr);
    EXPECT_STREQ(PhysicsEntityData::s_typeInfo.fieldRecords()[0].name, "Asset");
    EXPECT_EQ(PhysicsEntityData::s_typeInfo.getSuper(), &EntityData::s_typeInfo);
}

TEST(PhysicsData, EntityAndRigidBodyDefaults)
{
    PhysicsEntityData* e = create<PhysicsEntityData>();
    for (float v : {e->m_mass, e->m_restitution, e->m_friction, e->m_linearVelocityDamping,
                    e->m_angularVelocityDamping})
        EXPECT_FLOAT_EQ(v, -1.0f);
    EXPECT_FLOAT_EQ(e->m_inertiaModifier.y, 1.0f);
    EXPECT_EQ(e->m_indexInBlueprint, 0xFFFF);
    EXPECT_EQ(e->m_isEventConnectionTarget, 3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e) % 16, 0u);
    destroy(e);

    RigidBodyData* b = create<RigidBodyData>();
    EXPECT_FLOAT_EQ(b->m_mass, 0.0f);
    EXPECT_FLOAT_EQ(b->m_angularVelocityDamping, -1.0f);
    EXPECT_FLOAT_EQ(b->m_linearVelocityDamping, -1.0f);
    EXPECT_FLOAT_EQ(b->m_restitution, 0.4f);
    EXPECT_FLOAT_EQ(b->m_friction, 0.5f);
    EXPECT_FLOAT_EQ(b->m_compressionQuantizationError, 0.001f);
    EXPECT_TRUE(b->m_compressMesh);
    EXPECT_EQ(b->m_motionType, RigidBodyMotionType_Invalid);
    EXPECT_EQ(b->m_rigidBodyType, RBTypeCollision);
    destroy(b);
}

TEST(PhysicsData, ConstraintDefaultsDifferOnlyInMinAngle)
{
    PhysicsHingeConstraintData* hinge = create<PhysicsHingeConstraintData>();
    PhysicsConeConstraintData* cone = create<PhysicsConeConstraintData>();
    EXPECT_FLOAT_EQ(hinge->m_minAngle, -45.0f);
    EXPECT_FLOAT_EQ(cone->m_minAngle, -100.0f);
    EXPECT_FLOAT_EQ(hinge->m_maxAngle, 45.0f);
    EXPECT_FLOAT_EQ(cone->m_maxAngle, 45.0f);
    EXPECT_FLOAT_EQ(hinge->m_breakThreshold, 200.0f);
    EXPECT_FLOAT_EQ(hinge->m_transform.up.y, 1.0f);
    const FieldInfoData* h = PhysicsHingeConstraintData::s_typeInfo.fieldRecords();
    const FieldInfoData* c = PhysicsConeConstraintData::s_typeInfo.fieldRecords();
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(h[i].name, c[i].name);
        EXPECT_EQ(h[i].offset, c[i].offset);
    }
    RigidBodyHingeConstraintData* rh = create<RigidBodyHingeConstraintData>();
    RigidBodyConeConstraintData* rc = create<RigidBodyConeConstraintData>();
    EXPECT_FLOAT_EQ(rh->m_minAngle, -45.0f);
    EXPECT_FLOAT_EQ(rc->m_minAngle, -100.0f);
    destroy(hinge);
    destroy(cone);
    destroy(rh);
    destroy(rc);
}

TEST(PhysicsData, OtherDefaults)
{
    FakeHingeData* h = create<FakeHingeData>();
    EXPECT_FLOAT_EQ(h->m_maxAngle, 360.0f);
    EXPECT_FLOAT_EQ(h->m_angularDampening, 0.05f);
    EXPECT_FLOAT_EQ(h->m_mass, 1.0f);
    EXPECT_FLOAT_EQ(h->m_gravityModifier, 1.0f);
    destroy(h);
    LinearMovingBodyData* l = create<LinearMovingBodyData>();
    EXPECT_FLOAT_EQ(l->m_mass, 100.0f);
    EXPECT_FLOAT_EQ(l->m_start.m_endDamping, 0.2f);
    EXPECT_FLOAT_EQ(l->m_end.m_springAcceleration, 1.0f);
    destroy(l);
    CharacterPoseData* p = create<CharacterPoseData>();
    EXPECT_FLOAT_EQ(p->m_eyePosition.y, 1.7f);
    EXPECT_EQ(p->m_collisionType, CharacterPoseCollisionType_Pencil);
    EXPECT_FLOAT_EQ(p->m_lookConstraints.m_minLookYaw, -90.0f);
    destroy(p);
    HavokAsset* a = create<HavokAsset>();
    EXPECT_FLOAT_EQ(a->m_scale, 1.0f);
    destroy(a);
    FloatPhysicsData* f = create<BoxFloatPhysicsData>();
    EXPECT_FLOAT_EQ(f->m_density, 0.5f);
    EXPECT_FLOAT_EQ(f->m_filledDensity, 1.2f);
    destroy(f);
}

TEST(PhysicsData, CreateRotationBodyData)
{
    RotationBodyData* r = createRotationBodyData();
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->m_mass, 100.0f);
    EXPECT_FLOAT_EQ(r->m_inertia, 1000.0f);
    EXPECT_FLOAT_EQ(r->m_angularMomentumMultiplier, 1.0f);
    EXPECT_FLOAT_EQ(r->m_angularMomentumThreshold, 0.0f);
    EXPECT_TRUE(r->m_useAngularMomentumDampingDuringAcceleration);
    EXPECT_FALSE(r->m_useAngularConstraint);
    EXPECT_FALSE(r->hasFlag(DataContainerFlag_HasGuid));
    EXPECT_EQ(r->getInstanceGuid(), nullptr);
    destroy(r);
}

TEST(PhysicsData, FailedAllocationGivesNull)
{
    FailingAllocator failing;
    for (ClassInfo* type : {&PhysicsEntityData::s_typeInfo, &RigidBodyData::s_typeInfo,
                            &PhysicsSettings::s_typeInfo, &RotationBodyData::s_typeInfo})
    {
        EXPECT_EQ(type->getCreateFunction()(nullptr, &failing, false), nullptr);
        EXPECT_EQ(type->getCreateFunction()(nullptr, &failing, true), nullptr);
    }
}

TEST(PhysicsData, DestructionReleasesBoundReferencesAndLeavesUnresolvedOnes)
{
    HavokAsset* asset = create<HavokAsset>();
    FloatPhysicsData* floatData = create<FloatPhysicsData>();
    asset->addRef(); // the test's own
    floatData->addRef();

    PhysicsEntityData* e = create<PhysicsEntityData>();
    e->m_asset.reset(asset);
    e->m_floatPhysics.reset(floatData);
    e->m_proximity.reset(unresolved<ProximityData>());
    e->m_rigidBodies.pushBack(unresolved<RigidBodyData>());
    e->m_constraints.pushBack(unresolved<RigidBodyConstraintData>());
    e->m_scaledAssets.pushBack(asset);
    EXPECT_EQ(asset->getRefCount(), 3);
    destroy(e);
    EXPECT_EQ(asset->getRefCount(), 1);
    EXPECT_EQ(floatData->getRefCount(), 1);

    FakePhysicsData* fake = create<FakeSpringData>();
    fake->m_childFakePhysics.reset(unresolved<FakePhysicsData>());
    destroy(fake);
    PhysicsConstraintData* c = create<PhysicsConeConstraintData>();
    c->m_constrainedObject.reset(unresolved<ReferenceObjectData>());
    destroy(c);
    RagdollAsset* r = create<RagdollAsset>();
    r->m_materialPair.reset(unresolved<MaterialContainerPair>());
    destroy(r);

    asset->release();
    floatData->release();
}

TEST(PhysicsData, FindRigidBodiesByKind)
{
    EXPECT_EQ(PhysicsEntityData::findCollisionRigidBody(nullptr), nullptr);
    EXPECT_EQ(PhysicsEntityData::findRaycastRigidBody(nullptr), nullptr);
    PhysicsEntityData* e = create<PhysicsEntityData>();
    RigidBodyData* detail = create<RigidBodyData>();
    detail->m_rigidBodyType = RBTypeDetail;
    RigidBodyData* ray = create<RigidBodyData>();
    ray->m_rigidBodyType = RBTypeRaycast;
    e->m_rigidBodies.pushBack(detail);
    e->m_rigidBodies.pushBack(ray);
    EXPECT_EQ(PhysicsEntityData::findCollisionRigidBody(e), nullptr);
    EXPECT_EQ(PhysicsEntityData::findRaycastRigidBody(e), ray);
    RigidBodyData* first = create<RigidBodyData>();
    RigidBodyData* second = create<RigidBodyData>();
    e->m_rigidBodies.pushBack(first);
    e->m_rigidBodies.pushBack(second);
    EXPECT_EQ(PhysicsEntityData::findCollisionRigidBody(e), first);
    destroy(e);
}

TEST(PhysicsData, FindAssetForScale)
{
    PhysicsEntityData* e = create<PhysicsEntityData>();
    HavokAsset* base = create<HavokAsset>();
    e->m_asset.reset(base);
    EXPECT_EQ(PhysicsEntityData::findAssetForScale(e, 7.0f), base);

    struct Case
    {
        float ask;
        int expected;
    };
    const float scales[] = {1.0f, 3.0f, 2.0f, 5.0f};
    HavokAsset* assets[4];
    for (int i = 0; i < 4; ++i)
    {
        assets[i] = create<HavokAsset>();
        assets[i]->m_scale = scales[i];
        e->m_scaledAssets.pushBack(assets[i]);
    }
    const Case cases[] = {
        {0.0f, 0}, {1.4f, 0}, {1.5f, 0}, // 1.5: equal to 1 and 2, the earlier (1) wins
        {2.5f, 1},                       // equal to 3 and 2: 3 comes first
        {2.6f, 1}, {2.2f, 2}, {4.0f, 1}, {9.0f, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhysicsEntityData::findAssetForScale(e, c.ask), assets[c.expected]) << c.ask;
    destroy(e);
}
