#include "Engine/Physics/World/ShapeRayCast.h"

#include "Engine/Physics/Kit/HavokMemory.h"
#include "Platform/Physics/Bullet/BulletPhysics.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include <gtest/gtest.h>

#include <vector>

using namespace km;
using Platform::Physics::kNoShapeKey;
using Platform::Physics::RayHit;
using Platform::Physics::ScriptedSystem;
using Platform::Physics::Shape;

namespace
{

ShapeRayHitInfo hitAt(float fraction, uint32_t userWord = 0, uint32_t key = kNoShapeKey)
{
    ShapeRayHitInfo hit;
    hit.fraction = fraction;
    hit.normal[1] = fraction; // tells the hits apart
    hit.leafUserWord = userWord;
    hit.shapeKey = key;
    return hit;
}

} // namespace

TEST(ShapeRayCollectors, ClosestRayIgnoresAnEqualFractionClosestShapeTakesIt)
{
    ShapeRayCastOutput output;
    EXPECT_EQ(output.hitFraction, 1.0f);
    EXPECT_EQ(output.extraInfo, -1);
    EXPECT_EQ(output.shapeKeys[0], kNoShapeKey);
    output.shapeKeys[0] = 3;
    ClosestRayHitCollector ray(&output);
    ray.addRayHit(hitAt(0.5f));
    EXPECT_TRUE(ray.m_hit);
    EXPECT_EQ(ray.m_earlyOutHitFraction, 0.5f);
    EXPECT_EQ(output.shapeKeys[0], kNoShapeKey);
    ShapeRayHitInfo same = hitAt(0.5f);
    same.normal[1] = 9.0f;
    ray.addRayHit(same);
    EXPECT_EQ(output.normal[1], 0.5f);
    // A hit at exactly the early-out of 1 is not below it either.
    ShapeRayCastOutput fresh;
    ClosestRayHitCollector atOne(&fresh);
    atOne.addRayHit(hitAt(1.0f));
    EXPECT_FALSE(atOne.m_hit);
    fresh.hitFraction = 0.25f;
    EXPECT_EQ(ClosestRayHitCollector(&fresh, true).m_earlyOutHitFraction, 0.25f);

    ClosestShapeHitCollector shape;
    EXPECT_FALSE(shape.m_hit);
    shape.addRayHit(hitAt(1.0f)); // stored while the early-out is still 1
    EXPECT_TRUE(shape.m_hit);
    shape.addRayHit(hitAt(0.5f, 0x80000007u, 2));
    shape.addRayHit(same);
    EXPECT_EQ(shape.m_stored.normal[1], 9.0f);
    EXPECT_EQ(shape.m_stored.userWord, 0u); // the replacing hit's word
    shape.addRayHit(hitAt(0.7f, 5));
    EXPECT_EQ(shape.m_stored.fraction, 0.5f);
    shape.addRayHit(hitAt(0.25f, 0x80000007u, 2));
    EXPECT_EQ(shape.m_stored.userWord, 7u); // bit 31 cleared
    EXPECT_EQ(shape.m_stored.shapeKey, 2u);
}

TEST(ShapeRayCollectors, NearestHitsReplaceTheFarthestAndEarlyOutAtTheFarthestKept)
{
    NearestShapeHitsCollector nearest(3);
    for (float f : {0.9f, 0.5f, 0.7f, 0.6f})
        nearest.addRayHit(hitAt(f));
    ASSERT_EQ(nearest.m_count, 3u);
    EXPECT_EQ(nearest.m_slots[0].fraction, 0.6f);
    EXPECT_EQ(nearest.m_slots[1].fraction, 0.5f);
    EXPECT_EQ(nearest.m_slots[2].fraction, 0.7f);
    EXPECT_EQ(nearest.m_earlyOutHitFraction, 0.7f);
    EXPECT_EQ(nearest.m_farthest, 2u);
    nearest.addRayHit(hitAt(0.8f)); // beyond the early-out: nothing
    EXPECT_EQ(nearest.m_slots[2].fraction, 0.7f);

    NearestShapeHitsCollector one(1);
    one.addRayHit(hitAt(1.0f));
    EXPECT_EQ(one.m_count, 1u);
    EXPECT_EQ(one.m_earlyOutHitFraction, 1.0f);

    // Ties: the first slot with the largest fraction becomes the farthest.
    NearestShapeHitsCollector ties(2);
    ties.addRayHit(hitAt(0.4f));
    ties.addRayHit(hitAt(0.4f));
    EXPECT_EQ(ties.m_farthest, 0u);
}

