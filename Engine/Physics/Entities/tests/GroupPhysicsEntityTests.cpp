// The group physics entity over the scripted back end: part bits, waking around parts, the
// multi-hit ray cast with its mask and flags, the sphere query and the material answers.
#include "Engine/Physics/Entities/GroupPhysicsEntity.h"

#include "PhysicsEntityFixture.h"

#include "Engine/Entity/MaterialGrid.h"

namespace
{

using Platform::Physics::MeshDescription;
using Platform::Physics::RayHit;

// Four triangles in planes x = 1, 2, 3, 4 facing a ray along +x; sub-part 0 holds triangles 0-1
// (parts 0, 1), sub-part 1 triangles 2-3 (parts 2, 3). Identifier words: part within the
// sub-part, material index 0, 1, 2, 0.
struct GroupMesh
{
    explicit GroupMesh(ScriptedSystem& system)
    {
        for (int32_t t = 0; t < 4; ++t)
        {
            const float x = static_cast<float>(t + 1);
            const float v[3][3] = {{x, -1, -1}, {x, 3, -1}, {x, -1, 3}};
            for (int32_t i = 0; i < 3; ++i)
                for (int32_t c = 0; c < 3; ++c)
                    vertices[t * 3 + i][c] = v[i][c];
            for (int32_t i = 0; i < 3; ++i)
                triangles[t][i] = t * 3 + i;
        }
        MeshDescription description;
        description.vertices = vertices;
        description.vertexCount = 12;
        description.triangles = triangles;
        description.triangleCount = 4;
        description.triangleMaterials = materials;
        shape = system.createMesh(description);
        subParts[0].firstPart = 0;
        subParts[0].firstTriangle = 0;
        subParts[0].triangleCount = 2;
        subParts[1].firstPart = 2;
        subParts[1].firstTriangle = 2;
        subParts[1].triangleCount = 2;
    }
    ~GroupMesh() { shape->removeReference(); }

    float vertices[12][3];
    int32_t triangles[4][3];
    const int32_t materials[4] = {0x000, 0x101, 0x200, 0x001};
    Shape* shape;
    GroupSubPart subParts[2];
};

RayHit scriptedHit(float fraction, uint32_t key)
{
    RayHit hit{nullptr, fraction, {-1, 0, 0}};
    hit.shapeKey = key;
    hit.chain.push(key);
    return hit;
}

class GroupPhysicsEntityTest : public PhysicsEntityTest
{
protected:
    void SetUp() override
    {
        PhysicsEntityTest::SetUp();
        m_manager->setWakeOnAabbUpdates(true);
        // Material ids 0x1, 0x3, 0x4 and two part boxes (a unit box around each triangle's
        // plane position in its sub-part).
        data.word(0, 2);
        data.point(20, 96);
        data.word(40, 3);
        data.point(44, 64);
        data.floats(52, {1.0f});
        data.word(64, 0x1);
        data.word(68, 0x3);
        data.word(72, 0x4);
        data.floats(96, {0.5f, -1, -1, 0, 1.5f, 1, 1, 0});
        data.floats(128, {1.5f, -1, -1, 0, 2.5f, 1, 1, 0});
    }
    std::unique_ptr<GroupPhysicsEntity> group(uint32_t parts, HavokPhysicsData* physics,
                                              Shape* shape = nullptr)
    {
        GroupCreateInfo create;
        create.m_manager = m_manager.get();
        create.m_physicsData = physics;
        create.m_rigidBody = body(MotionType::Fixed, 0.0f, shape);
        create.m_rigidBody->removeReference(); // the entity's reference is the only one
        create.m_partCount = parts;
        const GroupPartItem item{data.data, nullptr};
        create.m_partItems = &item;
        create.m_partItemCount = 1;
        return std::make_unique<GroupPhysicsEntity>(EntityCreationInfo{}, create);
    }

