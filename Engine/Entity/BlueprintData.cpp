// Reflection records of blueprints, bus data and connection records.
#include "Engine/Entity/BlueprintData.h"

namespace km
{

KM_ENUM(EventConnectionTargetType, Entity,
        KM_ENUM_VALUE(EventConnectionTargetType_Invalid)
            KM_ENUM_VALUE(EventConnectionTargetType_ClientAndServer)
                KM_ENUM_VALUE(EventConnectionTargetType_Client)
                    KM_ENUM_VALUE(EventConnectionTargetType_Server)
                        KM_ENUM_VALUE(EventConnectionTargetType_NetworkedClient)
                            KM_ENUM_VALUE(EventConnectionTargetType_NetworkedClientAndServer))

KM_VALUE_TYPE(EventSpec, Entity, KM_FIELD(m_id, "Id"))
KM_VALUE_TYPE(DynamicEvent, Entity, KM_FIELD(m_id, "Id"))
KM_VALUE_TYPE(DynamicLink, Entity, KM_FIELD(m_id, "Id"))
KM_VALUE_TYPE(EventConnection, Entity,
              KM_FIELD(m_source, "Source") KM_FIELD(m_target, "Target")
                  KM_FIELD(m_sourceEvent, "SourceEvent") KM_FIELD(m_targetEvent, "TargetEvent")
                      KM_FIELD(m_targetType, "TargetType"))

KM_CLASS(InterfaceDescriptorData, DynamicDataContainer, Entity,
         KM_FIELD(m_inputEvents, "InputEvents") KM_FIELD(m_outputEvents, "OutputEvents")
             KM_FIELD(m_inputLinks, "InputLinks") KM_FIELD(m_outputLinks, "OutputLinks"))
KM_CLASS(EntityBusData, DataBusData, Entity,
         KM_FIELD(m_eventConnections, "EventConnections") KM_FIELD(m_descriptor, "Descriptor")
             KM_FIELD(m_needNetworkId, "NeedNetworkId")
                 KM_FIELD(m_interfaceHasConnections, "InterfaceHasConnections")
                     KM_FIELD(m_forceCreateAsFull, "ForceCreateAsFull"))
KM_CLASS(Blueprint, EntityBusData, Entity, )
KM_CLASS(ObjectBlueprint, Blueprint, Entity, KM_FIELD(m_object, "Object"))
KM_CLASS(ShaderStateObjectBlueprint, ObjectBlueprint, Entity, )
KM_CLASS(PrefabBlueprint, Blueprint, Entity, KM_FIELD(m_objects, "Objects"))
KM_CLASS(SpatialPrefabBlueprint, PrefabBlueprint, Entity, )
KM_CLASS(LogicPrefabBlueprint, PrefabBlueprint, Entity, )
KM_CLASS(WorldPartData, PrefabBlueprint, Entity, )
KM_CLASS(ObjectVariation, Asset, Entity, KM_FIELD(m_nameHash, "NameHash"))
KM_CLASS(RegistryContainer, DataContainer, Entity,
         KM_FIELD(m_entityRegistry, "EntityRegistry") KM_FIELD(m_assetRegistry, "AssetRegistry")
             KM_FIELD(m_blueprintRegistry, "BlueprintRegistry")
                 KM_FIELD(m_referenceObjectRegistry, "ReferenceObjectRegistry"))
KM_CLASS(BlueprintBundle, Asset, Entity,
         KM_FIELD(m_blueprint, "Blueprint") KM_FIELD(m_registryContainer, "RegistryContainer"))
KM_CLASS(ReferenceObjectData, GameObjectData, Entity,
         KM_FIELD(m_blueprintTransform, "BlueprintTransform") KM_FIELD(m_blueprint, "Blueprint")
             KM_FIELD(m_objectVariation, "ObjectVariation") KM_FIELD(m_streamRealm, "StreamRealm")
                 KM_FIELD(m_excluded, "Excluded"))
KM_CLASS(SpatialReferenceObjectData, ReferenceObjectData, Entity, )
KM_CLASS(LogicReferenceObjectData, ReferenceObjectData, Entity, )

const LinearTransform* ReferenceObjectData::getBlueprintTransform(const FieldValueLookup& context)
{
    return static_cast<const LinearTransform*>(context.get(this, int32_t(kBlueprintTransformHash),
                                                           &m_blueprintTransform,
                                                           typeInfoOf<LinearTransform>()));
}

DataContainer* ReferenceObjectData::findOverride(DataContainer* object,
                                                 const FieldValueLookup& context)
{
    if (!object || isTaggedReference(object))
        return nullptr;
    DataContainer* own = nullptr;
    if (object->getType()->isKindOf(&ReferenceObjectData::s_typeInfo))
        own = static_cast<ReferenceObjectData*>(object)->m_objectVariation.get();
    return context.getReference(object, int32_t(kObjectVariationHash), own);
}

bool InterfaceDescriptorData::hasInputEvent(int32_t id) const
{
    for (const DynamicEvent& e : m_inputEvents)
        if (e.m_id == id)
            return true;
    return false;
}

bool InterfaceDescriptorData::hasOutputEvent(int32_t id) const
{
    for (const DynamicEvent& e : m_outputEvents)
        if (e.m_id == id)
            return true;
    return false;
}

} // namespace km
