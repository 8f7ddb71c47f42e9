// The bases of the placeholder client classes: one per creation kind (plain entity, spatial
// entity, game entity, component, emitter entity), and the macros that declare a placeholder
// class of a kind. A placeholder does nothing of its own; it lets the factory table create an
// object of the right kind for every registered data class until the owning subsystem builds
// the real class.
#pragma once

#include "Engine/Game/Client/ClientComponent.h"
#include "Engine/Game/Client/ClientGameEntity.h"

#include <cstdint>

namespace km
{

class SpatialQueryManager;

namespace game
{

// The interface the ghost code binds to on a networked entity.
struct ReplicationInterface
{
    uintptr_t m_word = 0;
};

class PlaceholderEntityBase : public TypedEntity<Entity>
{
    KM_REFLECTED_CLASS(PlaceholderEntityBase)
public:
    PlaceholderEntityBase(const EntityCreationInfo& info, GameObjectData* data)
        : TypedEntity(info, data)
    {
    }
};

class PlaceholderSpatialBase : public TypedEntity<SpatialEntity>
{
    KM_REFLECTED_CLASS(PlaceholderSpatialBase)
public:
    PlaceholderSpatialBase(const EntityCreationInfo& info, GameObjectData* data)
        : TypedEntity(info, data)
    {
    }
};

class PlaceholderGameBase : public ClientGameEntity
{
    KM_REFLECTED_CLASS(PlaceholderGameBase)
public:
    PlaceholderGameBase(const EntityCreationInfo& info, GameObjectData* data, ComponentBlock* block)
        : ClientGameEntity(info, data, block)
    {
    }
    virtual ReplicationInterface* replicationInterface() { return &m_replication; }

    ReplicationInterface m_replication;
};

class PlaceholderComponentBase : public ClientComponent
{
    KM_REFLECTED_CLASS(PlaceholderComponentBase)
public:
    PlaceholderComponentBase(ComponentCreationParams& params, ComponentData* data)
        : ClientComponent(params, data)
    {
    }
};

class PlaceholderEmitterBase : public TypedEntity<SpatialEntity>
{
    KM_REFLECTED_CLASS(PlaceholderEmitterBase)
public:
    PlaceholderEmitterBase(const EntityCreationInfo& info, SpatialQueryManager* queries,
                           GameObjectData* data)
        : TypedEntity(info, data), m_queries(queries),
          m_placedAt(info.transform != nullptr ? *info.transform : LinearTransform::identity())
    {
    }

    SpatialQueryManager* m_queries;
    LinearTransform m_placedAt; // the transform the emitter was constructed at
};

#define KM_CLIENT_PLACEHOLDER_(Name, Base)                                                         \
    class Name : public Base                                                                       \
    {                                                                                              \
        KM_REFLECTED_CLASS(Name)                                                                   \
    public:                                                                                        \
        using Base::Base;                                                                          \
    };
#define KM_CLIENT_PLACEHOLDER_ENTITY(Name) KM_CLIENT_PLACEHOLDER_(Name, PlaceholderEntityBase)
#define KM_CLIENT_PLACEHOLDER_SPATIAL(Name) KM_CLIENT_PLACEHOLDER_(Name, PlaceholderSpatialBase)
#define KM_CLIENT_PLACEHOLDER_GAME(Name) KM_CLIENT_PLACEHOLDER_(Name, PlaceholderGameBase)
#define KM_CLIENT_PLACEHOLDER_COMPONENT(Name) KM_CLIENT_PLACEHOLDER_(Name, PlaceholderComponentBase)
#define KM_CLIENT_PLACEHOLDER_EMITTER(Name) KM_CLIENT_PLACEHOLDER_(Name, PlaceholderEmitterBase)
// The larger, ghost-capable variant of a game entity placeholder.
#define KM_CLIENT_PLACEHOLDER_GHOST(Name)                                                          \
    class Name##Ghost : public Name                                                                \
    {                                                                                              \
        KM_REFLECTED_CLASS(Name##Ghost)                                                            \
    public:                                                                                        \
        using Name::Name;                                                                          \
        uint8_t m_ghostState[64] = {};                                                             \
    };

} // namespace game
} // namespace km
