// Client entity factories: one static factory per data class the client can instantiate, linked
// into the client factory list (list 0) when built. At start-up every factory classifies its
// data class (spatial entity, component, reference object or plain) and installs itself as that
// class's client factory, so a data object finds its factory through its own class. When a level
// creates its entities every factory registers its run-time class with the client entity world,
// which then destroys that class's entities through it.
//
// The families: plain entities (allocated from the level node's allocator, attached, registered),
// game entities (allocated together with their component block, destroyed through the owner's
// allocator, some behind a creation guard and with a ghost-capable variant), components
// (created into the owner's block, never destroyed through the factory), reference objects, the
// emitter and the sequence factory. Factories are built, linked and walked on one thread.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityFactory.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Game/Client/ClientComponent.h"
#include "Engine/Game/Client/ClientGameEntity.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>
#include <new>

namespace km
{

class ClassInfo;
class SpatialQueryManager;

namespace game
{

enum ClientCreationKind : int32_t
{
    ClientCreation_Plain = 0,
    ClientCreation_ReferenceObject = 1,
    ClientCreation_Spatial = 2,
    ClientCreation_Component = 3,
};

using ClientEntityList = qvstl::vector<Entity*, ContainerAllocator>;

// Creation through a context is allowed only while this is 1: the client level sets it when its
// entity creation starts and clears it when the level is destroyed, so stale callers between
// levels create nothing.
extern uint8_t g_clientEntityCreationEnabled;

// What a client factory's create receives. A plain value: it owns nothing. Copied per object of
// a data array, so one create may change its copy freely; only the component numbering flows
// back to the caller's context.
struct ClientEntityCreationContext : EntityCreationContext
{
    ClientEntityCreationContext(GameObjectData* object, EntityBus* ownerBus,
                                const LinearTransform& transform);

    // Null while creation is disabled or the level node is being destroyed; else the central
    // step with the owner bus's field lookup.
    EntityBusPeer* createEntity();
    // The central step (ghosts call it directly): refuses only server-realm data and data
    // without a client factory, skips excluded reference objects and components, places the
    // object at its local transform times the parent transform and restores the parent
    // transform afterwards.
    EntityBusPeer* createThroughFactory(const FieldValueLookup& lookup);
    // Creates every object of the array under parent (null elements skipped), each through a
    // private copy of this context; component records hang under parentIndex (255: top level)
    // and grow its subtree by the records created below. Objects that would take a component
    // record beyond the block's capacity (at most 255) are refused: answers how many were.
    uint32_t createEntitiesForObjects(const RefArray<GameObjectData>& objects,
                                      EntityBusPeer* parent, uint8_t parentIndex,
                                      const FieldValueLookup& lookup);

    uint8_t m_reserved = 0;
    uint8_t m_settingsEnabled = 0;
    ClientEntityList* m_output = nullptr;
    EntityCreationInfo m_info;
    EntityOwner* m_levelNode = nullptr; // the owner bus's level node when null
    uint32_t m_forced = 0;
    LinearTransform m_transform;
    ComponentBlock* m_block = nullptr; // while components are created: the owner's block
    uint8_t m_nextComponentIndex = 0;
    void* m_ghostInterface = nullptr;
    uint8_t m_fromGhost = 0;
    // The entity or component under which the created objects hang (null at top level).
    EntityBusPeer* m_parent = nullptr;
    int32_t m_ghostInstanceId = -1;
    // Objects refused because their component records would not fit the block, at any depth.
    uint32_t m_refusedRecords = 0;
};

// The field lookup of the bus (the empty lookup without one).
FieldValueLookup busLookupOf(EntityBus* bus);

// The allocator of the context's level node (the owner bus's level when none is set).
Allocator* levelAllocatorOf(const ClientEntityCreationContext& context);
// Adds a created entity to the client entity world under the context's owner and appends it to
// the context's output list when there is one.
void registerCreatedEntity(ClientEntityCreationContext& context, Entity* entity);
// The allocator of the level that owns the entity's bus.
Allocator* ownerAllocatorOf(const Entity* entity);

class ClientEntityFactory : public EntityFactory
{
public:
    ClientEntityFactory(ClassInfo* dataType, bool link);

    ClientEntityFactory* asClientFactory() override { return this; }
    // The entity list's registration steps are the world registration of the client.
    void registerClass() override { registerInWorld(); }
    void unregisterClass() override { unregisterFromWorld(); }
    void hook() override { touch(); }
    Entity* create(EntityCreationContext& context) override;

    virtual void registerInWorld() {}
    virtual void unregisterFromWorld() {}
    virtual void touch() {}
    virtual EntityBusPeer* createEntity(ClientEntityCreationContext& context) = 0;
    // Installs this factory as its data class's client factory; answers the one before.
    virtual EntityFactory* installAsDataClassFactory();
    virtual void classifyDataType();

    // Files this factory with the run-time class in the client entity world.
    void registerForType(const ClassInfo* type);

