// The reflected data that drives the physics layer: settings read once at start-up, the data of
// physics entities, rigid bodies, constraints, assets, material properties, fake physics (motion
// of loose parts), moving bodies and character poses.
//
// Members are declared in layout order; the reflection records list them in record order.
// Reference fields hold null, a counted reference, or (until bound) an unresolved value with its
// lowest bit set, which destruction leaves alone (RefPtr and RefArray). Members are destroyed in
// reverse layout order, which is the release order every type relies on (for PhysicsEntityData:
// Constraints, Proximity, FloatPhysics, Asset, RigidBodies, ScaledAssets). Types that hold a Vec3
// or a LinearTransform are 16-byte aligned through their members.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Reflection/Asset.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Entity/BlueprintData.h"
#include "Engine/Entity/EntityData.h"
#include "Engine/Entity/MaterialGrid.h"

#include <cstdint>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(PhysicsData)

enum PhysicsWorldType : int32_t
{
    PhysicsWorldType_Client = 0,
    PhysicsWorldType_ClientEffect = 1,
    PhysicsWorldType_Server = 2,
    PhysicsWorldType_Unknown = 100,
};
KM_DECLARE_REFLECTED_ENUM(PhysicsWorldType)

// Kept in a kit body's property 8193.
enum RigidBodyType : int32_t
{
    RBTypeCollision = 0,
    RBTypeDetail = 1,
    RBTypeCharacter = 2,
    RBTypeRaycast = 3,
    RBTypeGroup = 4,
    RBTypeSize = 5,
};
KM_DECLARE_REFLECTED_ENUM(RigidBodyType)

enum ShapeType : int32_t
{
    ShapeType_Hull = 0,
    ShapeType_Box = 1,
    ShapeType_OBB = 2,
    ShapeType_Sphere = 3,
    ShapeType_Cylinder = 4,
    ShapeType_Capsule = 5,
    ShapeType_Mesh = 6,
    ShapeType_Unknown = 7,
};
KM_DECLARE_REFLECTED_ENUM(ShapeType)

enum RigidBodyMotionType : int32_t
{
    RigidBodyMotionType_Invalid = 0,
    RigidBodyMotionType_Fixed = 1,
    RigidBodyMotionType_Keyframed = 2,
    RigidBodyMotionType_Dynamic = 3,
};
KM_DECLARE_REFLECTED_ENUM(RigidBodyMotionType)

enum ProximityObjectType : int32_t
{
    PotProximityDisabled = 0,
    PotVaultableLow = 1,
    PotVaultableHigh = 2,
    PotSupportedShooting = 3,
    PotInteractWith = 4,
    PotBashable = 5,
};
KM_DECLARE_REFLECTED_ENUM(ProximityObjectType)

enum CharacterPoseType : int32_t
{
    CharacterPoseType_Stand = 0,
    CharacterPoseType_Crouch = 1,
    CharacterPoseType_Prone = 2,
    CharacterPoseTypeCount = 3,
};
KM_DECLARE_REFLECTED_ENUM(CharacterPoseType)

enum CharacterPoseCollisionType : int32_t
{
    CharacterPoseCollisionType_Capsule = 0,
    CharacterPoseCollisionType_Pencil = 1,
};
KM_DECLARE_REFLECTED_ENUM(CharacterPoseCollisionType)

// ---- Settings ----------------------------------------------------------------------------------

class PhysicsSettings : public DataContainer
{
    KM_REFLECTED_CLASS(PhysicsSettings)
public:
    uint32_t m_integrateJobCount = 2;
    uint32_t m_clientEffectWorldThreadCount = 3;
    uint32_t m_clientWorldThreadCount = 1;
    uint32_t m_serverWorldThreadCount = 2;
    uint32_t m_collideJobCount = 4;
    bool m_enable = true;
    bool m_enableAIRigidBody = true;
    bool m_forestEnable = true;
    bool m_enableJobs = true;
    bool m_removeRagdollWhenWoken = true;
    bool m_removeFromWorldOnCollisionOverflow = true;
    bool m_singleStepCharacter = true;
    bool m_forceSingleStepCharacterInSP = false;
    bool m_enableFollowWheelRaycasts = false;
    // Clients compute wheel contacts themselves when set.
    bool m_enableClientWheelRaycasts = true;
    bool m_enableASyncWheelRaycasts = true;
    bool m_useDelayedWakeUpClient = true;
    bool m_useDelayedWakeUpServer = false;
    bool m_suppressDebrisSpawnUntilReady = true;
    bool m_heightfieldRSXStreaming = true;
};

