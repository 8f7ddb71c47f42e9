#include "Engine/Physics/Entities/PhysicsContactListener.h"
#include "PhysicsEntityFixture.h"

using Platform::Physics::ContactEvent;

namespace
{

struct RecordingHandler final : PhysicsContactHandler
{
    void run(void* payload) override
    {
        records.push_back(*static_cast<const PhysicsContactRecord*>(payload));
    }
    void activated(PhysicsEntityBase* entity) override { activations.push_back(entity); }
    void deactivated(PhysicsEntityBase* entity) override { deactivations.push_back(entity); }
    std::vector<PhysicsContactRecord> records;
    std::vector<PhysicsEntityBase*> activations;
    std::vector<PhysicsEntityBase*> deactivations;
};

class ContactListenerTest : public PhysicsEntityTest
{
protected:
    void SetUp() override
    {
        PhysicsEntityTest::SetUp();
        m_materials = std::make_unique<TestMaterialGrid>(2);
        m_manager.reset();
        PhysicsWorldCreateInfo client;
        client.realm = kClientRealm;
        m_manager = std::make_unique<HavokPhysicsManager>(client, m_materials->grid.get(), nullptr);
    }
    void TearDown() override
    {
        m_entities.clear();
        m_manager.reset();
        m_materials.reset();
        PhysicsEntityTest::TearDown();
    }
    // An entity whose body names its body-info record, with mass and filter word set.
    PhysicsEntity& make(int32_t motionClass, uint32_t flags = 0, float mass = 1.0f,
                        uint32_t layer = 2, MotionType motion = MotionType::BoxInertia)
    {
        PhysicsEntityCreateInfo create = info(body(motion, mass), motionClass);
        create.m_flags = flags;
        m_entities.push_back(
            std::make_unique<PhysicsEntity>(EntityCreationInfo{}, create, PhysicsKind_Dynamic));
        PhysicsEntity& e = *m_entities.back();
        e.bodyInfo().m_mass = mass;
        // The constructor may add the impact-push bit; keep the flags asked for.
        e.bodyInfo().m_physicsFlags = makePhysicsFlags(flags, PhysicsKind_Dynamic, motionClass);
        Body* b = e.getRigidBody();
        b->setUserData(reinterpret_cast<uintptr_t>(&e.bodyInfo()));
        b->setFilterWord(layer);
        return e;
    }
    // A contact between a and b raised on both bodies' listeners; answers whether it was
    // disabled.
    bool contact(PhysicsEntity& a, PhysicsEntity& b, float normalY = 1.0f, float distance = 0.0f,
                 float separating = -1.0f, ContactEvent** keep = nullptr)
    {
        const float normal[3] = {0.0f, normalY, 0.0f};
        m_event =
            std::make_unique<ContactEvent>(*a.getRigidBody(), *b.getRigidBody(), normal, distance);
        const float at[3] = {1.0f, 2.0f, 3.0f};
        m_event->setPosition(at);
        m_event->setSeparatingVelocity(separating);
        Body::raiseContact(*m_event);
        if (keep)
            *keep = m_event.get();
        return m_event->isDisabled();
    }
    std::vector<PhysicsContactRecord>& flush()
    {
        m_handler.records.clear();
        m_manager->flushDeferredOperations();
        return m_handler.records;
    }
    void flags(uint32_t materialFlags) { m_materials->pairs[0]->m_flagsAndIndex = materialFlags; }

    std::unique_ptr<TestMaterialGrid> m_materials;
    std::vector<std::unique_ptr<PhysicsEntity>> m_entities;
    std::unique_ptr<ContactEvent> m_event;
    RecordingHandler m_handler;
};

} // namespace

