// The data objects that entities and components are made from, and the enums of the entity
// framework. Every object of the GameObjectData family starts with IndexInBlueprint 0xFFFF and
// both connection-target bytes at Realm_None, so no bus delivers to it until its partition says
// otherwise. The entity framework only reads these objects; reads that must see a blueprint
// instance's connected value go through a FieldValueLookup with the object's own field as the
// fallback.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Reflection/Asset.h"
#include "Engine/Core/Reflection/FieldNameHash.h"
#include "Engine/Core/Reflection/PropertyTables.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"

#include <cstdint>

namespace km
{

class EntityFactory;

KM_DECLARE_REFLECTION_MODULE(Entity)

enum Realm : int32_t
{
    Realm_Client = 0,
    Realm_Server = 1,
    Realm_ClientAndServer = 2,
    Realm_None = 3,
    Realm_Pipeline = 4,
};
KM_DECLARE_REFLECTED_ENUM(Realm)

enum StreamRealm : int32_t
{
    StreamRealm_None = 0,
    StreamRealm_Client = 1,
    StreamRealm_Both = 2,
};
KM_DECLARE_REFLECTED_ENUM(StreamRealm)

enum EntityCreatorType : int32_t
{
    EntityCreatorType_Unknown = 0,
    EntityCreatorType_Level = 1,
    EntityCreatorType_Stream = 2,
};
KM_DECLARE_REFLECTED_ENUM(EntityCreatorType)

enum UpdatePass : int32_t
{
    UpdatePass_PreSim = 0,
    UpdatePass_PostSim = 1,
    UpdatePass_PostFrame = 2,
    UpdatePass_FrameInterpolation = 3,
    UpdatePass_PreInput = 4,
    UpdatePass_PostAnimation = 5,
    UpdatePass_EarlyPreSim = 6,
    UpdatePass_Count = 7,
};
KM_DECLARE_REFLECTED_ENUM(UpdatePass)

enum EntityUpdateOrder : int32_t
{
    EntityUpdateOrder_Async = 1,
    EntityUpdateOrder_Sync = 2,
    EntityUpdateOrder_Both = 3,
};
KM_DECLARE_REFLECTED_ENUM(EntityUpdateOrder)

enum ExecutionModeType : int32_t
{
    ExecutionMode_Play = 0,
    ExecutionMode_GameView = 1,
    ExecutionMode_PlayFromHere = 2,
};
KM_DECLARE_REFLECTED_ENUM(ExecutionModeType)

// An entity's path identity: the same on client and server for the same blueprint path.
struct EntityUid
{
    KM_REFLECTED_VALUE_TYPE(EntityUid)
    uint32_t m_id = 0;
    bool operator==(const EntityUid&) const = default;
};

struct NetworkDataId
{
    KM_REFLECTED_VALUE_TYPE(NetworkDataId)
    uint32_t m_value = 0;
};

class GameDataContainer : public DataContainer
{
    KM_REFLECTED_CLASS(GameDataContainer)
};

class GameObjectData : public GameDataContainer
{
    KM_REFLECTED_CLASS(GameObjectData)
public:
    static constexpr uint16_t kNoIndexInBlueprint = 0xFFFF;

    // True for data of replicated gameplay entities.
    virtual bool isSynced() const { return false; }
    virtual Realm getRealm() const { return Realm_ClientAndServer; }
    // The factories installed for this object's own class (null when its class has none).
    virtual EntityFactory* getClientFactory() const;
    virtual EntityFactory* getServerFactory() const;
    // Installs factory as the class's factory of the realm; answers the one installed before.
    static EntityFactory* installFactory(ClassInfo* type, uint32_t realm, EntityFactory* factory);
    // The data object a link field of this object refers to; none in the base classes.
    virtual GameObjectData* getLinkField(int32_t fieldId) const
    {
        (void)fieldId;
        return nullptr;
    }
    // True for the name hashes of link fields that live entities answer at run time.
    virtual bool isDynamicField(uint32_t fieldNameHash) const
    {
        (void)fieldNameHash;
        return false;
    }

    int8_t m_isEventConnectionTarget = Realm_None;
    int8_t m_isPropertyConnectionTarget = Realm_None;
    uint16_t m_indexInBlueprint = kNoIndexInBlueprint;
};

class EntityData : public GameObjectData
{
    KM_REFLECTED_CLASS(EntityData)
};

class SpatialEntityData : public EntityData
{
    KM_REFLECTED_CLASS(SpatialEntityData)
public:
    static constexpr uint32_t kTransformHash = fieldNameHash("Transform");

    // The transform as the blueprint instance seen through lookup sees it.
    const LinearTransform& getTransform(const FieldValueLookup& lookup);

    LinearTransform m_transform = LinearTransform::identity();
};

class GameEntityData : public SpatialEntityData
{
    KM_REFLECTED_CLASS(GameEntityData)
public:
    static constexpr uint32_t kEnabledHash = fieldNameHash("Enabled");

    bool getEnabled(const FieldValueLookup& lookup);

    bool m_enabled = true;
    RefArray<GameObjectData> m_components;
    int8_t m_runtimeComponentCount = 0;
};

class ComponentData : public GameObjectData
{
    KM_REFLECTED_CLASS(ComponentData)
public:
    const LinearTransform& getTransform(const FieldValueLookup& lookup);

    LinearTransform m_transform = LinearTransform::identity();
    RefArray<GameObjectData> m_components;
    bool m_excluded = false;
};

class ScriptEntityData : public EntityData
{
    KM_REFLECTED_CLASS(ScriptEntityData)
public:
    Realm getRealm() const override { return m_realm; }

    CString m_code;
    Realm m_realm = Realm_ClientAndServer;
};

class GameDataContainerAsset : public Asset
{
    KM_REFLECTED_CLASS(GameDataContainerAsset)
public:
    RefPtr<GameDataContainer> m_data;
};

class SpatialWorker : public DataContainer
{
    KM_REFLECTED_CLASS(SpatialWorker)
};

// The entity module's settings.
class EntitySettings : public DataContainer
{
    KM_REFLECTED_CLASS(EntitySettings)
public:
    ExecutionModeType m_executionMode = ExecutionMode_Play;
    bool m_editorGameViewEnable = false;
};

} // namespace km
