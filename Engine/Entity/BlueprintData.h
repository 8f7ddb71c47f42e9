// The data of blueprints and of the buses made from them: bus data with its event, property and
// link connections, the interface descriptor, the reference objects that place blueprint
// instances, and the assets that bundle blueprints. Every reference in a connection record holds
// one reference on its object, so copying a record (or an array of them) takes references on
// both ends and destroying it releases them.
#pragma once

#include "Engine/Entity/EntityData.h"

namespace km
{

enum EventConnectionTargetType : int32_t
{
    EventConnectionTargetType_Invalid = 0,
    EventConnectionTargetType_ClientAndServer = 1,
    EventConnectionTargetType_Client = 2,
    EventConnectionTargetType_Server = 3,
    EventConnectionTargetType_NetworkedClient = 4,
    EventConnectionTargetType_NetworkedClientAndServer = 5,
};
KM_DECLARE_REFLECTED_ENUM(EventConnectionTargetType)

struct EventSpec
{
    KM_REFLECTED_VALUE_TYPE(EventSpec)
    int32_t m_id = 0;
};

struct DynamicEvent
{
    KM_REFLECTED_VALUE_TYPE(DynamicEvent)
    int32_t m_id = 0;
};

struct DynamicLink
{
    KM_REFLECTED_VALUE_TYPE(DynamicLink)
    int32_t m_id = 0;
};

struct EventConnection
{
    KM_REFLECTED_VALUE_TYPE(EventConnection)
    RefPtr<DataContainer> m_source;
    RefPtr<DataContainer> m_target;
    EventSpec m_sourceEvent;
    EventSpec m_targetEvent;
    EventConnectionTargetType m_targetType = EventConnectionTargetType_Invalid;
};

// The interface of a blueprint: its fields (from DynamicDataContainer), events and links.
class InterfaceDescriptorData : public DynamicDataContainer
{
    KM_REFLECTED_CLASS(InterfaceDescriptorData)
public:
    bool hasInputEvent(int32_t id) const;
    bool hasOutputEvent(int32_t id) const;

    Array<DynamicEvent> m_inputEvents;
    Array<DynamicEvent> m_outputEvents;
    Array<DynamicLink> m_inputLinks;
    Array<DynamicLink> m_outputLinks;
};

class EntityBusData : public DataBusData
{
    KM_REFLECTED_CLASS(EntityBusData)
public:
    // A bus made from this data needs the full form (its own connections).
    bool needsFullBus() const
    {
        return m_descriptor || !m_eventConnections.empty() || !m_propertyConnections.empty() ||
               !m_linkConnections.empty() || m_forceCreateAsFull;
    }

    Array<EventConnection> m_eventConnections;
    RefPtr<InterfaceDescriptorData> m_descriptor;
    bool m_needNetworkId = false;
    bool m_interfaceHasConnections = false;
    bool m_forceCreateAsFull = false;
};

class Blueprint : public EntityBusData
{
    KM_REFLECTED_CLASS(Blueprint)
};

class ObjectBlueprint : public Blueprint
{
    KM_REFLECTED_CLASS(ObjectBlueprint)
public:
    RefPtr<GameObjectData> m_object;
};

class ShaderStateObjectBlueprint : public ObjectBlueprint
{
    KM_REFLECTED_CLASS(ShaderStateObjectBlueprint)
};

class PrefabBlueprint : public Blueprint
{
    KM_REFLECTED_CLASS(PrefabBlueprint)
public:
    RefArray<GameObjectData> m_objects;
};

class SpatialPrefabBlueprint : public PrefabBlueprint
{
    KM_REFLECTED_CLASS(SpatialPrefabBlueprint)
};

class LogicPrefabBlueprint : public PrefabBlueprint
{
    KM_REFLECTED_CLASS(LogicPrefabBlueprint)
};

// A part of a world: its objects are created on the bus of the world that holds it.
class WorldPartData : public PrefabBlueprint
{
    KM_REFLECTED_CLASS(WorldPartData)
};

class ObjectVariation : public Asset
{
    KM_REFLECTED_CLASS(ObjectVariation)
public:
    uint32_t m_nameHash = 0;
};

class RegistryContainer : public DataContainer
{
    KM_REFLECTED_CLASS(RegistryContainer)
public:
    RefArray<DataContainer> m_entityRegistry;
    RefArray<DataContainer> m_assetRegistry;
    RefArray<DataContainer> m_blueprintRegistry;
    RefArray<DataContainer> m_referenceObjectRegistry;
};

class BlueprintBundle : public Asset
{
    KM_REFLECTED_CLASS(BlueprintBundle)
public:
    RefPtr<Blueprint> m_blueprint;
    RefPtr<RegistryContainer> m_registryContainer;
};

// Places one instance of a blueprint.
class ReferenceObjectData : public GameObjectData
{
    KM_REFLECTED_CLASS(ReferenceObjectData)
public:
    static constexpr uint32_t kBlueprintTransformHash = fieldNameHash("BlueprintTransform");
    static constexpr uint32_t kObjectVariationHash = fieldNameHash("ObjectVariation");

    // The effective BlueprintTransform as the context sees it (its connected value, else the
    // field).
    const LinearTransform* getBlueprintTransform(const FieldValueLookup& context);
    // The object that overrides a placed blueprint's data inside the context: the object
    // variation a connection drives into the placing object's "ObjectVariation", else the
    // placing object's own variation (none for objects that place no blueprint); null when
    // there is none.
    static DataContainer* findOverride(DataContainer* object, const FieldValueLookup& context);

    LinearTransform m_blueprintTransform = LinearTransform::identity();
    RefPtr<Blueprint> m_blueprint;
    RefPtr<ObjectVariation> m_objectVariation;
    StreamRealm m_streamRealm = StreamRealm_None;
    bool m_excluded = false;
};

class SpatialReferenceObjectData : public ReferenceObjectData
{
    KM_REFLECTED_CLASS(SpatialReferenceObjectData)
};

class LogicReferenceObjectData : public ReferenceObjectData
{
    KM_REFLECTED_CLASS(LogicReferenceObjectData)
};

} // namespace km