TEST_F(ContactListenerTest, TheRecordHoldsTheContactAndBothSides)
{
    const float half[3] = {1, 1, 1};
    Shape* a = m_system.createBox(half);
    Shape* b = m_system.createBox(half);
    a->setUserData(3);
    b->setUserData(5);
    Shape* const children[2] = {a, b};
    const float offsets[2][3] = {{0, 0, 0}, {0, 0, 4}};
    Shape* list = m_system.createList(children, offsets, 2);
    a->removeReference();
    b->removeReference();
    PhysicsEntity& own = make(1);
    PhysicsEntityCreateInfo create = info(body(MotionType::BoxInertia, 1.0f, list), 1, 6);
    list->removeReference();
    m_entities.push_back(
        std::make_unique<PhysicsEntity>(EntityCreationInfo{}, create, PhysicsKind_Dynamic));
    PhysicsEntity& other = *m_entities.back();
    other.getRigidBody()->setUserData(reinterpret_cast<uintptr_t>(&other.bodyInfo()));

    own.addContactListener(&m_handler);
    ASSERT_NE(own.contactListener(), nullptr);
    const float normal[3] = {0, 1, 0};
    ContactEvent event(*own.getRigidBody(), *other.getRigidBody(), normal, -0.05f);
    const float at[3] = {1, 2, 3};
    event.setPosition(at);
    event.setShapeKeys(Platform::Physics::kNoShapeKey, 1);
    const float down[3] = {0, -4, 0};
    own.getRigidBody()->setLinearVelocity(down);
    Body::raiseContact(event);
    EXPECT_FALSE(event.isDisabled());
    std::vector<PhysicsContactRecord>& records = flush();
    ASSERT_EQ(records.size(), 1u);
    const PhysicsContactRecord& r = records[0];
    EXPECT_EQ(r.position.x, 1.0f);
    EXPECT_EQ(r.position.z, 3.0f);
    EXPECT_EQ(r.position.w, -4.0f); // computed from the bodies: approaching
    EXPECT_EQ(r.normal.y, 1.0f);
    EXPECT_EQ(r.normal.w, -0.05f);
    EXPECT_EQ(r.pushMark, 0u);
    EXPECT_EQ(r.sideA.entity, &own);
    EXPECT_EQ(r.sideB.entity, &other);
    EXPECT_EQ(r.sideA.partIndex, 0); // the sphere's own user word
    EXPECT_EQ(r.sideB.partIndex, 5); // the list child's
    EXPECT_EQ(r.sideA.material, m_materials->pairs[0]);
    EXPECT_EQ(r.sideB.flag, 0);

    // No record against a ragdoll's body; a body without a record gives a null side.
    PhysicsEntityBodyInfo ragdoll;
    ragdoll.m_physicsFlags = PhysicsKind_Ragdoll;
    Body* limb = body();
    limb->setUserData(reinterpret_cast<uintptr_t>(&ragdoll));
    ContactEvent withRagdoll(*own.getRigidBody(), *limb, normal, 0.0f);
    Body::raiseContact(withRagdoll);
    EXPECT_TRUE(flush().empty());
    Body* bare = body();
    ContactEvent withBare(*bare, *own.getRigidBody(), normal, 0.0f);
    Body::raiseContact(withBare);
    ASSERT_EQ(flush().size(), 1u);
    EXPECT_EQ(m_handler.records[0].sideA.entity, nullptr);
    EXPECT_EQ(m_handler.records[0].sideB.entity, &own);
}

TEST_F(ContactListenerTest, TheDisableTestsFourRules)
{
    struct Case
    {
        uint32_t materialFlags;
        int32_t otherClass;
        uint32_t ownFlags;
        uint32_t otherFlags;
        uint32_t otherLayer;
        bool disabled;
    };
    const Case cases[] = {
        {kMaterialFlagSoft, 5, 0, 0, 2, true},
        {kMaterialFlagSoft, 1, 0, 0, 2, false},
        {0, 1, 0, 0, 11, true},
        {kMaterialFlagNoContact, 1, 0, 0, 2, true},
        {0, 1, PhysicsFlag_NoMutualContact, PhysicsFlag_NoMutualContact, 2, true},
        {0, 1, PhysicsFlag_NoMutualContact, 0, 2, false},
        {0, 1, 0, 0, 2, false},
    };
    for (const Case& c : cases)
    {
        flags(c.materialFlags);
        PhysicsEntity& own = make(1, c.ownFlags);
        PhysicsEntity& other = make(c.otherClass, c.otherFlags, 1.0f, c.otherLayer);
        own.addContactListener(&m_handler);
        EXPECT_EQ(contact(own, other), c.disabled) << c.materialFlags << " " << c.otherLayer;
        // Disabled or not, the record is queued.
        EXPECT_EQ(flush().size(), 1u);
        own.removeContactListener();
    }
}

