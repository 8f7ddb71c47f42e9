// The client realm's access points and small shared records.
#include "Engine/Game/Client/ClientRealm.h"

#include "Engine/Game/Client/ClientGameEntity.h"
#include "Engine/Game/Time/GameTime.h"
#include "Engine/Network/Ghost/GhostServices.h"
#include "Engine/Physics/PhysicsEntityInterface.h"
#include "Engine/Render/Vegetation/VegetationServices.h"

namespace km
{
namespace game
{

ClientEntityWorld* g_clientEntityWorld = nullptr;
void* g_clientObject = nullptr;

ClientEntityWorld::ClientEntityWorld(EntityOwner* levelOwner, PhysicsManager* physics,
                                     GhostManager* ghosts, uintptr_t sizingValue,
                                     uintptr_t sizingWord)
    : EntityWorld(levelOwner, sizingValue, sizingWord), m_ghostManager(ghosts),
      m_physicsProxy(&getSoldierPhysicsProxy)
{
    setPhysicsManager(physics);
    g_clientEntityWorld = this;
}

ClientEntityWorld::~ClientEntityWorld()
{
    if (g_clientEntityWorld == this)
        g_clientEntityWorld = nullptr;
}

void* getSoldierPhysicsProxy(PhysicsEntityInterface* physicsEntity)
{
    if (physicsEntity == nullptr || physicsEntity->m_owner == nullptr)
        return nullptr;
    Entity* owner = physicsEntity->m_owner;
    if (!owner->getType()->isKindOf(&ClientSoldierEntity::s_typeInfo))
        return nullptr;
    return &static_cast<ClientSoldierEntity*>(owner)->m_physicsProxy;
}

EntityWorld* getClientEntityWorld()
{
    return g_clientEntityWorld;
}

SpatialQueryManager* getClientSpatialQueryManager()
{
    return g_clientEntityWorld != nullptr ? g_clientEntityWorld->spatialQueryManager() : nullptr;
}

PhysicsManager* getClientPhysicsManager()
{
    return g_clientEntityWorld != nullptr ? g_clientEntityWorld->physicsManager() : nullptr;
}

MessageManager* getClientMessageManager()
{
    return g_clientRealmContext.messages();
}

void unregisterClientGhostEntity(Entity* entity)
{
    if (g_clientEntityWorld != nullptr && g_clientEntityWorld->ghostManager() != nullptr)
        g_clientEntityWorld->ghostManager()->unregisterEntity(entity);
}

void setClientInstance(void* client)
{
    g_clientObject = client;
}

LevelInstanceManager* selectLevelInstanceManager(bool secondary)
{
    return g_levelInstanceManagers[secondary ? 1 : 0];
}

void clearStartedByte(RealmSecondaryManager* manager)
{
    if (manager != nullptr)
        manager->m_started = 0;
}

ContactRecord::ContactRecord()
    : m_bodyA(nullptr), m_bodyB(nullptr), m_position{}, m_normal{}, m_third{}, m_strength(0.0f),
      m_materialA(0), m_materialB(0), m_owners{nullptr, nullptr}, m_words{0, 0, 0},
      m_materialIndex(-1), m_flags(0)
{
}

void initTransformRecord(TransformRecord& record)
{
    record.transform = LinearTransform::identity();
    record.words[0] = 0;
    record.words[1] = 0;
    record.index = -1;
    record.last = 0;
}

PhysicsWorldSetup::PhysicsWorldSetup()
    : m_gravity{0.0f, -9.82f, 0.0f, 0.0f}, m_counts{1, 1, 1}, m_word(0), m_enabled(true),
      m_flag(false), m_capacity(8192)
{
}

ClientNetworkPair::ClientNetworkPair(ClientNetworkServices& services) : m_services(services)
{
    for (uint32_t which = 0; which < 2; ++which)
    {
        ClientNetworkObject* object = services.createObject(which);
        m_objects[which] = object;
        if (object == nullptr)
            continue;
        object->m_flags |= 0x1u;
        const uint32_t index = object->registrationIndex();
        if (index < kTableSize)
            m_table[index] = object;
    }
}

ClientNetworkPair::~ClientNetworkPair()
{
    m_services.teardownAll();
    for (ClientNetworkObject*& object : m_objects)
    {
        delete object;
        object = nullptr;
    }
}

void ClientNetworkPair::stepA()
{
    for (ClientNetworkObject* object : m_objects)
        if (object != nullptr)
            object->operationA();
    m_services.stepAllA();
}

void ClientNetworkPair::stepB()
{
    for (ClientNetworkObject* object : m_objects)
        if (object != nullptr)
            object->operationB();
    m_services.stepAllB();
}

ClientNetworkListener::ClientNetworkListener(MessageManager* manager)
    : m_manager(manager != nullptr ? manager : getClientMessageManager())
{
    if (m_manager == nullptr)
        return;
    for (uint32_t category : kCategories)
        m_manager->registerListener(category, this);
}

ClientNetworkListener::~ClientNetworkListener()
{
    if (m_manager == nullptr)
        return;
    for (uint32_t category : kCategories)
        m_manager->unregisterListener(category, this);
}

} // namespace game
} // namespace km