    TestPhysicsData data;
};

TEST_F(GroupPhysicsEntityTest, PartBitsAreInlineUpToThirtyTwoAndAllStartOff)
{
    struct Case
    {
        uint32_t parts;
        bool inlineBits;
    };
    for (const Case& c : {Case{1, true}, Case{32, true}, Case{33, false}, Case{200, false}})
    {
        auto g = group(c.parts, data.data);
        EXPECT_EQ(g->partBitsInline(), c.inlineBits) << c.parts;
        EXPECT_EQ(g->getPartCount(), c.parts);
        EXPECT_EQ(g->kind(), PhysicsKind_Group);
        EXPECT_EQ(g->motionClass(), PhysicsMotion_Fixed);
        EXPECT_EQ(g->bodyInfo().m_partEnabledBits, g->partBits());
        EXPECT_EQ(g->bodyInfo().m_partCount, c.parts);
        for (uint32_t i = 0; i < c.parts; ++i)
            EXPECT_FALSE(g->isPartEnabled(i));
        g->enablePart(c.parts - 1);
        EXPECT_TRUE(g->isPartEnabled(c.parts - 1));
        EXPECT_TRUE(g->isPartBitSet(0, c.parts - 1));
        g->enablePart(c.parts); // outside the parts: ignored
        EXPECT_FALSE(g->isPartEnabled(c.parts));
        EXPECT_EQ(g->getPartEntity(0), g.get());
        EXPECT_EQ(g->getPartEntity(c.parts), nullptr);
        g->disablePart(c.parts - 1);
        EXPECT_FALSE(g->isPartEnabled(c.parts - 1));
    }
}

TEST_F(GroupPhysicsEntityTest, SetShapeTakesSubPartItemsAndNumbersParts)
{
    GroupMesh mesh(m_system);
    mesh.subParts[0].materialWord = 0xFABC1234u;
    mesh.subParts[1].materialWord = 0x00010000u;
    auto g = group(5, data.data, mesh.shape);
    g->setShape(mesh.subParts, 2);
    EXPECT_EQ(g->getSubPartItem(0), 0xABCu);
    EXPECT_EQ(g->getSubPartItem(1), 1u);
    const int16_t sub[5] = {0, 0, 1, 1, 1};
    const uint8_t within[5] = {0, 1, 0, 1, 2};
    for (uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(g->part(i).subPart, sub[i]) << i;
        EXPECT_EQ(g->part(i).indexInSubPart, within[i]) << i;
    }
    EXPECT_EQ(g->getFirstPartOfSubPart(4), 2u);
    EXPECT_EQ(g->getFirstPartOfSubPart(1), 0u);
    EXPECT_EQ(g->getPartItemDetail(0), nullptr);
    EXPECT_EQ(g->getPartItemDetail(9), nullptr);
}

TEST_F(GroupPhysicsEntityTest, EnablingAPartWakesTheBodiesAroundIt)
{
    GroupMesh mesh(m_system);
    auto g = group(4, data.data, mesh.shape);
    g->setShape(mesh.subParts, 2);
    g->addToWorld();
    m_manager->flushWorldChanges();
    EXPECT_EQ(g->getRigidBody()->filterWord(), 1u);
    EXPECT_EQ(g->getRigidBody()->motionType(), MotionType::Fixed);
    Body* near = body();
    Body* far = body();
    const float nearAt[3] = {2.0f, 0.0f, 0.0f}; // inside part 1's box (x 1.5-2.5)
    const float farAt[3] = {50.0f, 0.0f, 0.0f};
    near->setPosition(nearAt);
    far->setPosition(farAt);
    m_manager->getKitWorld()->addBody(near);
    m_manager->getKitWorld()->addBody(far);
    near->deactivate();
    far->deactivate();
    g->enablePart(1);
    EXPECT_TRUE(near->isActive());
    EXPECT_FALSE(far->isActive());
    g->removeFromWorld();
    m_manager->flushWorldChanges();
    EXPECT_FALSE(g->isInWorld());
}

TEST_F(GroupPhysicsEntityTest, HitListKeepsArrivalOrderForEqualFractions)
{
    struct Case
    {
        uint32_t capacity;
        std::vector<float> in;
        std::vector<int32_t> tags; // the arrival numbers left, in list order
    };
    const Case cases[] = {
        {3, {0.5f, 0.2f, 0.2f, 0.9f}, {1, 2, 0}},
        {5, {0.5f, 0.2f, 0.2f, 0.9f}, {1, 2, 0, 3}},
        {1, {0.5f, 0.5f, 0.1f}, {2}},
        {2, {0.3f, 0.3f, 0.3f}, {0, 1}},
    };
    for (const Case& c : cases)
    {
        PhysicsRayHit hits[5];
        uint32_t count = 0;
        for (size_t i = 0; i < c.in.size(); ++i)
        {
            PhysicsRayHit hit{};
            hit.m_fraction = c.in[i];
            hit.m_partIndex = static_cast<int32_t>(i);
            count = insertRayHit(hits, count, c.capacity, hit);
        }
        ASSERT_EQ(count, c.tags.size());
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(hits[i].m_partIndex, c.tags[i]) << c.capacity << " " << i;
    }
}

TEST_F(GroupPhysicsEntityTest, RayStopsAfterTheFirstHitOutsideTheMask)
{
    TestMaterialGrid materials(5);
    m_manager.reset();
    PhysicsWorldCreateInfo client;
    client.realm = kClientRealm;
    m_manager = std::make_unique<HavokPhysicsManager>(client, materials.grid.get(), nullptr);
    GroupMesh mesh(m_system);
    auto g = group(4, data.data, mesh.shape);
    g->setShape(mesh.subParts, 2);
    for (uint32_t i = 0; i < 4; ++i)
        g->enablePart(i);
    const RayHit scripted[4] = {scriptedHit(0.6f, 2), scriptedHit(0.1f, 0), scriptedHit(0.3f, 1),
                                scriptedHit(0.8f, 3)};
    m_system.setRayHits(scripted, 4);
    struct Case
    {
        uint32_t mask;
        uint32_t flags;
        uint32_t maxHits;
        std::vector<int32_t> parts;
        std::vector<uint32_t> ids; // with flag 0x2
    };
    const Case cases[] = {
        {0x1, 0x2, 5, {0, 1, 2}, {0x1, 0x3, 0x4}},
        {0x0, 0x2, 5, {0}, {0x1}},
        {0x7, 0x2, 5, {0, 1, 2, 3}, {0x1, 0x3, 0x4, 0x1}},
        {0x7, 0x2, 2, {0, 1}, {0x1, 0x3}},
        {0x1, 0x40 | 0x2, 5, {}, {}},
    };
    for (const Case& c : cases)
    {
        PhysicsRayQuery query;
        query.m_end = Vec4{10, 0, 0, 1};
        query.m_materialMask = c.mask;
        query.m_flags = c.flags;
        query.m_maxHits = c.maxHits;
        PhysicsRayHit hits[5];
        const uint32_t count = g->castRay(hits, query);
        ASSERT_EQ(count, c.parts.size()) << c.mask << " " << c.flags;
        for (uint32_t i = 0; i < count; ++i)
        {
            EXPECT_EQ(hits[i].m_partIndex, c.parts[i]);
            EXPECT_EQ(hits[i].m_material, c.ids[i]);
            EXPECT_EQ(hits[i].m_shapeKey, -1);
        }
    }
    // Without flag 0x2 the ids become the grid's records.
    PhysicsRayQuery query;
    query.m_materialMask = 0x7;
    query.m_maxHits = 2;
    PhysicsRayHit hits[2];
    ASSERT_EQ(g->castRay(hits, query), 2u);
    EXPECT_EQ(hits[0].m_material, reinterpret_cast<uintptr_t>(materials.pairs[1]));
    EXPECT_EQ(hits[1].m_material, reinterpret_cast<uintptr_t>(materials.pairs[3]));
    // A part that is off lets the ray through.
    g->disablePart(1);
    query.m_flags = 0x2;
    ASSERT_EQ(g->castRay(hits, query), 2u);
    EXPECT_EQ(hits[0].m_partIndex, 0);
    EXPECT_EQ(hits[1].m_partIndex, 2);
}

TEST_F(GroupPhysicsEntityTest, SphereQueryListsSubPartsWithEnabledPartsInReach)
{
    GroupMesh mesh(m_system);
    auto g = group(4, data.data, mesh.shape);
    g->setShape(mesh.subParts, 2);
    const Vec4 centre{1.2f, 0.0f, 0.0f, 1.0f}; // meets triangles 0 and 1 (x 1 and 2)
    qvstl::vector<GroupSphereEntry> results;
    EXPECT_EQ(g->queryPartsInSphere(centre, 0.9f, results, true), 0u); // all parts off
    g->enablePart(0);
    g->enablePart(1);
    EXPECT_EQ(g->queryPartsInSphere(centre, 0.9f, results, true), 1u);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].firstPart, 0u);
    ASSERT_EQ(results[0].parts.size(), 2u);
    EXPECT_EQ(results[0].parts[0].part, 0u);
    EXPECT_EQ(results[0].parts[1].part, 1u);
    EXPECT_FLOAT_EQ(results[0].parts[1].box.min.x, 1.5f);
    results.clear();
    EXPECT_EQ(g->queryPartsInSphere(centre, 0.9f, results, false), 1u);
    EXPECT_TRUE(results[0].parts.empty());
    results.clear();
    // Far from every part box.
    EXPECT_EQ(g->queryPartsInSphere(Vec4{1.0f, 2.5f, 2.5f, 1.0f}, 0.2f, results, true), 0u);
}

TEST_F(GroupPhysicsEntityTest, MaterialsWithoutPhysicsDataAnswerIdZeroAndTheDefaultRecord)
{
    TestMaterialGrid materials(3);
    m_manager.reset();
    PhysicsWorldCreateInfo client;
    client.realm = kClientRealm;
    m_manager = std::make_unique<HavokPhysicsManager>(client, materials.grid.get(), nullptr);
    auto bare = group(2, nullptr);
    EXPECT_EQ(bare->getMaterialId(0), 0u);
    EXPECT_EQ(bare->getMaterialId(77), 0u);
    EXPECT_EQ(bare->getMaterial(0), materials.pairs[3]);
    EXPECT_EQ(bare->getMaterial(9), materials.pairs[3]);
    EXPECT_EQ(bare->bodyInfo().m_materialIds, nullptr);
    EXPECT_EQ(bare->bodyInfo().m_mass, 0.0f);
}

} // namespace