TEST_F(ContactListenerTest, MassRatioByMotionClassAndMass)
{
    struct Case
    {
        float propMass;
        int32_t propClass;
        uint32_t propLayer;
        float own, other; // expected scales
    };
    const Case cases[] = {
        {500.0f, 1, 2, 0.0f, 1.0f},  // the car is not pushed
        {2000.0f, 1, 2, 1.0f, 0.0f}, // an immovable prop for it
        {500.0f, 1, 19, 1.0f, 1.0f}, // layer 19: no scaling
        {500.0f, 5, 2, 1.0f, 1.0f},  // not a simulated prop
    };
    for (const Case& c : cases)
    {
        PhysicsEntity& car = make(4, 0, 1000.0f);
        PhysicsEntity& prop = make(c.propClass, 0, c.propMass, c.propLayer);
        car.addContactListener(&m_handler);
        ASSERT_NE(dynamic_cast<MassRatioContactListener*>(car.contactListener()), nullptr);
        ContactEvent* event = nullptr;
        contact(prop, car, 1.0f, 0.0f, -1.0f, &event); // the car on side B
        EXPECT_EQ(event->inverseMassScaleB(), c.own) << c.propMass;
        EXPECT_EQ(event->inverseMassScaleA(), c.other) << c.propMass;
        flush();
    }
}

TEST_F(ContactListenerTest, DebrisFlagByDistanceNormalAndLayer)
{
    struct Case
    {
        float normalY;
        float distance;
        uint32_t wallLayer;
        int32_t wallClass;
        uint8_t flag;
    };
    const Case cases[] = {
        {0.5f, -0.2f, 2, 2, 1},  {0.5f, -0.2f, 16, 2, 0}, {0.999f, -0.2f, 2, 2, 0},
        {0.5f, -0.05f, 2, 2, 0}, {0.5f, -0.2f, 2, 1, 0},
    };
    for (const Case& c : cases)
    {
        PhysicsEntity& debris = make(3);
        PhysicsEntity& wall = make(c.wallClass, 0, 0.0f, c.wallLayer, MotionType::Fixed);
        debris.addContactListener(&m_handler);
        contact(debris, wall, c.normalY, c.distance);
        ASSERT_EQ(flush().size(), 1u);
        EXPECT_EQ(m_handler.records[0].sideA.flag, c.flag) << c.normalY << " " << c.wallLayer;
        EXPECT_EQ(m_handler.records[0].sideB.flag, 0);
    }
}

TEST_F(ContactListenerTest, OneImpactPushPerProp)
{
    flags(kMaterialFlagImpactPush);
    PhysicsEntity& pusher = make(1, PhysicsFlag_ImpactPush);
    PhysicsEntity& prop = make(1, 0, 10.0f);
    pusher.addContactListener(&m_handler);
    ASSERT_NE(dynamic_cast<ImpactPushContactListener*>(pusher.contactListener()), nullptr);
    const float moving[3] = {10, 0, 0};
    prop.getRigidBody()->setLinearVelocity(moving);

    EXPECT_TRUE(contact(prop, pusher, 1.0f, 0.0f, -25.0f));
    ASSERT_EQ(flush().size(), 1u);
    EXPECT_EQ(m_handler.records[0].pushMark, 0x80000000u | 0x40000000u); // side B, part 0
    float v[3];
    prop.getRigidBody()->linearVelocity(v);
    EXPECT_NEAR(v[0], 9.9f, 1e-4f);
    uint64_t pushed = 0;
    EXPECT_TRUE(prop.getRigidBody()->property(kPushedProperty, pushed));
    EXPECT_EQ(pushed, 1u);

    // A later contact only disables and marks.
    EXPECT_TRUE(contact(pusher, prop, 1.0f, 0.0f, -25.0f));
    ASSERT_EQ(flush().size(), 1u);
    EXPECT_EQ(m_handler.records[0].pushMark, 0x80000000u);
    prop.getRigidBody()->linearVelocity(v);
    EXPECT_NEAR(v[0], 9.9f, 1e-4f);

    // Slow contacts are not impacts.
    EXPECT_FALSE(contact(pusher, prop, 1.0f, 0.0f, -1.0f));
    ASSERT_EQ(flush().size(), 1u);
    EXPECT_EQ(m_handler.records[0].pushMark, 0u);
}

TEST_F(ContactListenerTest, TheArmedCountingListenerQueuesNothing)
{
    PhysicsEntity& ragdoll = make(1);
    PhysicsEntity& other = make(1);
    CollisionCountingListener counting(m_manager.get(), &m_handler, ragdoll.getRigidBody());
    ragdoll.getRigidBody()->addContactListener(&counting);
    EXPECT_FALSE(contact(ragdoll, other));
    EXPECT_EQ(flush().size(), 1u);
    counting.collisionAdded();
    counting.collisionRemoved();
    EXPECT_EQ(counting.m_collisionsAdded.load(), 1u);
    EXPECT_EQ(counting.m_woken.load(), 0u);
    counting.m_armed = 1;
    EXPECT_TRUE(contact(other, ragdoll));
    EXPECT_TRUE(flush().empty());
    counting.collisionRemoved();
    EXPECT_EQ(counting.m_collisionsRemoved.load(), 2u);
    EXPECT_EQ(counting.m_woken.load(), 1u);
    ragdoll.getRigidBody()->removeContactListener(&counting);
}