TEST(ShapeRayCollectors, CapacityIsClampedToTheSlots)
{
    NearestShapeHitsCollector shapes(9);
    NearestMeshHitsCollector meshes(100);
    EXPECT_EQ(shapes.m_capacity, kShapeRayHitSlots);
    EXPECT_EQ(meshes.m_capacity, kShapeRayHitSlots);
    for (int i = 0; i < 9; ++i)
    {
        shapes.addRayHit(hitAt(0.9f - 0.1f * static_cast<float>(i)));
        meshes.addRayHit(hitAt(0.9f - 0.1f * static_cast<float>(i)));
    }
    EXPECT_EQ(shapes.m_count, 5u);
    EXPECT_EQ(meshes.m_count, 5u);
    NearestShapeHitsCollector none(0);
    none.addRayHit(hitAt(0.5f));
    EXPECT_EQ(none.m_count, 0u);
}

TEST(ShapeRayCollectors, MeshHitsKeepTheKeyBelowTheMeshAndTheWholeUserWord)
{
    NearestMeshHitsCollector meshes(2);
    ShapeRayHitInfo hit = hitAt(0.5f, 0x80000001u, 4);
    hit.meshKey = 11;
    meshes.addRayHit(hit);
    ShapeRayHitInfo unkeyed = hitAt(0.25f, 2);
    meshes.addRayHit(unkeyed);
    EXPECT_EQ(meshes.m_slots[0].meshKey, 11u);
    EXPECT_EQ(meshes.m_slots[0].userWord, 0x80000001u);
    EXPECT_EQ(meshes.m_slots[1].meshKey, 0u); // unkeyed hits keep the slot's key
    EXPECT_EQ(meshes.m_earlyOutHitFraction, 0.5f);
}

class ShapeRayCastTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(setPhysicsKitBackEnd(&m_system)); }
    void TearDown() override { EXPECT_TRUE(setPhysicsKitBackEnd(nullptr)); }
    ScriptedSystem m_system;
};

TEST_F(ShapeRayCastTest, TheFilterDropsHitsOnDisabledChildrenAndHitsCopyIntoRecords)
{
    const float half[3] = {1, 1, 1};
    Shape* a = m_system.createBox(half);
    Shape* b = m_system.createBox(half);
    a->setUserData(0x80000000u | 4);
    b->setUserData(6);
    Shape* const children[2] = {a, b};
    const float offsets[2][3] = {{0, 0, 0}, {0, 0, 4}};
    Shape* list = m_system.createList(children, offsets, 2);
    a->removeReference();
    b->removeReference();

    std::vector<RayHit> hits(2);
    hits[0] = RayHit{nullptr, 0.2f, {0, 1, 0}};
    hits[0].chain.push(0);
    hits[0].shapeKey = 0;
    hits[1] = RayHit{nullptr, 0.6f, {1, 0, 0}};
    hits[1].chain.push(1);
    hits[1].shapeKey = 1;
    m_system.setRayHits(hits.data(), 2);

    struct SkipChild final : RayShapeCollectionFilter
    {
        uint32_t skipped;
        bool isCollisionEnabled(const Shape&, uint32_t key) const override
        {
            return key != skipped;
        }
    };
    PhysicsRayQuery ray;
    ray.m_end = Vec4{0, -10, 0, 0};
    LinearTransform at = LinearTransform::identity();
    // A transform turning the shape's x axis onto world z: the normal comes back turned.
    at.right = Vec3{0, 0, 1, 0};
    at.forward = Vec3{-1, 0, 0, 0};

    NearestShapeHitsCollector all(5);
    castRayOnShape(*list, ray, at, nullptr, all);
    ASSERT_EQ(all.m_count, 2u);
    PhysicsRayHit records[2];
    records[0].m_partIndex = 3;
    EXPECT_EQ(all.getHits(records, *list), 2u);
    EXPECT_EQ(records[0].m_fraction, 0.2f);
    EXPECT_EQ(records[0].m_shapeKey, 4);
    EXPECT_EQ(records[0].m_partIndex, 3); // left as the caller set it
    EXPECT_EQ(static_cast<intptr_t>(records[0].m_material), -1);
    EXPECT_EQ(records[1].m_shapeKey, 6);
    EXPECT_FLOAT_EQ(records[1].m_normal.z, 1.0f);
    EXPECT_FLOAT_EQ(records[1].m_normal.x, 0.0f);

    SkipChild skip;
    skip.skipped = 0;
    ClosestShapeHitCollector closest;
    castRayOnShape(*list, ray, at, &skip, closest);
    ASSERT_TRUE(closest.m_hit);
    EXPECT_EQ(closest.m_stored.fraction, 0.6f);
    EXPECT_EQ(closest.m_stored.shapeKey, 1u);
    list->removeReference();
}