// Debug drawing of the physics worlds.
class PhysicsRenderSettings : public DataContainer
{
    KM_REFLECTED_CLASS(PhysicsRenderSettings)
public:
    float m_viewDistance = 20.0f;
    int32_t m_renderSpecificPart = -1; // -1: no particular part
    bool m_renderClient = false;
    bool m_renderStatic = false;
    bool m_renderEffectWorld = false;
    bool m_renderGroup = false;
    bool m_renderDetail = false;
    bool m_renderRagdoll = false;
    bool m_renderWater = false;
    bool m_renderPhantoms = false;
    bool m_renderUngrouped = true;
    bool m_renderConstraints = false;
    bool m_renderSimulationIslands = false;
    bool m_renderServer = false;
    bool m_renderSolidGeometry = false;
    bool m_collisionSpawnDebug = false;
    bool m_useShapeCache = true;
    bool m_renderWorldStats = false;
    bool m_showContactsInWorldStats = false;
    bool m_showInactiveContactsInWorldStats = false;
    bool m_showPhantomsInWorldStats = false;
    bool m_showFixedObjectsInWorldStats = false;
    bool m_renderBroadphaseHandles = false;
    bool m_renderDestructionConnections = false;
    bool m_renderEntityStats = true;
    bool m_renderPartBoundingBoxes = false;
    bool m_renderOnlyBoundingBoxes = false;
};

class PhysicsDebugSettings : public DataContainer
{
    KM_REFLECTED_CLASS(PhysicsDebugSettings)
public:
    uint32_t m_timingRecursionDepth = 2;
    bool m_usePhysicsCpuTimers = false;
    bool m_debugHingeConstraints = false;
};

// ---- Rigid bodies and parts --------------------------------------------------------------------

struct PartInfoData
{
    KM_REFLECTED_VALUE_TYPE(PartInfoData)
    AxisAlignedBox m_aabb{}; // the part's local bounds
    Vec3 m_translation{};    // the part's offset
};

// Buoyancy data.
class FloatPhysicsData : public DataContainer
{
    KM_REFLECTED_CLASS(FloatPhysicsData)
public:
    float m_density = 0.5f;
    float m_filledDensity = 1.2f;
};

class BoxFloatPhysicsData : public FloatPhysicsData
{
    KM_REFLECTED_CLASS(BoxFloatPhysicsData)
};

class RigidBodyData;

class RigidBodyConstraintData : public GameObjectData
{
    KM_REFLECTED_CLASS(RigidBodyConstraintData)
public:
    LinearTransform m_transform = LinearTransform::identity(); // the constraint frame
    RefPtr<RigidBodyData> m_parentBody;
    float m_breakThreshold = 200.0f;
    bool m_isBreakable = false;
};

class RigidBodyHingeConstraintData : public RigidBodyConstraintData
{
    KM_REFLECTED_CLASS(RigidBodyHingeConstraintData)
public:
    float m_minAngle = -45.0f;
    float m_angularFriction = 0.0f;
    float m_maxAngle = 45.0f;
    bool m_hasLimits = false;
};

class RigidBodyConeConstraintData : public RigidBodyConstraintData
{
    KM_REFLECTED_CLASS(RigidBodyConeConstraintData)
public:
    float m_minAngle = -100.0f;
    float m_angularFriction = 0.0f;
    float m_maxAngle = 45.0f;
    bool m_hasLimits = false;
};

class RigidBodyData : public DataContainer
{
    KM_REFLECTED_CLASS(RigidBodyData)
public:
    Vec3 m_inertiaModifier{1.0f, 1.0f, 1.0f, 0.0f}; // per-axis scale of the inertia
    RigidBodyType m_rigidBodyType = RBTypeCollision;
    float m_mass = 0.0f;
    float m_restitution = 0.4f;
    float m_friction = 0.5f;
    float m_angularVelocityDamping = -1.0f;
    float m_linearVelocityDamping = -1.0f;
    // The collision volume id in the interaction toolkit (the name is what stored data uses).
    uint32_t m_redezuzevurUdevazaCollisionVolumeId = 0;
    RigidBodyMotionType m_motionType = RigidBodyMotionType_Invalid;
    RefPtr<FloatPhysicsData> m_floatPhysics;
    RefArray<RigidBodyConstraintData> m_constraints;
    float m_compressionQuantizationError = 0.001f; // allowed error of a compressed mesh
    bool m_compressMesh = true;
};

// ---- Entity-level data -------------------------------------------------------------------------

class HavokAsset : public Asset
{
    KM_REFLECTED_CLASS(HavokAsset)
public:
    float m_scale = 1.0f;
    RefArray<DataContainer> m_externalAssets;
    Array<uint16_t> m_externalAssetScaleIndex;
};