TEST_F(ContactListenerTest, CharacterAndEffectProxyListeners)
{
    PhysicsEntity& character = make(1, 0, 80.0f);
    PhysicsEntity& heavy = make(4, 0, 1000.0f);
    PhysicsEntity& pushy = make(1, PhysicsFlag_Quality6, 10.0f);
    CharacterContactListener listener(m_manager.get(), &m_handler, character.getRigidBody());
    character.getRigidBody()->addContactListener(&listener);
    ContactEvent* event = nullptr;
    contact(character, heavy, 1.0f, 0.0f, -1.0f, &event);
    EXPECT_EQ(event->inverseMassScaleA(), 1.0f);
    EXPECT_EQ(event->inverseMassScaleB(), 0.0f);
    contact(character, pushy, 1.0f, 0.0f, -1.0f, &event);
    EXPECT_EQ(event->inverseMassScaleA(), 0.0f);
    EXPECT_EQ(event->inverseMassScaleB(), 1.0f);
    character.getRigidBody()->removeContactListener(&listener);
    flush();

    Body* proxy = body(MotionType::Keyframed);
    PhysicsEntityCreateInfo create = info(body(), 1);
    create.m_effectProxyBody = proxy;
    PhysicsEntity owner(EntityCreationInfo{}, create, PhysicsKind_Dynamic);
    proxy->setUserData(reinterpret_cast<uintptr_t>(&owner.bodyInfo()));
    PhysicsContactListener* proxyListener = owner.addEffectProxyListener(&m_handler);
    ASSERT_NE(proxyListener, nullptr);
    PhysicsEntity& falling = make(1);
    PhysicsEntity& wall = make(2, 0, 0.0f, 1, MotionType::Fixed);
    const float up[3] = {0, 1, 0};
    ContactEvent proxyFirst(*proxy, *wall.getRigidBody(), up, 0.0f);
    Body::raiseContact(proxyFirst); // the other body is fixed: not reported
    EXPECT_TRUE(flush().empty());
    ContactEvent proxySecond(*falling.getRigidBody(), *proxy, up, 0.0f);
    Body::raiseContact(proxySecond);
    ASSERT_EQ(flush().size(), 1u);
    EXPECT_EQ(m_handler.records[0].normal.y, -1.0f); // the owner on side B: negated
    EXPECT_FALSE(proxySecond.isDisabled());
    owner.removeEffectProxyListener(proxyListener);
    owner.removeEffectProxyListener(nullptr); // nothing
    EXPECT_FALSE(proxy->hasContactListeners());
    PhysicsEntity plain(EntityCreationInfo{}, info(body(), 1), PhysicsKind_Dynamic);
    EXPECT_EQ(plain.addEffectProxyListener(&m_handler), nullptr);
}

TEST_F(ContactListenerTest, ActivationReachesTheHandler)
{
    PhysicsEntity& e = make(1);
    e.addContactListener(&m_handler);
    Body* b = e.getRigidBody();
    b->deactivate();
    b->activate();
    ASSERT_EQ(m_handler.deactivations.size(), 1u);
    ASSERT_EQ(m_handler.activations.size(), 1u);
    EXPECT_EQ(m_handler.deactivations[0], &e);
    EXPECT_EQ(m_handler.activations[0], &e);
    e.removeContactListener();
    b->deactivate();
    EXPECT_EQ(m_handler.deactivations.size(), 1u);
}

TEST_F(ContactListenerTest, QueuedRecordsDoNotOutliveTheirListenerOrEntities)
{
    PhysicsEntity& own = make(1);
    PhysicsEntity& other = make(1);
    own.addContactListener(&m_handler);
    contact(own, other);
    own.removeContactListener();
    EXPECT_TRUE(flush().empty());

    // A record naming an entity that is destroyed before the flush no longer names it.
    own.addContactListener(&m_handler);
    PhysicsEntity& doomed = make(1);
    contact(own, doomed);
    m_entities.pop_back();
    ASSERT_EQ(flush().size(), 1u);
    EXPECT_EQ(m_handler.records[0].sideA.entity, &own);
    EXPECT_EQ(m_handler.records[0].sideB.entity, nullptr);
    EXPECT_EQ(m_handler.records[0].sideB.material, nullptr);

    // The listener's own entity going away cancels what it queued.
    contact(own, other);
    m_entities.erase(m_entities.begin());
    EXPECT_TRUE(flush().empty());
}