TEST_F(ShapeRayCastTest, ShapeKeyMaterialsComeOnlyFromMeshesWithMaterials)
{
    const float vertices[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    const int32_t triangles[1][3] = {{0, 1, 2}};
    const int32_t materials[1] = {12};
    Platform::Physics::MeshDescription mesh;
    mesh.vertices = vertices;
    mesh.vertexCount = 3;
    mesh.triangles = triangles;
    mesh.triangleCount = 1;
    Shape* bare = m_system.createMesh(mesh);
    mesh.triangleMaterials = materials;
    Shape* withMaterials = m_system.createMesh(mesh);
    Shape* sphere = m_system.createSphere(1.0f);
    EXPECT_EQ(getShapeKeyMaterial(*bare, 0), -1);
    EXPECT_EQ(getShapeKeyMaterial(*withMaterials, 0), 12);
    EXPECT_EQ(getShapeKeyMaterial(*withMaterials, 1), -1);
    EXPECT_EQ(getShapeKeyMaterial(*sphere, 0), -1);
    for (Shape* s : {bare, withMaterials, sphere})
        s->removeReference();
}

TEST(ShapeRayCastBullet, ScaledAxesPlaceTheShapeAsIfUnscaled)
{
    Platform::Physics::System* bullet = Platform::Physics::createBulletSystem();
    ASSERT_TRUE(setPhysicsKitBackEnd(bullet));
    Shape* sphere = bullet->createSphere(1.0f);
    LinearTransform at = LinearTransform::identity();
    at.right = Vec3{2, 0, 0, 0};
    at.up = Vec3{0, 3, 0, 0};
    at.forward = Vec3{0, 0, 2, 0};
    at.trans = Vec3{10, 0, 0, 1};
    PhysicsRayQuery ray;
    ray.m_start = Vec4{10, 5, 0, 0};
    ray.m_end = Vec4{10, -5, 0, 0};
    ClosestShapeHitCollector closest;
    castRayOnShape(*sphere, ray, at, nullptr, closest);
    ASSERT_TRUE(closest.m_hit);
    EXPECT_NEAR(closest.m_stored.fraction, 0.4f, 1e-3f); // the unit sphere's top at y = 1
    EXPECT_NEAR(closest.m_stored.normal[1], 1.0f, 1e-3f);
    // A ray that passes beside the sphere.
    ray.m_start = Vec4{12, 5, 0, 0};
    ray.m_end = Vec4{12, -5, 0, 0};
    ClosestShapeHitCollector miss;
    castRayOnShape(*sphere, ray, at, nullptr, miss);
    EXPECT_FALSE(miss.m_hit);
    sphere->removeReference();
    EXPECT_TRUE(setPhysicsKitBackEnd(nullptr));
    Platform::Physics::destroyBulletSystem(bullet);
}
