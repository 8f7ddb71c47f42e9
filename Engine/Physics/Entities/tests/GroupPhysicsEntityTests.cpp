// The group physics entity over the scripted back end: part bits, waking around parts, the
// multi-hit ray cast with its mask and flags, the sphere query and the material answers.
#include "Engine/Physics/Entities/GroupPhysicsEntity.h"

#include "PhysicsEntityFixture.h"

#include "Engine/Entity/MaterialGrid.h"
#include "Engine/Physics/Entities/PhysicsContactListener.h"

namespace
{

using Platform::Physics::MeshDescription;
using Platform::Physics::RayHit;

// Four triangles in planes x = 1, 2, 3, 4 facing a ray along +x; sub-part 0 holds triangles 0-1
// (parts 0, 1), sub-part 1 triangles 2-3 (parts 2, 3). Identifier words: part within the
// sub-part, material index 0, 1, 2, 0.
struct GroupMesh
{
    explicit GroupMesh(Platform::Physics::System& system)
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

struct NullContactHandler final : PhysicsContactHandler
{
    void run(void* payload) override { (void)payload; }
    void activated(PhysicsEntityBase* entity) override { (void)entity; }
    void deactivated(PhysicsEntityBase* entity) override { (void)entity; }
};

TEST_F(GroupPhysicsEntityTest, ContactListenerIsChosenByTheImpactPushFlagOnTheMainBodyOnly)
{
    NullContactHandler handler;
    for (const uint32_t dataFlags : {0u, 1u})
    {
        data.data->m_flags = dataFlags;
        GroupCreateInfo create;
        create.m_manager = m_manager.get();
        create.m_physicsData = data.data;
        create.m_rigidBody = body(MotionType::Fixed);
        create.m_effectProxyBody = body(MotionType::Fixed);
        create.m_partCount = 2;
        Body* main = create.m_rigidBody;
        Body* effect = create.m_effectProxyBody;
        auto g = std::make_unique<GroupPhysicsEntity>(EntityCreationInfo{}, create);
        g->addContactListener(&handler);
        ASSERT_NE(g->contactListener(), nullptr);
        EXPECT_EQ(dynamic_cast<ImpactPushContactListener*>(g->contactListener()) != nullptr,
                  dataFlags == 1u);
        EXPECT_TRUE(main->hasContactListeners());
        EXPECT_FALSE(effect->hasContactListeners());
        g->addContactListener(&handler); // replaces the first
        g->removeContactListener();
        EXPECT_EQ(g->contactListener(), nullptr);
        EXPECT_FALSE(main->hasContactListeners());
        // Destruction with a listener unregisters it from a body that outlives the entity.
        g->addContactListener(&handler);
        g.reset();
        EXPECT_FALSE(main->hasContactListeners());
        main->removeReference();
        effect->removeReference();
    }
    data.data->m_flags = 0;
}

// The detail pass. The scripted back end hands the same scripted hits to every shape cast, so
// the coarse mesh and the detail shape see hits with the same fractions and keys: key k is
// triangle k of a mesh and child k of a list. Sub-part 0 (parts 0, 1) names part item 0 without
// a detail shape; sub-part 1 (parts 2, 3) names part item 1 with the detail shape under test.
class GroupDetailTest : public GroupPhysicsEntityTest
{
protected:
    void SetUp() override
    {
        GroupPhysicsEntityTest::SetUp();
        m_mesh = std::make_unique<GroupMesh>(m_system);
        m_mesh->subParts[1].materialWord = 1u << 16;
        // The item's material ids: 0x20 at index 0, 0x10 at index 1.
        m_item.word(40, 2);
        m_item.point(44, 64);
        m_item.word(64, 0x20);
        m_item.word(68, 0x10);
        const RayHit scripted[4] = {scriptedHit(0.6f, 2), scriptedHit(0.1f, 0),
                                    scriptedHit(0.3f, 1), scriptedHit(0.8f, 3)};
        m_system.setRayHits(scripted, 4);
    }
    void TearDown() override
    {
        m_group.reset();
        for (Shape* shape : m_shapes)
            shape->removeReference();
        m_mesh.reset();
        GroupPhysicsEntityTest::TearDown();
    }
    Shape* keep(Shape* shape)
    {
        m_shapes.push_back(shape);
        return shape;
    }
    // Four boxes whose user words are 9 (part 11: outside the group, never passes), 9, 0, 1.
    Shape* boxList()
    {
        const float half[3] = {0.1f, 1.0f, 1.0f};
        Shape* boxes[4];
        const uintptr_t words[4] = {9, 9, 0, 1};
        for (int32_t i = 0; i < 4; ++i)
        {
            boxes[i] = keep(m_system.createBox(half));
            boxes[i]->setUserData(words[i]);
        }
        const float offsets[4][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
        return keep(m_system.createList(boxes, offsets, 4));
    }
    // Four triangles with item material indices 0, 1, 0, 1; the mesh's user word 1 (part 3).
    Shape* detailMesh()
    {
        for (int32_t t = 0; t < 4; ++t)
            for (int32_t i = 0; i < 3; ++i)
                m_detailTriangles[t][i] = i;
        Platform::Physics::MeshDescription description;
        description.vertices = m_detailVertices;
        description.vertexCount = 3;
        description.triangles = m_detailTriangles;
        description.triangleCount = 4;
        description.triangleMaterials = m_detailMaterials;
        Shape* mesh = keep(m_system.createMesh(description));
        mesh->setUserData(1);
        return mesh;
    }
    void makeGroup(Shape* detail)
    {
        GroupCreateInfo create;
        create.m_manager = m_manager.get();
        create.m_physicsData = data.data;
        create.m_rigidBody = body(MotionType::Fixed, 0.0f, m_mesh->shape);
        create.m_rigidBody->removeReference(); // the entity's reference is the only one
        create.m_partCount = 4;
        const GroupPartItem items[2] = {{data.data, nullptr}, {m_item.data, detail}};
        create.m_partItems = items;
        create.m_partItemCount = 2;
        m_group = std::make_unique<GroupPhysicsEntity>(EntityCreationInfo{}, create);
        m_group->setShape(m_mesh->subParts, 2);
    }

    struct Case
    {
        const char* name;
        uint32_t enabled; // part bits
        uint32_t flags;
        uint32_t mask;
        uint32_t maxHits;
        float offAxis; // the ray's y and z
        std::vector<float> fractions;
        std::vector<int32_t> parts;
        std::vector<uint32_t> ids;
    };
    void expectHits(const Case& c)
    {
        PhysicsRayQuery query;
        query.m_start = Vec4{0.0f, c.offAxis, c.offAxis, 1.0f};
        query.m_end = Vec4{10.0f, c.offAxis, c.offAxis, 1.0f};
        query.m_flags = c.flags;
        query.m_materialMask = c.mask;
        query.m_maxHits = c.maxHits;
        for (uint32_t part = 0; part < 4; ++part)
        {
            if (c.enabled & (1u << part))
                m_group->enablePart(part);
            else
                m_group->disablePart(part);
        }
        PhysicsRayHit hits[5];
        const uint32_t count = m_group->castRay(hits, query);
        ASSERT_EQ(count, c.parts.size()) << c.name;
        for (uint32_t i = 0; i < count; ++i)
        {
            EXPECT_FLOAT_EQ(hits[i].m_fraction, c.fractions[i]) << c.name << " " << i;
            EXPECT_EQ(hits[i].m_partIndex, c.parts[i]) << c.name << " " << i;
            EXPECT_EQ(hits[i].m_material, c.ids[i]) << c.name << " " << i;
            EXPECT_EQ(hits[i].m_shapeKey, -1) << c.name << " " << i;
        }
    }

    std::unique_ptr<GroupMesh> m_mesh;
    std::vector<Shape*> m_shapes;
    TestPhysicsData m_item;
    float m_detailVertices[3][3] = {{0, -1, -1}, {0, 1, -1}, {0, -1, 1}};
    int32_t m_detailTriangles[4][3];
    const int32_t m_detailMaterials[4] = {0, 1, 0, 1};
    std::unique_ptr<GroupPhysicsEntity> m_group;
};

TEST_F(GroupDetailTest, ListDetailHitsNameTheirChildsPartAndTheCoarseMaterial)
{
    makeGroup(boxList());
    // Sub-part 0 keeps the coarse hit of its first candidate; sub-part 1's hits come from the
    // boxes of parts 2 and 3 and, having no material of their own, take the group's material
    // at the index of the coarse word of key 2 (0x4).
    const Case cases[] = {
        {"coarse only",
         0xF,
         0x2,
         0x7,
         5,
         0.0f,
         {0.1f, 0.3f, 0.6f, 0.8f},
         {0, 1, 2, 3},
         {0x1, 0x3, 0x4, 0x1}},
        {"detail", 0xF, 0x3, 0x7, 5, 0.0f, {0.1f, 0.6f, 0.8f}, {0, 2, 3}, {0x1, 0x4, 0x4}},
        {"detail part off", 0x7, 0x3, 0x7, 5, 0.0f, {0.1f, 0.6f}, {0, 2}, {0x1, 0x4}},
        {"sub-part off", 0x3, 0x3, 0x7, 5, 0.0f, {0.1f}, {0}, {0x1}},
        {"mask ends the list", 0xF, 0x3, 0x1, 5, 0.0f, {0.1f, 0.6f}, {0, 2}, {0x1, 0x4}},
        {"skip", 0xF, 0x43, 0x7, 5, 0.0f, {}, {}, {}},
    };
    for (const Case& c : cases)
        expectHits(c);
}

TEST_F(GroupDetailTest, MeshDetailHitsTakeTheItemsMaterialIds)
{
    makeGroup(detailMesh());
    const Case cases[] = {
        // Equal fractions keep their arrival order: the coarse hit of part 0 first.
        {"item materials",
         0xF,
         0x3,
         0xFF,
         5,
         0.0f,
         {0.1f, 0.1f, 0.3f, 0.6f, 0.8f},
         {0, 3, 3, 3, 3},
         {0x1, 0x20, 0x10, 0x20, 0x10}},
        {"mesh part off", 0x7, 0x3, 0xFF, 5, 0.0f, {0.1f}, {0}, {0x1}},
        {"item id outside the mask", 0xF, 0x3, 0x1, 5, 0.0f, {0.1f, 0.1f}, {0, 3}, {0x1, 0x20}},
        // Two coarse hits (both in sub-part 0): the ray crosses the bounds of triangles 2 and 3,
        // which bring sub-part 1's detail in as further candidates.
        {"further keys", 0xF, 0x3, 0xFF, 2, 0.0f, {0.1f, 0.1f}, {0, 3}, {0x1, 0x20}},
        // Far past every triangle's bounds: no further candidates, sub-part 0 alone.
        {"no further keys", 0xF, 0x3, 0xFF, 2, 9.0f, {0.1f}, {0}, {0x1}},
    };
    for (const Case& c : cases)
        expectHits(c);
}

} // namespace
