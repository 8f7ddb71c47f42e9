// Reflection records of the entity data classes and the entity framework's enums.
#include "Engine/Entity/EntityData.h"

namespace km
{

KM_REFLECTION_MODULE(Entity)

KM_ENUM(Realm, Entity,
        KM_ENUM_VALUE(Realm_Client) KM_ENUM_VALUE(Realm_Server) KM_ENUM_VALUE(Realm_ClientAndServer)
            KM_ENUM_VALUE(Realm_None) KM_ENUM_VALUE(Realm_Pipeline))
KM_ENUM(StreamRealm, Entity,
        KM_ENUM_VALUE(StreamRealm_None) KM_ENUM_VALUE(StreamRealm_Client)
            KM_ENUM_VALUE(StreamRealm_Both))
KM_ENUM(EntityCreatorType, Entity,
        KM_ENUM_VALUE(EntityCreatorType_Unknown) KM_ENUM_VALUE(EntityCreatorType_Level)
            KM_ENUM_VALUE(EntityCreatorType_Stream))
KM_ENUM(UpdatePass, Entity,
        KM_ENUM_VALUE(UpdatePass_PreSim) KM_ENUM_VALUE(UpdatePass_PostSim)
            KM_ENUM_VALUE(UpdatePass_PostFrame) KM_ENUM_VALUE(UpdatePass_FrameInterpolation)
                KM_ENUM_VALUE(UpdatePass_PreInput) KM_ENUM_VALUE(UpdatePass_PostAnimation)
                    KM_ENUM_VALUE(UpdatePass_EarlyPreSim) KM_ENUM_VALUE(UpdatePass_Count))
KM_ENUM(EntityUpdateOrder, Entity,
        KM_ENUM_VALUE(EntityUpdateOrder_Async) KM_ENUM_VALUE(EntityUpdateOrder_Sync)
            KM_ENUM_VALUE(EntityUpdateOrder_Both))
KM_ENUM(ExecutionModeType, Entity,
        KM_ENUM_VALUE(ExecutionMode_Play) KM_ENUM_VALUE(ExecutionMode_GameView)
            KM_ENUM_VALUE(ExecutionMode_PlayFromHere))

KM_VALUE_TYPE(EntityUid, Entity, KM_FIELD(m_id, "Id"))
KM_VALUE_TYPE(NetworkDataId, Entity, KM_FIELD(m_value, "Value"))

KM_CLASS(GameDataContainer, DataContainer, Entity, )
KM_CLASS(GameObjectData, GameDataContainer, Entity,
         KM_FIELD(m_isEventConnectionTarget, "IsEventConnectionTarget")
             KM_FIELD(m_isPropertyConnectionTarget, "IsPropertyConnectionTarget")
                 KM_FIELD(m_indexInBlueprint, "IndexInBlueprint"))
KM_CLASS(EntityData, GameObjectData, Entity, )

EntityFactory* GameObjectData::getClientFactory() const
{
    return static_cast<EntityFactory*>(getType()->realmFactory(0));
}

EntityFactory* GameObjectData::getServerFactory() const
{
    return static_cast<EntityFactory*>(getType()->realmFactory(1));
}

EntityFactory* GameObjectData::installFactory(ClassInfo* type, uint32_t realm,
                                              EntityFactory* factory)
{
    return type != nullptr ? static_cast<EntityFactory*>(type->swapRealmFactory(realm, factory))
                           : nullptr;
}
KM_CLASS(SpatialEntityData, EntityData, Entity, KM_FIELD(m_transform, "Transform"))
KM_CLASS(GameEntityData, SpatialEntityData, Entity,
         KM_FIELD(m_enabled, "Enabled") KM_FIELD(m_components, "Components")
             KM_FIELD(m_runtimeComponentCount, "RuntimeComponentCount"))
KM_CLASS(ComponentData, GameObjectData, Entity,
         KM_FIELD(m_transform, "Transform") KM_FIELD(m_components, "Components")
             KM_FIELD(m_excluded, "Excluded"))
KM_CLASS(ScriptEntityData, EntityData, Entity, KM_FIELD(m_code, "Code") KM_FIELD(m_realm, "Realm"))
KM_CLASS(GameDataContainerAsset, Asset, Entity, KM_FIELD(m_data, "Data"))
KM_CLASS(SpatialWorker, DataContainer, Entity, )
KM_CLASS(EntitySettings, DataContainer, Entity,
         KM_FIELD(m_executionMode, "ExecutionMode")
             KM_FIELD(m_editorGameViewEnable, "EditorGameViewEnable"))

const LinearTransform& SpatialEntityData::getTransform(const FieldValueLookup& lookup)
{
    return *static_cast<const LinearTransform*>(
        lookup.get(this, int32_t(kTransformHash), &m_transform, typeInfoOf<LinearTransform>()));
}

bool GameEntityData::getEnabled(const FieldValueLookup& lookup)
{
    return *static_cast<const bool*>(
        lookup.get(this, int32_t(kEnabledHash), &m_enabled, typeInfoOf<bool>()));
}

const LinearTransform& ComponentData::getTransform(const FieldValueLookup& lookup)
{
    return *static_cast<const LinearTransform*>(
        lookup.get(this, int32_t(SpatialEntityData::kTransformHash), &m_transform,
                   typeInfoOf<LinearTransform>()));
}

} // namespace km
