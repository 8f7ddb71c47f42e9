// Entity data objects and blueprint data: defaults, enum values, realm answers, create functions
// and the references connection records hold.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/BlueprintData.h"

#include <gtest/gtest.h>

#include <cstring>

namespace km
{
namespace
{

template <class T> T* make()
{
    T* object = static_cast<T*>(T::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    object->addRef();
    return object;
}

bool isIdentity(const LinearTransform& t)
{
    const LinearTransform id = LinearTransform::identity();
    return std::memcmp(&t, &id, sizeof(LinearTransform)) == 0;
}

class EntityDataTest : public ::testing::Test
{
protected:
    void SetUp() override { TypeInfo::initializeAll(); }
};

TEST_F(EntityDataTest, EveryGameObjectDataClassStartsWithTheSharedDefaults)
{
    const ClassInfo* types[] = {
        &GameObjectData::s_typeInfo,          &EntityData::s_typeInfo,
        &SpatialEntityData::s_typeInfo,       &GameEntityData::s_typeInfo,
        &ComponentData::s_typeInfo,           &ScriptEntityData::s_typeInfo,
        &ReferenceObjectData::s_typeInfo,     &SpatialReferenceObjectData::s_typeInfo,
        &LogicReferenceObjectData::s_typeInfo};
    for (const ClassInfo* type : types)
    {
        SCOPED_TRACE(type->getName());
        auto* o = static_cast<GameObjectData*>(
            const_cast<ClassInfo*>(type)->createInstance(true, false, nullptr, nullptr));
        ASSERT_NE(o, nullptr);
        o->addRef();
        EXPECT_EQ(o->m_indexInBlueprint, 0xFFFF);
        EXPECT_EQ(o->m_isEventConnectionTarget, Realm_None);
        EXPECT_EQ(o->m_isPropertyConnectionTarget, Realm_None);
        EXPECT_FALSE(o->isSynced());
        o->release();
    }
}

TEST_F(EntityDataTest, ClassDefaults)
{
    GameEntityData* g = make<GameEntityData>();
    EXPECT_TRUE(isIdentity(g->m_transform));
    EXPECT_TRUE(g->m_enabled);
    EXPECT_EQ(g->m_components.size(), 0u);
    EXPECT_EQ(g->m_runtimeComponentCount, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g) % 16, 0u);
    g->release();

    ComponentData* c = make<ComponentData>();
    EXPECT_TRUE(isIdentity(c->m_transform));
    EXPECT_FALSE(c->m_excluded);
    c->release();

    ScriptEntityData* s = make<ScriptEntityData>();
    EXPECT_STREQ(s->m_code.c_str(), "");
    EXPECT_EQ(s->m_realm, Realm_ClientAndServer);
    s->release();

    ReferenceObjectData* r = make<ReferenceObjectData>();
    EXPECT_TRUE(isIdentity(r->m_blueprintTransform));
    EXPECT_EQ(r->m_blueprint.get(), nullptr);
    EXPECT_EQ(r->m_objectVariation.get(), nullptr);
    EXPECT_EQ(r->m_streamRealm, StreamRealm_None);
    EXPECT_FALSE(r->m_excluded);
    r->release();

    GameDataContainerAsset* a = make<GameDataContainerAsset>();
    EXPECT_EQ(a->m_data.get(), nullptr);
    EXPECT_STREQ(a->m_name.c_str(), "");
    a->release();
}

TEST_F(EntityDataTest, RealmAndDynamicFieldAnswers)
{
    ScriptEntityData* s = make<ScriptEntityData>();
    for (Realm realm : {Realm_Client, Realm_Server, Realm_ClientAndServer, Realm_None})
    {
        s->m_realm = realm;
        EXPECT_EQ(s->getRealm(), realm);
    }
    EntityData* e = make<EntityData>();
    EXPECT_EQ(e->getRealm(), Realm_ClientAndServer);
    for (uint32_t hash : {0u, fieldNameHash("Transform"), 0xFFFFFFFFu})
    {
        EXPECT_FALSE(e->isDynamicField(hash));
        EXPECT_FALSE(s->isDynamicField(hash));
    }
    EXPECT_EQ(e->getLinkField(12), nullptr);
    s->release();
    e->release();
}

struct EnumCase
{
    const TypeInfo* type;
    const char* name;
    int32_t value;
};

TEST_F(EntityDataTest, EnumValuesAsListed)
{
    const EnumCase cases[] = {
        {kmTypeOf((Realm*)nullptr), "Realm_Client", 0},
        {kmTypeOf((Realm*)nullptr), "Realm_Pipeline", 4},
        {kmTypeOf((StreamRealm*)nullptr), "StreamRealm_Both", 2},
        {kmTypeOf((EntityCreatorType*)nullptr), "EntityCreatorType_Stream", 2},
        {kmTypeOf((UpdatePass*)nullptr), "UpdatePass_EarlyPreSim", 6},
        {kmTypeOf((UpdatePass*)nullptr), "UpdatePass_Count", 7},
        {kmTypeOf((EntityUpdateOrder*)nullptr), "EntityUpdateOrder_Async", 1},
        {kmTypeOf((EntityUpdateOrder*)nullptr), "EntityUpdateOrder_Both", 3},
        {kmTypeOf((ExecutionModeType*)nullptr), "ExecutionMode_PlayFromHere", 2},
        {kmTypeOf((EventConnectionTargetType*)nullptr), "EventConnectionTargetType_Server", 3},
        {kmTypeOf((EventConnectionTargetType*)nullptr),
         "EventConnectionTargetType_NetworkedClientAndServer", 5},
    };
    for (const EnumCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto* type = static_cast<const EnumTypeInfo*>(c.type);
        bool found = false;
        for (uint32_t i = 0; i < type->valueCount(); ++i)
            if (std::strcmp(type->values()[i].name, c.name) == 0)
            {
                found = true;
                EXPECT_EQ(type->values()[i].value, c.value);
            }
        EXPECT_TRUE(found);
    }
}

// Counts what passes through it, so a test can see that nothing did.
class CountingAllocator final : public Allocator
{
public:
    CountingAllocator() : Allocator(0) {}
    void* allocRaw(uint32_t size, uint32_t alignment) override
    {
        ++allocations;
        return g_defaultAllocator.allocRaw(size, alignment);
    }
    void freeRaw(void* block, uint32_t size) override { g_defaultAllocator.freeRaw(block, size); }
    int allocations = 0;
};

TEST_F(EntityDataTest, PlacementCreateDoesNotAllocateAndStillMarks)
{
    CountingAllocator counting;
    alignas(16) unsigned char memory[sizeof(GameEntityData)];
    DataContainer* o =
        GameEntityData::s_typeInfo.getCreateFunction()(memory, &counting, /*withGuid*/ true);
    ASSERT_EQ(static_cast<void*>(o), static_cast<void*>(memory));
    EXPECT_EQ(counting.allocations, 0);
    EXPECT_TRUE(o->hasFlag(DataContainerFlag_HasGuid));
    EXPECT_EQ(static_cast<GameEntityData*>(o)->m_indexInBlueprint, 0xFFFF);
    o->~DataContainer();
}

TEST_F(EntityDataTest, CopyingEventConnectionsTakesAndReleasesBothEnds)
{
    EntityData* a = make<EntityData>();
    EntityData* b = make<EntityData>();
    {
        EntityBusData* bus = make<EntityBusData>();
        EventConnection c;
        c.m_source.reset(a);
        c.m_target.reset(b);
        bus->m_eventConnections.pushBack(c);
        bus->m_eventConnections.pushBack(c);
        const uint16_t sa = a->getRefCount();
        const uint16_t sb = b->getRefCount();
        {
            Array<EventConnection> copy(bus->m_eventConnections);
            EXPECT_EQ(a->getRefCount(), sa + 2);
            EXPECT_EQ(b->getRefCount(), sb + 2);
        }
        EXPECT_EQ(a->getRefCount(), sa);
        EXPECT_EQ(b->getRefCount(), sb);
        bus->release();
    }
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_EQ(b->getRefCount(), 1);
    a->release();
    b->release();
}

TEST_F(EntityDataTest, FullBusRule)
{
    EntityBusData* bus = make<EntityBusData>();
    EXPECT_FALSE(bus->needsFullBus());
    bus->m_forceCreateAsFull = true;
    EXPECT_TRUE(bus->needsFullBus());
    bus->m_forceCreateAsFull = false;
    bus->m_descriptor.reset(make<InterfaceDescriptorData>());
    bus->m_descriptor->release(); // the field keeps the only count
    EXPECT_TRUE(bus->needsFullBus());
    bus->m_descriptor.reset();
    bus->m_linkConnections.pushBack(LinkConnection{});
    EXPECT_TRUE(bus->needsFullBus());
    bus->release();
}

TEST_F(EntityDataTest, FieldReadsFallBackToTheObjectsOwnField)
{
    GameEntityData* g = make<GameEntityData>();
    g->m_enabled = false;
    g->m_transform.trans.x = 4.0f;
    FieldValueLookup none;
    EXPECT_FALSE(g->getEnabled(none));
    EXPECT_EQ(g->getTransform(none).trans.x, 4.0f);
    EXPECT_EQ(GameEntityData::kEnabledHash, 0x0028a000u);
    EXPECT_EQ(SpatialEntityData::kTransformHash, 0x87525469u);
    g->release();
}

} // namespace
} // namespace km
