// Client entity factories: the shared creates and destroys, classification and installation,
// and the two registration functions over the generated table.
#include "Engine/Game/Client/ClientEntityFactory.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/BlueprintData.h"
#include "Engine/Entity/EntityData.h"
#include "Engine/Entity/SequenceEntity.h"
#include "Engine/Entity/SpatialTransforms.h"
#include "Engine/Game/Client/ClientFactoryTable.h"
#include "Engine/Game/Client/ClientRealm.h"
#include "Engine/Game/Time/GameTime.h"
#include "Engine/Render/Effects/EffectServices.h"

#include <cmath>
#include <cstdlib>

namespace km
{
namespace game
{

bool g_visualEnvironmentEnabled = true;
uint8_t g_clientEntityCreationEnabled = 0;

namespace
{
constexpr uint32_t kExcludedHash = fieldNameHash("Excluded");
static_assert(kExcludedHash == 0x2d0b4d27u);
static_assert(ReferenceObjectData::kBlueprintTransformHash == 0xe790f446u);
static_assert(SpatialEntityData::kTransformHash == 0x87525469u);
} // namespace

void clearRealmSequenceRegistry(uint32_t realm)
{
    CustomSequenceTrackRegistry::clear(int32_t(realm));
}

// ---- Context and shared steps ------------------------------------------------------------------

ClientEntityCreationContext::ClientEntityCreationContext(GameObjectData* object,
                                                         EntityBus* ownerBus,
                                                         const LinearTransform& transform)
    : m_transform(transform)
{
    data = object;
    m_info.bus = ownerBus;
    m_info.hasBus = 1;
    world = g_clientEntityWorld;
}

FieldValueLookup busLookupOf(EntityBus* bus)
{
    if (bus == nullptr)
        return FieldValueLookup{};
    EntityPropertyContext properties;
    bus->getPropertyContext(properties);
    return properties.lookup();
}

EntityBusPeer* ClientEntityCreationContext::createEntity()
{
    if (g_clientEntityCreationEnabled == 0)
        return nullptr;
    if (m_levelNode == nullptr && m_info.bus != nullptr)
        m_levelNode = m_info.bus->owner();
    const FieldValueLookup lookup = busLookupOf(m_info.bus);
    if (m_levelNode != nullptr && (m_levelNode->stopped() || m_levelNode->stopping()))
        return nullptr;
    return createThroughFactory(lookup);
}

EntityBusPeer* ClientEntityCreationContext::createThroughFactory(const FieldValueLookup& lookup)
{
    if (data == nullptr)
        return nullptr;
    EntityFactory* installed = data->getClientFactory();
    ClientEntityFactory* factory = installed != nullptr ? installed->asClientFactory() : nullptr;
    if (data->getRealm() == Realm_Server || factory == nullptr)
        return nullptr;
    const LinearTransform parent = m_transform;
    switch (factory->creationKind())
    {
    case ClientCreation_ReferenceObject:
    {
        auto* reference = static_cast<ReferenceObjectData*>(data);
        const bool excluded = *static_cast<const bool*>(lookup.get(
            reference, int32_t(kExcludedHash), &reference->m_excluded, typeInfoOf<bool>()));
        if (excluded)
            return nullptr;
        m_transform = multiplyTransforms(*reference->getBlueprintTransform(lookup), parent);
        break;
    }
    case ClientCreation_Spatial:
        m_transform =
            multiplyTransforms(static_cast<SpatialEntityData*>(data)->getTransform(lookup), parent);
        break;
    case ClientCreation_Component:
    {
        // The component's own field, not the bus's view of it: overrides do not re-include it.
        auto* component = static_cast<ComponentData*>(data);
        if (component->m_excluded)
            return nullptr;
        m_transform = multiplyTransforms(component->getTransform(lookup), parent);
        break;
    }
    default:
        break;
    }
    EntityBusPeer* result = factory->createEntity(*this);
    m_transform = parent;
    return result;
}

uint32_t
ClientEntityCreationContext::createEntitiesForObjects(const RefArray<GameObjectData>& objects,
                                                      EntityBusPeer* parent, uint8_t parentIndex,
                                                      const FieldValueLookup& lookup)
{
    uint32_t refused = 0;
    for (uint32_t i = 0; i < objects.size(); ++i)
    {
        GameObjectData* object = objects[i];
        if (object == nullptr)
            continue;
        ClientEntityCreationContext own = *this;
        own.data = object;
        own.m_parent = parent;
        own.m_fromGhost = 0;
        own.m_refusedRecords = 0;
        const uint8_t start = m_nextComponentIndex;
        if (m_block != nullptr)
        {
            // A full block (indices and counts are 8-bit) takes no more records: the excess
            // is refused rather than wrapped onto existing records.
            const bool component = object->getType()->isKindOf(&ComponentData::s_typeInfo);
            if (component && uint32_t(start) >= m_block->m_capacity)
            {
                ++refused;
                continue;
            }
            if (uint32_t(start) < m_block->m_capacity)
                m_block->record(start).parent = parentIndex;
        }
        EntityBusPeer* made = own.createThroughFactory(lookup);
        refused += own.m_refusedRecords;
        const uint8_t added = uint8_t(own.m_nextComponentIndex - start);
        if (made != nullptr && added != 0)
        {
            if (m_block != nullptr)
            {
                if (parentIndex == kNoParentComponent)
                {
                    // The records of every top-level subtree: the constructors keep the count.
                    if (m_block->m_count < own.m_nextComponentIndex)
                        m_block->m_count = own.m_nextComponentIndex;
                }
                else
                {
                    m_block->record(parentIndex).subtreeSize =
                        uint8_t(m_block->record(parentIndex).subtreeSize + added);
                }
            }
            m_nextComponentIndex = own.m_nextComponentIndex;
        }
    }
    m_refusedRecords += refused;
    return refused;
}

Allocator* levelAllocatorOf(const ClientEntityCreationContext& context)
{
    if (context.m_levelNode != nullptr)
        return context.m_levelNode->allocator();
    if (context.m_info.bus != nullptr && context.m_info.bus->owner() != nullptr)
        return context.m_info.bus->owner()->allocator();
    return &g_defaultAllocator;
}

void registerCreatedEntity(ClientEntityCreationContext& context, Entity* entity)
{
    if (km::EntityWorld* w = g_clientEntityWorld)
        w->addEntity(entity, context.m_info.bus);
    if (context.m_output != nullptr)
        context.m_output->push_back(entity);
}

Allocator* ownerAllocatorOf(const Entity* entity)
{
    EntityBus* bus = entity->getBus();
    if (bus != nullptr && bus->owner() != nullptr)
        return bus->owner()->allocator();
    return &g_defaultAllocator;
}

// ---- ClientEntityFactory -----------------------------------------------------------------------

ClientEntityFactory::ClientEntityFactory(ClassInfo* dataType, bool link)
    : EntityFactory(0, link), m_dataType(dataType)
{
}

Entity* ClientEntityFactory::create(EntityCreationContext& context)
{
    // The client list holds client factories only, and they are handed client contexts.
    EntityBusPeer* made = createEntity(static_cast<ClientEntityCreationContext&>(context));
    return m_creationKind == ClientCreation_Component ? nullptr : static_cast<Entity*>(made);
}

EntityFactory* ClientEntityFactory::installAsDataClassFactory()
{
    return GameObjectData::installFactory(m_dataType, 0, this);
}

void ClientEntityFactory::classifyDataType()
{
    if (m_dataType->isKindOf(&SpatialEntityData::s_typeInfo))
        m_creationKind = ClientCreation_Spatial;
    else if (m_dataType->isKindOf(&ComponentData::s_typeInfo))
        m_creationKind = ClientCreation_Component;
    else if (m_dataType->isKindOf(&ReferenceObjectData::s_typeInfo))
        m_creationKind = ClientCreation_ReferenceObject;
    else
        m_creationKind = ClientCreation_Plain;
    m_creationKindKnown = 1;
}

void ClientEntityFactory::registerForType(const ClassInfo* type)
{
    if (km::EntityWorld* w = g_clientEntityWorld)
        w->setClassEntry(type, this);
}

// ---- Game entities -----------------------------------------------------------------------------

namespace
{

// The records of a component tree: every component data object under the list, recursively.
uint32_t countComponents(const RefArray<GameObjectData>& components, uint32_t depth)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < components.size(); ++i)
    {
        GameObjectData* c = components[i];
        if (c == nullptr || !c->getType()->isKindOf(&ComponentData::s_typeInfo))
            continue;
        ++count;
        if (depth < kMaxComponentRecords)
            count += countComponents(static_cast<ComponentData*>(c)->m_components, depth + 1);
        if (count > kMaxComponentRecords)
            break;
    }
    return count;
}

} // namespace