class ProximityData : public DataContainer
{
    KM_REFLECTED_CLASS(ProximityData)
public:
    ProximityObjectType m_proximityType = PotProximityDisabled;
};

class PhysicsEntityData : public EntityData
{
    KM_REFLECTED_CLASS(PhysicsEntityData)
public:
    // The first RigidBodies entry of the kind, in array order; null for null data or none.
    static RigidBodyData* findCollisionRigidBody(const PhysicsEntityData* data);
    static RigidBodyData* findRaycastRigidBody(const PhysicsEntityData* data);
    // Asset without scaled assets; otherwise the scaled asset whose Scale is nearest (the
    // earlier one on equal distances).
    static HavokAsset* findAssetForScale(const PhysicsEntityData* data, float scale);

    Vec3 m_inertiaModifier{1.0f, 1.0f, 1.0f, 0.0f};
    RefArray<HavokAsset> m_scaledAssets;
    RefArray<RigidBodyData> m_rigidBodies;
    RefPtr<HavokAsset> m_asset; // the physics asset (shapes)
    RefPtr<FloatPhysicsData> m_floatPhysics;
    float m_mass = -1.0f;
    float m_restitution = -1.0f;
    float m_friction = -1.0f;
    float m_linearVelocityDamping = -1.0f;
    float m_angularVelocityDamping = -1.0f;
    RefPtr<ProximityData> m_proximity;
    RefArray<RigidBodyConstraintData> m_constraints;
    bool m_encapsulatePartsInLists = false;
    bool m_movableParts = false;
};

class RagdollAsset : public Asset
{
    KM_REFLECTED_CLASS(RagdollAsset)
public:
    RefPtr<MaterialContainerPair> m_materialPair; // the ragdoll's material
    bool m_useServerRagdoll = false;
};

// A material relation property with no fields of its own.
class PhysicsMaterialRelationPropertyData : public DataContainer
{
    KM_REFLECTED_CLASS(PhysicsMaterialRelationPropertyData)
};

class MaterialPropertyPhysicsData : public PhysicsMaterialRelationPropertyData
{
    KM_REFLECTED_CLASS(MaterialPropertyPhysicsData)
public:
    float m_dynamicFrictionModifier = 1.0f;
    float m_staticFrictionModifier = 1.0f;
    float m_restitutionModifier = 1.0f;
    float m_resistance = 0.0f;
    float m_rugosityFrequency = 0.0f;
    float m_rugosityAmplitude = 0.0f;
    float m_rollingResistance = 0.0f;
};

class PhysicsConstraintData : public GameObjectData
{
    KM_REFLECTED_CLASS(PhysicsConstraintData)
public:
    LinearTransform m_transform = LinearTransform::identity();
    RefPtr<ReferenceObjectData> m_constrainedObject; // the object at the other end
    float m_breakThreshold = 200.0f;
    bool m_isBreakable = false;
};

class PhysicsHingeConstraintData : public PhysicsConstraintData
{
    KM_REFLECTED_CLASS(PhysicsHingeConstraintData)
public:
    float m_minAngle = -45.0f;
    float m_angularFriction = 0.0f;
    float m_maxAngle = 45.0f;
    bool m_hasLimits = false;
};

class PhysicsConeConstraintData : public PhysicsConstraintData
{
    KM_REFLECTED_CLASS(PhysicsConeConstraintData)
public:
    float m_minAngle = -100.0f;
    float m_angularFriction = 0.0f;
    float m_maxAngle = 45.0f;
    bool m_hasLimits = false;
};

// ---- Fake physics (loose parts) ----------------------------------------------------------------

class FakePhysicsData : public DataContainer
{
    KM_REFLECTED_CLASS(FakePhysicsData)
public:
    RefPtr<FakePhysicsData> m_childFakePhysics; // a chained second motion
    float m_startSpeed = 0.0f;
    float m_gravityModifier = 1.0f;
    float m_startDampening = 0.0f;
    float m_endDampening = 0.0f;
    float m_minSpeed = 0.0f;
    float m_maxSpeed = 0.0f;
    float m_mass = 1.0f;
};

class FakeSpringData : public FakePhysicsData
{
    KM_REFLECTED_CLASS(FakeSpringData)
public:
    Vec3 m_direction{};
    float m_length = 0.0f;
    float m_acceleration = 0.0f;
    float m_progressiveExponent = 0.0f;
    float m_damping = 0.0f;
};

class FakeHingeData : public FakePhysicsData
{
    KM_REFLECTED_CLASS(FakeHingeData)
public:
    Vec3 m_pivot{};
    Vec3 m_rotationAxis{};
    Vec3 m_extensionAxis{};
    float m_minAngle = 0.0f;
    float m_maxAngle = 360.0f;
    float m_angularDampening = 0.05f;
    float m_pullbackAcceleration = 0.0f;
    float m_progressiveExponent = 0.0f;
    float m_inertiaModifier = 1.0f;
};

