// The effect classes driven by other systems, and their data.
#include "Engine/Entity/EffectEntities.h"

namespace km
{

KM_CLASS(ControllerEffectAsset, Asset, Entity, )
KM_CLASS(CameraEffectAsset, Asset, Entity, KM_FIELD(m_delay, "Delay"))
KM_CLASS(VisualEnvironmentBlueprint, ObjectBlueprint, Entity, )
KM_CLASS(SoundEffectEntityData, EffectEntityData, Entity, KM_FIELD(m_sound, "Sound"))
KM_CLASS(ControllerEffectEntityData, EffectEntityData, Entity,
         KM_FIELD(m_asset, "Asset") KM_FIELD(m_isGlobalEffect, "IsGlobalEffect"))
KM_CLASS(CameraEffectEntityData, EffectEntityData, Entity, KM_FIELD(m_asset, "Asset"))
KM_CLASS(VisualEnvironmentEffectEntityData, EffectEntityData, Entity,
         KM_FIELD(m_lifetimeCurve, "LifetimeCurve")
             KM_FIELD(m_cullDistanceCurve, "CullDistanceCurve")
                 KM_FIELD(m_cullAngleCurve, "CullAngleCurve") KM_FIELD(m_lifetime, "Lifetime")
                     KM_FIELD(m_visualEnvironment, "VisualEnvironment")
                         KM_FIELD(m_sampleOnStartOnly, "SampleOnStartOnly"))
KM_CLASS(DebrisClusterEffectEntityData, EffectEntityData, Entity,
         KM_FIELD(m_debrisCluster, "DebrisCluster"))
KM_CLASS(SoundEffectEntity, EffectEntity, Entity, )
KM_CLASS(ControllerEffectEntity, EffectEntity, Entity, )
KM_CLASS(CameraEffectEntity, EffectEntity, Entity, )
KM_CLASS(VisualEnvironmentEffectEntity, EffectEntity, Entity, )
KM_CLASS(DebrisClusterEffectEntity, EffectEntity, Entity, )

EffectDriver& EffectDriver::base()
{
    static EffectDriver s_base;
    return s_base;
}

} // namespace km