void ClientGameEntityFactory::destroyEntity(Entity* entity)
{
    if (entity == nullptr)
        return;
    Allocator* allocator = ownerAllocatorOf(entity);
    entity->~Entity();
    allocator->free(entity);
}

EntityBusPeer* ClientGameEntityFactory::createEntity(ClientEntityCreationContext& context)
{
    const uint32_t size = (entitySize(context) + 15u) & ~15u;
    uint32_t capacity = 0;
    if (context.data != nullptr && context.data->getType()->isKindOf(&GameEntityData::s_typeInfo))
        capacity = countComponents(static_cast<GameEntityData*>(context.data)->m_components, 0);
    if (capacity > kMaxComponentRecords)
        return nullptr;
    const uint32_t total = size + (capacity != 0 ? ComponentBlock::blockSize(capacity) : 0u);
    Allocator* allocator = levelAllocatorOf(context);
    auto* memory = static_cast<uint8_t*>(allocator->alloc(total, 16));
    if (memory == nullptr)
        return nullptr;
    context.m_block =
        capacity != 0 ? ComponentBlock::init(memory + size, capacity, nullptr) : nullptr;
    context.m_nextComponentIndex = 0;
    context.m_info.transform = &context.m_transform;
    Entity* entity = constructEntity(context, memory);
    if (entity == nullptr)
    {
        allocator->free(memory);
        return nullptr;
    }
    entity->onCreate(context.m_info);
    registerCreatedEntity(context, entity);
    return entity;
}