class LoosePartPhysicsData : public DataContainer
{
    KM_REFLECTED_CLASS(LoosePartPhysicsData)
public:
    RefPtr<FakePhysicsData> m_fakePhysics;
};

class CameraLoosePartPhysicsData : public LoosePartPhysicsData
{
    KM_REFLECTED_CLASS(CameraLoosePartPhysicsData)
public:
    float m_scale = 1.0f;
};

// ---- Moving bodies -----------------------------------------------------------------------------

class MovingBodyData : public DataContainer
{
    KM_REFLECTED_CLASS(MovingBodyData)
public:
    float m_mass = 100.0f;
    float m_inertia = 1000.0f;
};

class ExtendedConstraintsData : public DataContainer
{
    KM_REFLECTED_CLASS(ExtendedConstraintsData)
public:
    float m_heading = 0.0f;
    float m_width = 180.0f;
    float m_falloff = 0.0f;
    float m_angularConstraintMin = 0.0f;
    float m_angularConstraintMax = 0.0f;
};

class RotationBodyData : public MovingBodyData
{
    KM_REFLECTED_CLASS(RotationBodyData)
public:
    float m_angularMomentumMultiplier = 1.0f;
    float m_angularMomentumThreshold = 0.0f;
    float m_angularMomentumDamping = 0.0f;
    float m_angularConstraintMax = 0.0f;
    float m_angularConstraintMin = 0.0f;
    RefPtr<ExtendedConstraintsData> m_extendedConstraints;
    int32_t m_rotationAxis = 0; // 0 x, 1 y, 2 z
    bool m_useAngularMomentumDampingDuringAcceleration = true;
    bool m_useAngularMomentumThreshold = false;
    bool m_useAngularMomentumDamping = false;
    bool m_useAngularConstraint = false;
};

// A new RotationBodyData from the default heap, without an instance Guid: for wheels whose data
// names no rotation body. Null when the allocation fails.
RotationBodyData* createRotationBodyData();

struct EndPointData
{
    KM_REFLECTED_VALUE_TYPE(EndPointData)
    float m_pos = 0.0f;
    float m_endDamping = 0.2f;
    float m_springLength = 0.0f;
    float m_springAcceleration = 1.0f;
    float m_springDamping = 0.0f;
};

class LinearMovingBodyData : public MovingBodyData
{
    KM_REFLECTED_CLASS(LinearMovingBodyData)
public:
    Vec3 m_axis{};
    EndPointData m_start;
    EndPointData m_end;
};

// ---- Character poses ---------------------------------------------------------------------------

struct CharacterRumbleData
{
    KM_REFLECTED_VALUE_TYPE(CharacterRumbleData)
    float m_lowRumbleModifier = 0.0f;
    float m_highRumbleModifier = 0.0f;
    float m_rumbleDuration = 0.5f;
    float m_rumbleImpulseClamp = 500.0f;
};

struct LookConstraintsData
{
    KM_REFLECTED_VALUE_TYPE(LookConstraintsData)
    float m_minLookYaw = -90.0f;
    float m_maxLookYaw = 90.0f;
    float m_minLookPitch = -45.0f;
    float m_maxLookPitch = 45.0f;
};

struct CharacterPoseConstraintsData
{
    KM_REFLECTED_VALUE_TYPE(CharacterPoseConstraintsData)
    bool m_standPose = false;
    bool m_crouchPose = false;
    bool m_pronePose = false;
};

class CharacterSprintData : public DataContainer
{
    KM_REFLECTED_CLASS(CharacterSprintData)
public:
    float m_sprintPowerDecreasePerSecond = 0.1f;
    float m_sprintPowerIncreasePerSecond = 0.075f;
    float m_sprintMinimumPower = 0.15f;
};

class CharacterPoseData : public DataContainer
{
    KM_REFLECTED_CLASS(CharacterPoseData)
public:
    Vec3 m_eyePosition{0.0f, 1.7f, 0.0f, 0.0f};
    Vec3 m_collisionBoxMaxExpand{};
    Vec3 m_collisionBoxMinExpand{};
    float m_height = 1.8f;
    float m_stepHeight = 0.3f;
    Array<Vec2> m_throttleModifierCurve;
    CharacterPoseType m_poseType = CharacterPoseType_Stand;
    CharacterPoseCollisionType m_collisionType = CharacterPoseCollisionType_Pencil;
    LookConstraintsData m_lookConstraints;
    float m_transitionTime = 0.4f;
};

} // namespace km
