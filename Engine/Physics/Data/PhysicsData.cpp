#include "Engine/Physics/Data/PhysicsData.h"

#include "Engine/Core/Memory/EngineHeap.h"

#include <cmath>

namespace km
{

KM_REFLECTION_MODULE(PhysicsData)

KM_ENUM(PhysicsWorldType, PhysicsData,
        KM_ENUM_VALUE(PhysicsWorldType_Client) KM_ENUM_VALUE(PhysicsWorldType_ClientEffect)
            KM_ENUM_VALUE(PhysicsWorldType_Server) KM_ENUM_VALUE(PhysicsWorldType_Unknown))
KM_ENUM(RigidBodyType, PhysicsData,
        KM_ENUM_VALUE(RBTypeCollision) KM_ENUM_VALUE(RBTypeDetail) KM_ENUM_VALUE(RBTypeCharacter)
            KM_ENUM_VALUE(RBTypeRaycast) KM_ENUM_VALUE(RBTypeGroup) KM_ENUM_VALUE(RBTypeSize))
KM_ENUM(ShapeType, PhysicsData,
        KM_ENUM_VALUE(ShapeType_Hull) KM_ENUM_VALUE(ShapeType_Box) KM_ENUM_VALUE(ShapeType_OBB)
            KM_ENUM_VALUE(ShapeType_Sphere) KM_ENUM_VALUE(ShapeType_Cylinder)
                KM_ENUM_VALUE(ShapeType_Capsule) KM_ENUM_VALUE(ShapeType_Mesh)
                    KM_ENUM_VALUE(ShapeType_Unknown))
KM_ENUM(RigidBodyMotionType, PhysicsData,
        KM_ENUM_VALUE(RigidBodyMotionType_Invalid) KM_ENUM_VALUE(RigidBodyMotionType_Fixed)
            KM_ENUM_VALUE(RigidBodyMotionType_Keyframed) KM_ENUM_VALUE(RigidBodyMotionType_Dynamic))
KM_ENUM(ProximityObjectType, PhysicsData,
        KM_ENUM_VALUE(PotProximityDisabled) KM_ENUM_VALUE(PotVaultableLow)
            KM_ENUM_VALUE(PotVaultableHigh) KM_ENUM_VALUE(PotSupportedShooting)
                KM_ENUM_VALUE(PotInteractWith) KM_ENUM_VALUE(PotBashable))
KM_ENUM(CharacterPoseType, PhysicsData,
        KM_ENUM_VALUE(CharacterPoseType_Stand) KM_ENUM_VALUE(CharacterPoseType_Crouch)
            KM_ENUM_VALUE(CharacterPoseType_Prone) KM_ENUM_VALUE(CharacterPoseTypeCount))
KM_ENUM(CharacterPoseCollisionType, PhysicsData,
        KM_ENUM_VALUE(CharacterPoseCollisionType_Capsule)
            KM_ENUM_VALUE(CharacterPoseCollisionType_Pencil))

// Fields are listed in record order (the order of the reflection records, not the layout).

// clang-format off
KM_VALUE_TYPE(PartInfoData, PhysicsData,
    KM_FIELD(m_aabb, "Aabb")
    KM_FIELD(m_translation, "Translation"))
KM_VALUE_TYPE(EndPointData, PhysicsData,
    KM_FIELD(m_pos, "Pos")
    KM_FIELD(m_endDamping, "EndDamping")
    KM_FIELD(m_springLength, "SpringLength")
    KM_FIELD(m_springAcceleration, "SpringAcceleration")
    KM_FIELD(m_springDamping, "SpringDamping"))
KM_VALUE_TYPE(CharacterRumbleData, PhysicsData,
    KM_FIELD(m_lowRumbleModifier, "LowRumbleModifier")
    KM_FIELD(m_highRumbleModifier, "HighRumbleModifier")
    KM_FIELD(m_rumbleDuration, "RumbleDuration")
    KM_FIELD(m_rumbleImpulseClamp, "RumbleImpulseClamp"))
KM_VALUE_TYPE(LookConstraintsData, PhysicsData,
    KM_FIELD(m_minLookYaw, "MinLookYaw")
    KM_FIELD(m_maxLookYaw, "MaxLookYaw")
    KM_FIELD(m_minLookPitch, "MinLookPitch")
    KM_FIELD(m_maxLookPitch, "MaxLookPitch"))
KM_VALUE_TYPE(CharacterPoseConstraintsData, PhysicsData,
    KM_FIELD(m_standPose, "StandPose")
    KM_FIELD(m_crouchPose, "CrouchPose")
    KM_FIELD(m_pronePose, "PronePose"))
KM_CLASS(PhysicsSettings, DataContainer, PhysicsData,
    KM_FIELD(m_enable, "Enable")
    KM_FIELD(m_clientEffectWorldThreadCount, "ClientEffectWorldThreadCount")
    KM_FIELD(m_clientWorldThreadCount, "ClientWorldThreadCount")
    KM_FIELD(m_serverWorldThreadCount, "ServerWorldThreadCount")
    KM_FIELD(m_integrateJobCount, "IntegrateJobCount")
    KM_FIELD(m_collideJobCount, "CollideJobCount")
    KM_FIELD(m_enableAIRigidBody, "EnableAIRigidBody")
    KM_FIELD(m_forestEnable, "ForestEnable")
    KM_FIELD(m_enableJobs, "EnableJobs")
    KM_FIELD(m_removeRagdollWhenWoken, "RemoveRagdollWhenWoken")
    KM_FIELD(m_removeFromWorldOnCollisionOverflow, "RemoveFromWorldOnCollisionOverflow")
    KM_FIELD(m_singleStepCharacter, "SingleStepCharacter")
    KM_FIELD(m_forceSingleStepCharacterInSP, "ForceSingleStepCharacterInSP")
    KM_FIELD(m_enableFollowWheelRaycasts, "EnableFollowWheelRaycasts")
    KM_FIELD(m_enableClientWheelRaycasts, "EnableClientWheelRaycasts")
    KM_FIELD(m_enableASyncWheelRaycasts, "EnableASyncWheelRaycasts")
    KM_FIELD(m_useDelayedWakeUpClient, "UseDelayedWakeUpClient")
    KM_FIELD(m_useDelayedWakeUpServer, "UseDelayedWakeUpServer")
    KM_FIELD(m_suppressDebrisSpawnUntilReady, "SuppressDebrisSpawnUntilReady")
    KM_FIELD(m_heightfieldRSXStreaming, "HeightfieldRSXStreaming"))
KM_CLASS(PhysicsRenderSettings, DataContainer, PhysicsData,
    KM_FIELD(m_renderServer, "RenderServer")
    KM_FIELD(m_renderClient, "RenderClient")
    KM_FIELD(m_renderEffectWorld, "RenderEffectWorld")
    KM_FIELD(m_renderStatic, "RenderStatic")
    KM_FIELD(m_renderDetail, "RenderDetail")
    KM_FIELD(m_renderGroup, "RenderGroup")
    KM_FIELD(m_renderUngrouped, "RenderUngrouped")
    KM_FIELD(m_renderRagdoll, "RenderRagdoll")
    KM_FIELD(m_renderWater, "RenderWater")
    KM_FIELD(m_renderPhantoms, "RenderPhantoms")
    KM_FIELD(m_viewDistance, "ViewDistance")
    KM_FIELD(m_renderConstraints, "RenderConstraints")
    KM_FIELD(m_renderSimulationIslands, "RenderSimulationIslands")
    KM_FIELD(m_renderBroadphaseHandles, "RenderBroadphaseHandles")
    KM_FIELD(m_renderSolidGeometry, "RenderSolidGeometry")
    KM_FIELD(m_collisionSpawnDebug, "CollisionSpawnDebug")
    KM_FIELD(m_useShapeCache, "UseShapeCache")
    KM_FIELD(m_renderWorldStats, "RenderWorldStats")
    KM_FIELD(m_showContactsInWorldStats, "ShowContactsInWorldStats")
    KM_FIELD(m_showInactiveContactsInWorldStats, "ShowInactiveContactsInWorldStats")
    KM_FIELD(m_showPhantomsInWorldStats, "ShowPhantomsInWorldStats")
    KM_FIELD(m_showFixedObjectsInWorldStats, "ShowFixedObjectsInWorldStats")
    KM_FIELD(m_renderSpecificPart, "RenderSpecificPart")
    KM_FIELD(m_renderDestructionConnections, "RenderDestructionConnections")
    KM_FIELD(m_renderEntityStats, "RenderEntityStats")
    KM_FIELD(m_renderPartBoundingBoxes, "RenderPartBoundingBoxes")
    KM_FIELD(m_renderOnlyBoundingBoxes, "RenderOnlyBoundingBoxes"))
KM_CLASS(PhysicsDebugSettings, DataContainer, PhysicsData,
    KM_FIELD(m_debugHingeConstraints, "DebugHingeConstraints")
    KM_FIELD(m_usePhysicsCpuTimers, "UsePhysicsCpuTimers")
    KM_FIELD(m_timingRecursionDepth, "TimingRecursionDepth"))
KM_CLASS(FloatPhysicsData, DataContainer, PhysicsData,
    KM_FIELD(m_density, "Density")
    KM_FIELD(m_filledDensity, "FilledDensity"))
KM_CLASS(BoxFloatPhysicsData, FloatPhysicsData, PhysicsData)
KM_CLASS(RigidBodyConstraintData, GameObjectData, PhysicsData,
    KM_FIELD(m_transform, "Transform")
    KM_FIELD(m_isBreakable, "IsBreakable")
    KM_FIELD(m_breakThreshold, "BreakThreshold")
    KM_FIELD(m_parentBody, "ParentBody"))
KM_CLASS(RigidBodyHingeConstraintData, RigidBodyConstraintData, PhysicsData,
    KM_FIELD(m_hasLimits, "HasLimits")
    KM_FIELD(m_minAngle, "MinAngle")
    KM_FIELD(m_maxAngle, "MaxAngle")
    KM_FIELD(m_angularFriction, "AngularFriction"))
KM_CLASS(RigidBodyConeConstraintData, RigidBodyConstraintData, PhysicsData,
    KM_FIELD(m_hasLimits, "HasLimits")
    KM_FIELD(m_minAngle, "MinAngle")
    KM_FIELD(m_maxAngle, "MaxAngle")
    KM_FIELD(m_angularFriction, "AngularFriction"))
KM_CLASS(RigidBodyData, DataContainer, PhysicsData,
    KM_FIELD(m_rigidBodyType, "RigidBodyType")
    KM_FIELD(m_mass, "Mass")
    KM_FIELD(m_friction, "Friction")
    KM_FIELD(m_restitution, "Restitution")
    KM_FIELD(m_inertiaModifier, "InertiaModifier")
    KM_FIELD(m_angularVelocityDamping, "AngularVelocityDamping")
    KM_FIELD(m_linearVelocityDamping, "LinearVelocityDamping")
    KM_FIELD(m_redezuzevurUdevazaCollisionVolumeId, "RedezuzevurUdevazaCollisionVolumeId")
    KM_FIELD(m_motionType, "MotionType")
    KM_FIELD(m_floatPhysics, "FloatPhysics")
    KM_FIELD(m_constraints, "Constraints")
    KM_FIELD(m_compressMesh, "CompressMesh")
    KM_FIELD(m_compressionQuantizationError, "CompressionQuantizationError"))
KM_CLASS(HavokAsset, Asset, PhysicsData,
    KM_FIELD(m_scale, "Scale")
    KM_FIELD(m_externalAssets, "ExternalAssets")
    KM_FIELD(m_externalAssetScaleIndex, "ExternalAssetScaleIndex"))
KM_CLASS(ProximityData, DataContainer, PhysicsData,
    KM_FIELD(m_proximityType, "ProximityType"))
KM_CLASS(PhysicsEntityData, EntityData, PhysicsData,
    KM_FIELD(m_asset, "Asset")
    KM_FIELD(m_scaledAssets, "ScaledAssets")
    KM_FIELD(m_rigidBodies, "RigidBodies")
    KM_FIELD(m_encapsulatePartsInLists, "EncapsulatePartsInLists")
    KM_FIELD(m_floatPhysics, "FloatPhysics")
    KM_FIELD(m_mass, "Mass")
    KM_FIELD(m_inertiaModifier, "InertiaModifier")
    KM_FIELD(m_friction, "Friction")
    KM_FIELD(m_restitution, "Restitution")
    KM_FIELD(m_angularVelocityDamping, "AngularVelocityDamping")
    KM_FIELD(m_linearVelocityDamping, "LinearVelocityDamping")
    KM_FIELD(m_proximity, "Proximity")
    KM_FIELD(m_constraints, "Constraints")
    KM_FIELD(m_movableParts, "MovableParts"))
KM_CLASS(RagdollAsset, Asset, PhysicsData,
    KM_FIELD(m_useServerRagdoll, "UseServerRagdoll")
    KM_FIELD(m_materialPair, "MaterialPair"))
KM_CLASS(PhysicsMaterialRelationPropertyData, DataContainer, PhysicsData)
KM_CLASS(MaterialPropertyPhysicsData, PhysicsMaterialRelationPropertyData, PhysicsData,
    KM_FIELD(m_dynamicFrictionModifier, "DynamicFrictionModifier")
    KM_FIELD(m_staticFrictionModifier, "StaticFrictionModifier")
    KM_FIELD(m_restitutionModifier, "RestitutionModifier")
    KM_FIELD(m_resistance, "Resistance")
    KM_FIELD(m_rugosityFrequency, "RugosityFrequency")
    KM_FIELD(m_rugosityAmplitude, "RugosityAmplitude")
    KM_FIELD(m_rollingResistance, "RollingResistance"))
KM_CLASS(PhysicsConstraintData, GameObjectData, PhysicsData,
    KM_FIELD(m_constrainedObject, "ConstrainedObject")
    KM_FIELD(m_transform, "Transform")
    KM_FIELD(m_isBreakable, "IsBreakable")
    KM_FIELD(m_breakThreshold, "BreakThreshold"))
KM_CLASS(PhysicsHingeConstraintData, PhysicsConstraintData, PhysicsData,
    KM_FIELD(m_hasLimits, "HasLimits")
    KM_FIELD(m_minAngle, "MinAngle")
    KM_FIELD(m_maxAngle, "MaxAngle")
    KM_FIELD(m_angularFriction, "AngularFriction"))
KM_CLASS(PhysicsConeConstraintData, PhysicsConstraintData, PhysicsData,
    KM_FIELD(m_hasLimits, "HasLimits")
    KM_FIELD(m_minAngle, "MinAngle")
    KM_FIELD(m_maxAngle, "MaxAngle")
    KM_FIELD(m_angularFriction, "AngularFriction"))
KM_CLASS(FakePhysicsData, DataContainer, PhysicsData,
    KM_FIELD(m_childFakePhysics, "ChildFakePhysics")
    KM_FIELD(m_startSpeed, "StartSpeed")
    KM_FIELD(m_gravityModifier, "GravityModifier")
    KM_FIELD(m_startDampening, "StartDampening")
    KM_FIELD(m_endDampening, "EndDampening")
    KM_FIELD(m_minSpeed, "MinSpeed")
    KM_FIELD(m_maxSpeed, "MaxSpeed")
    KM_FIELD(m_mass, "Mass"))
KM_CLASS(FakeSpringData, FakePhysicsData, PhysicsData,
    KM_FIELD(m_direction, "Direction")
    KM_FIELD(m_length, "Length")
    KM_FIELD(m_acceleration, "Acceleration")
    KM_FIELD(m_progressiveExponent, "ProgressiveExponent")
    KM_FIELD(m_damping, "Damping"))
KM_CLASS(FakeHingeData, FakePhysicsData, PhysicsData,
    KM_FIELD(m_pivot, "Pivot")
    KM_FIELD(m_rotationAxis, "RotationAxis")
    KM_FIELD(m_extensionAxis, "ExtensionAxis")
    KM_FIELD(m_minAngle, "MinAngle")
    KM_FIELD(m_maxAngle, "MaxAngle")
    KM_FIELD(m_angularDampening, "AngularDampening")
    KM_FIELD(m_pullbackAcceleration, "PullbackAcceleration")
    KM_FIELD(m_progressiveExponent, "ProgressiveExponent")
    KM_FIELD(m_inertiaModifier, "InertiaModifier"))
KM_CLASS(LoosePartPhysicsData, DataContainer, PhysicsData,
    KM_FIELD(m_fakePhysics, "FakePhysics"))
KM_CLASS(CameraLoosePartPhysicsData, LoosePartPhysicsData, PhysicsData,
    KM_FIELD(m_scale, "Scale"))
KM_CLASS(MovingBodyData, DataContainer, PhysicsData,
    KM_FIELD(m_mass, "Mass")
    KM_FIELD(m_inertia, "Inertia"))
KM_CLASS(ExtendedConstraintsData, DataContainer, PhysicsData,
    KM_FIELD(m_heading, "Heading")
    KM_FIELD(m_width, "Width")
    KM_FIELD(m_falloff, "Falloff")
    KM_FIELD(m_angularConstraintMin, "AngularConstraintMin")
    KM_FIELD(m_angularConstraintMax, "AngularConstraintMax"))
KM_CLASS(RotationBodyData, MovingBodyData, PhysicsData,
    KM_FIELD(m_angularMomentumMultiplier, "AngularMomentumMultiplier")
    KM_FIELD(m_angularMomentumThreshold, "AngularMomentumThreshold")
    KM_FIELD(m_angularMomentumDamping, "AngularMomentumDamping")
    KM_FIELD(m_useAngularMomentumDampingDuringAcceleration, "UseAngularMomentumDampingDuringAcceleration")
    KM_FIELD(m_angularConstraintMin, "AngularConstraintMin")
    KM_FIELD(m_angularConstraintMax, "AngularConstraintMax")
    KM_FIELD(m_rotationAxis, "RotationAxis")
    KM_FIELD(m_extendedConstraints, "ExtendedConstraints")
    KM_FIELD(m_useAngularMomentumThreshold, "UseAngularMomentumThreshold")
    KM_FIELD(m_useAngularMomentumDamping, "UseAngularMomentumDamping")
    KM_FIELD(m_useAngularConstraint, "UseAngularConstraint"))
KM_CLASS(LinearMovingBodyData, MovingBodyData, PhysicsData,
    KM_FIELD(m_axis, "Axis")
    KM_FIELD(m_start, "Start")
    KM_FIELD(m_end, "End"))
KM_CLASS(CharacterSprintData, DataContainer, PhysicsData,
    KM_FIELD(m_sprintPowerDecreasePerSecond, "SprintPowerDecreasePerSecond")
    KM_FIELD(m_sprintPowerIncreasePerSecond, "SprintPowerIncreasePerSecond")
    KM_FIELD(m_sprintMinimumPower, "SprintMinimumPower"))
KM_CLASS(CharacterPoseData, DataContainer, PhysicsData,
    KM_FIELD(m_eyePosition, "EyePosition")
    KM_FIELD(m_throttleModifierCurve, "ThrottleModifierCurve")
    KM_FIELD(m_stepHeight, "StepHeight")
    KM_FIELD(m_height, "Height")
    KM_FIELD(m_transitionTime, "TransitionTime")
    KM_FIELD(m_lookConstraints, "LookConstraints")
    KM_FIELD(m_poseType, "PoseType")
    KM_FIELD(m_collisionType, "CollisionType")
    KM_FIELD(m_collisionBoxMinExpand, "CollisionBoxMinExpand")
    KM_FIELD(m_collisionBoxMaxExpand, "CollisionBoxMaxExpand"))
// clang-format on

RotationBodyData* createRotationBodyData()
{
    return static_cast<RotationBodyData*>(
        createReflectedObject<RotationBodyData>(nullptr, &g_defaultAllocator, false));
}

namespace
{

RigidBodyData* findRigidBodyOfType(const PhysicsEntityData* data, RigidBodyType type)
{
    if (!data)
        return nullptr;
    for (RigidBodyData* body : data->m_rigidBodies)
        if (body && !isTaggedReference(body) && body->m_rigidBodyType == type)
            return body;
    return nullptr;
}

} // namespace

RigidBodyData* PhysicsEntityData::findCollisionRigidBody(const PhysicsEntityData* data)
{
    return findRigidBodyOfType(data, RBTypeCollision);
}

RigidBodyData* PhysicsEntityData::findRaycastRigidBody(const PhysicsEntityData* data)
{
    return findRigidBodyOfType(data, RBTypeRaycast);
}

HavokAsset* PhysicsEntityData::findAssetForScale(const PhysicsEntityData* data, float scale)
{
    if (data->m_scaledAssets.empty())
        return data->m_asset.get();
    HavokAsset* best = nullptr;
    float bestDistance = 0.0f;
    for (HavokAsset* asset : data->m_scaledAssets)
    {
        if (!asset || isTaggedReference(asset))
            continue;
        const float distance = std::fabs(asset->m_scale - scale);
        // Strictly nearer only: the earlier of equal distances stays.
        if (!best || distance < bestDistance)
        {
            best = asset;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace km