// ---- Components and emitters -------------------------------------------------------------------

ClientComponent*
constructComponent(ClientEntityCreationContext& context, uint32_t size, uint16_t classId,
                   ClientComponent* (*construct)(void* memory, ComponentCreationParams& params,
                                                 ComponentData* data))
{
    if (context.data == nullptr || context.data->getRealm() == Realm_Server ||
        context.m_block == nullptr || context.m_nextComponentIndex >= context.m_block->m_capacity)
        return nullptr;
    ComponentCreationParams params;
    params.bus = context.m_info.bus;
    params.entityFlags = context.m_info.flags;
    params.block = context.m_block;
    params.classId = classId;
    params.nextIndex = context.m_nextComponentIndex;
    void* memory = levelAllocatorOf(context)->alloc(size, 16);
    if (memory == nullptr)
        return nullptr;
    const uint8_t index = context.m_nextComponentIndex;
    auto* data = static_cast<ComponentData*>(context.data);
    ClientComponent* component = construct(memory, params, data);
    context.m_nextComponentIndex = params.nextIndex;
    // Child components hang under this one.
    context.createEntitiesForObjects(data->m_components, component, index,
                                     busLookupOf(context.m_info.bus));
    component->onCreate(context.m_info);
    return component;
}

namespace
{

Vec3 normalised(float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
    return Vec3{x * inverse, y * inverse, z * inverse, 0.0f};
}

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

} // namespace

LinearTransform orthonormalised(const LinearTransform& t)
{
    LinearTransform out = t;
    out.up = normalised(t.up.x, t.up.y, t.up.z);
    const Vec3 f = cross(t.right, t.up);
    out.forward = normalised(f.x, f.y, f.z);
    const Vec3 r = cross(out.up, out.forward);
    out.right = normalised(r.x, r.y, r.z);
    out.up.w = t.up.w;
    out.forward.w = t.forward.w;
    out.right.w = t.right.w;
    return out;
}

bool emitterManagerExists()
{
    return g_emitterManager != nullptr;
}

SpatialQueryManager* clientSpatialQueries()
{
    return getClientSpatialQueryManager();
}

// ---- Registration ------------------------------------------------------------------------------