    ClassInfo* dataType() const { return m_dataType; }
    int32_t creationKind() const { return m_creationKind; }
    bool creationKindKnown() const { return m_creationKindKnown != 0; }

protected:
    ClassInfo* m_dataType;
    int32_t m_creationKind = 0;
    uint8_t m_creationKindKnown = 0;
};

class ClientGameEntityFactory : public ClientEntityFactory
{
public:
    using ClientEntityFactory::ClientEntityFactory;

    // The destructor without freeing, then the memory back to the owner's allocator.
    void destroyEntity(Entity* entity) override;
    // Rounds entitySize up to 16, allocates it with the entity's component block, constructs,
    // attaches and registers. Null for a component tree of more than 255 records.
    EntityBusPeer* createEntity(ClientEntityCreationContext& context) override;
    virtual Entity* constructEntity(ClientEntityCreationContext& context, void* memory) = 0;
    virtual uint32_t entitySize(const ClientEntityCreationContext& context) = 0;
};

// Whether the visual environment settings let the client create visual environment entities.
extern bool g_visualEnvironmentEnabled;

// Creation guards of game-entity factories.
struct Guard_none
{
    static bool allows(ClientEntityCreationContext&) { return true; }
};
struct Guard_ghostOrForced
{
    static bool allows(ClientEntityCreationContext& c) { return c.m_fromGhost || c.m_forced; }
};
struct Guard_networked
{
    static bool allows(ClientEntityCreationContext& c)
    {
        return (c.m_fromGhost != 0) == c.data->isSynced();
    }
};
struct Guard_visualEnvironment
{
    static bool allows(ClientEntityCreationContext& c)
    {
        if (!g_visualEnvironmentEnabled)
            return false;
        c.m_settingsEnabled = 1;
        return true;
    }
};

// Allocates Client from the level node's allocator (alignment 16), constructs it from the
// creation info, extra arguments and the data, attaches it and registers it.
template <class Client, class Data, class... Extra>
Entity* createTypedEntity(ClientEntityCreationContext& context, Extra... extra)
{
    void* memory = levelAllocatorOf(context)->alloc(uint32_t(sizeof(Client)), 16);
    if (memory == nullptr)
        return nullptr;
    context.m_info.transform = &context.m_transform;
    Client* entity =
        new (memory) Client(context.m_info, extra..., static_cast<Data*>(context.data));
    entity->onCreate(context.m_info);
    registerCreatedEntity(context, entity);
    return entity;
}

template <class Client, class Data, bool RegistersInWorld>
class ClientTypedEntityFactory : public ClientEntityFactory
{
public:
    explicit ClientTypedEntityFactory(bool link) : ClientEntityFactory(&Data::s_typeInfo, link) {}
    void registerInWorld() override
    {
        if (RegistersInWorld)
            registerForType(&Client::s_typeInfo);
    }
    EntityBusPeer* createEntity(ClientEntityCreationContext& context) override
    {
        return createTypedEntity<Client, Data>(context);
    }
};

// Sequence entities are built with the level's allocator; the factory of the sequence entity
// data clears the client realm's custom track registry when it leaves the world.
void clearRealmSequenceRegistry(uint32_t realm);

template <class Client, class Data, bool ClearsRegistry>
class ClientSequenceFactory : public ClientEntityFactory
{
public:
    explicit ClientSequenceFactory(bool link) : ClientEntityFactory(&Data::s_typeInfo, link) {}
    void registerInWorld() override { registerForType(&Client::s_typeInfo); }
    void unregisterFromWorld() override
    {
        if (ClearsRegistry)
            clearRealmSequenceRegistry(0);
    }
    EntityBusPeer* createEntity(ClientEntityCreationContext& context) override
    {
        Allocator* allocator = levelAllocatorOf(context);
        void* memory = allocator->alloc(uint32_t(sizeof(Client)), 16);
        if (memory == nullptr)
            return nullptr;
        context.m_info.transform = &context.m_transform;
        Client* entity =
            new (memory) Client(context.m_info, static_cast<Data*>(context.data), allocator);
        entity->onCreate(context.m_info);
        registerCreatedEntity(context, entity);
        return entity;
    }
};

// Makes the transform's rotation orthonormal: up' = |up|, forward' = |right x up|,
// right' = |up' x forward'|; the translation stays.
LinearTransform orthonormalised(const LinearTransform& transform);
// The emitter factory's preconditions: an emitter manager exists.
bool emitterManagerExists();
SpatialQueryManager* clientSpatialQueries();

template <class Client, class Data> class ClientEmitterFactory : public ClientEntityFactory
{
public:
    explicit ClientEmitterFactory(bool link) : ClientEntityFactory(&Data::s_typeInfo, link) {}
    void registerInWorld() override { registerForType(&Client::s_typeInfo); }
    EntityBusPeer* createEntity(ClientEntityCreationContext& context) override
    {
        if (!emitterManagerExists())
            return nullptr;
        const LinearTransform previous = context.m_transform;
        const LinearTransform* previousPointer = context.m_info.transform;
        context.m_transform = orthonormalised(previous);
        context.m_info.transform = &context.m_transform;
        Entity* entity = createTypedEntity<Client, Data>(context, clientSpatialQueries());
        context.m_transform = previous;
        context.m_info.transform = previousPointer;
        return entity;
    }
};

template <class Client, class Data, class Guard, class GhostVariant, bool StoresInterface>
class ClientTypedGameEntityFactory : public ClientGameEntityFactory
{
public:
    explicit ClientTypedGameEntityFactory(bool link)
        : ClientGameEntityFactory(&Data::s_typeInfo, link)
    {
    }
    void registerInWorld() override { registerForType(&Client::s_typeInfo); }
    EntityBusPeer* createEntity(ClientEntityCreationContext& context) override
    {
        if (!Guard::allows(context))
            return nullptr;
        EntityBusPeer* made = ClientGameEntityFactory::createEntity(context);
        if (StoresInterface)
            context.m_ghostInterface =
                made != nullptr ? static_cast<Client*>(made)->replicationInterface() : nullptr;
        return made;
    }
    Entity* constructEntity(ClientEntityCreationContext& context, void* memory) override
    {
        if (context.m_fromGhost)
            return new (memory)
                GhostVariant(context.m_info, static_cast<Data*>(context.data), context.m_block);
        return new (memory)
            Client(context.m_info, static_cast<Data*>(context.data), context.m_block);
    }
    uint32_t entitySize(const ClientEntityCreationContext& context) override
    {
        return uint32_t(context.m_fromGhost ? sizeof(GhostVariant) : sizeof(Client));
    }
};

// The component create: the next record of the owner's block, from the level's allocator.
ClientComponent*
constructComponent(ClientEntityCreationContext& context, uint32_t size, uint16_t classId,
                   ClientComponent* (*construct)(void* memory, ComponentCreationParams& params,
                                                 ComponentData* data));

template <class Client, class Data> class ClientComponentFactory : public ClientEntityFactory
{
public:
    explicit ClientComponentFactory(bool link) : ClientEntityFactory(&Data::s_typeInfo, link) {}
    // Components are destroyed by the entity that owns them.
    void destroyEntity(Entity*) override {}
    EntityBusPeer* createEntity(ClientEntityCreationContext& context) override
    {
        return constructComponent(
            context, uint32_t(sizeof(Client)), Client::s_typeInfo.getClassId(),
            [](void* memory, ComponentCreationParams& params, ComponentData* data) {
                return static_cast<ClientComponent*>(new (memory)
                                                         Client(params, static_cast<Data*>(data)));
            });
    }
};

// Reference-object factories: what they register in the world and whether they destroy.
struct Reference_plain
{
    static constexpr bool kRegisters = false;
    static constexpr bool kDestroys = true;
};
struct Reference_register
{
    static constexpr bool kRegisters = true;
    static constexpr bool kDestroys = true;
};
struct Reference_noDestroy
{
    static constexpr bool kRegisters = false;
    static constexpr bool kDestroys = false;
};

template <class Client, class Data, class Policy>
class ClientReferenceObjectFactory : public ClientEntityFactory
{
public:
    explicit ClientReferenceObjectFactory(bool link) : ClientEntityFactory(&Data::s_typeInfo, link)
    {
    }
    void registerInWorld() override
    {
        if (Policy::kRegisters)
            registerForType(&Client::s_typeInfo);
    }
    void destroyEntity(Entity* entity) override
    {
        if (Policy::kDestroys)
            ClientEntityFactory::destroyEntity(entity);
    }
    // Stands for the blueprint instantiation: the reference's entity itself.
    EntityBusPeer* createEntity(ClientEntityCreationContext& context) override
    {
        return createTypedEntity<Client, Data>(context);
    }
};

// Builds the client runtime's factories in table order, each once (a second call builds
// nothing), and registers their destruction at process exit. Answers how many it built.
uint32_t registerClientEntityFactories();
uint32_t registerClientReferenceObjectFactories();
// The number of factories each registration function builds.
uint32_t clientEntityFactoryCount();
uint32_t clientReferenceObjectFactoryCount();
// Classifies every factory on the client list, head first, and installs it as its data class's
// client factory.
void installClientEntityFactories();

// The client realm's handle (realm number 0) and the per-realm handle slots that point at the
// realms' handles (null until the realm's entity system starts).
extern EntityRealm g_clientRealmHandle;
extern const EntityRealm* g_realmHandles[2];

// The factory part of the client entity system's start-up: the realm handle, both registration
// functions, then classification and installation head first.
void initClientEntityFactories();

// What the client's blueprint bundle manager holds for the client object: told once when the
// client entity system starts.
class ClientBundleHold
{
public:
    virtual ~ClientBundleHold() = default;
    virtual int32_t startForClient(void* client) = 0;
};

// Runs once when the client object is created: the factories, the started byte of the client
// realm's secondary manager, then the bundle manager's client hold (answers what it answers,
// 0 without one).
int32_t startClientEntitySystem(void* client, ClientBundleHold* hold);

} // namespace game
} // namespace km