namespace
{

template <class F> struct StaticFactory
{
    alignas(F) static inline unsigned char storage[sizeof(F)];
    static void build() { new (storage) F(true); }
    static void destroy() { reinterpret_cast<F*>(storage)->~F(); }
};

struct FactoryRow
{
    void (*build)();
    void (*destroy)();
};

#define KM_FACTORY_ROW(...)                                                                        \
    FactoryRow{&StaticFactory<__VA_ARGS__>::build, &StaticFactory<__VA_ARGS__>::destroy},

const FactoryRow kEntityRows[] = {KM_CLIENT_ENTITY_FACTORIES(KM_FACTORY_ROW)};
const FactoryRow kReferenceRows[] = {KM_CLIENT_REFERENCE_OBJECT_FACTORIES(KM_FACTORY_ROW)};
const FactoryRow kStaticRows[] = {KM_CLIENT_STATIC_FACTORIES(KM_FACTORY_ROW)};

constexpr uint32_t kEntityRowCount = sizeof(kEntityRows) / sizeof(kEntityRows[0]);
constexpr uint32_t kReferenceRowCount = sizeof(kReferenceRows) / sizeof(kReferenceRows[0]);
constexpr uint32_t kStaticRowCount = sizeof(kStaticRows) / sizeof(kStaticRows[0]);
constexpr uint32_t kAllRows = kEntityRowCount + kReferenceRowCount + kStaticRowCount;

// One guard bit per factory, in table order, 32 to a word.
uint32_t s_entityGuards[(kEntityRowCount + 31) / 32] = {};
uint32_t s_referenceGuards[(kReferenceRowCount + 31) / 32] = {};

// The destructors of the built factories, in build order; run backwards at exit.
void (*s_exitDestroys[kAllRows])() = {};
uint32_t s_exitCount = 0;

void destroyAtExit()
{
    while (s_exitCount > 0)
        s_exitDestroys[--s_exitCount]();
}

void buildOnce(const FactoryRow& row, uint32_t index, uint32_t* guards, uint32_t& built)
{
    const uint32_t bit = 1u << (index % 32);
    if (guards[index / 32] & bit)
        return;
    guards[index / 32] |= bit;
    if (s_exitCount == 0)
        std::atexit(&destroyAtExit);
    row.build();
    s_exitDestroys[s_exitCount++] = row.destroy;
    ++built;
}

// The factories that are on the list from program start.
bool buildStaticFactories()
{
    uint32_t guard = 0;
    uint32_t built = 0;
    for (uint32_t i = 0; i < kStaticRowCount; ++i)
        buildOnce(kStaticRows[i], i, &guard, built);
    return true;
}

[[maybe_unused]] const bool s_staticFactoriesBuilt = buildStaticFactories();

} // namespace

uint32_t registerClientEntityFactories()
{
    uint32_t built = 0;
    for (uint32_t i = 0; i < kEntityRowCount; ++i)
        buildOnce(kEntityRows[i], i, s_entityGuards, built);
    return built;
}

uint32_t registerClientReferenceObjectFactories()
{
    uint32_t built = 0;
    for (uint32_t i = 0; i < kReferenceRowCount; ++i)
        buildOnce(kReferenceRows[i], i, s_referenceGuards, built);
    return built;
}

uint32_t clientEntityFactoryCount()
{
    return kEntityRowCount;
}

uint32_t clientReferenceObjectFactoryCount()
{
    return kReferenceRowCount;
}

void installClientEntityFactories()
{
    for (EntityFactory* f = EntityFactory::listHead(0); f != nullptr; f = EntityFactory::next(f))
        if (ClientEntityFactory* c = f->asClientFactory())
        {
            c->classifyDataType();
            c->installAsDataClassFactory();
        }
}

// ---- Start-up ----------------------------------------------------------------------------------

EntityRealm g_clientRealmHandle{0};
const EntityRealm* g_realmHandles[2] = {nullptr, nullptr};

void initClientEntityFactories()
{
    g_clientRealmHandle.index = 0;
    g_realmHandles[0] = &g_clientRealmHandle;
    registerClientEntityFactories();
    registerClientReferenceObjectFactories();
    installClientEntityFactories();
}

int32_t startClientEntitySystem(void* client, ClientBundleHold* hold)
{
    initClientEntityFactories();
    if (RealmContext* context = realmContext(0))
        if (RealmSecondaryManager* secondary = context->getSecondaryManager())
            secondary->m_started = 1;
    return hold != nullptr ? hold->startForClient(client) : 0;
}

} // namespace game
} // namespace km
