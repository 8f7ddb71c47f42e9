// The physics body of a walking character: a character proxy (a shape phantom that slides along
// geometry) driven by the controller states, one shape per pose, the game's control input for
// the next step and the per-step rules around the states: jump-penalty recovery, sprint power,
// the water check, the proxy's integration. While the controller is off the character is a
// keyframed body that the manager keeps the proxy in step with.
//
// Invariants: the proxy and the pose shapes live as long as the entity; flags bit 0 is set only
// while the proxy's phantom is in the manager's main world, bit 2 only while the physical body
// is; a step with the controller off changes nothing.
//
// Entry points: CharacterPhysicsEntity, CharacterControlInput.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/Character/CharacterRules.h"
#include "Engine/Physics/Data/CharacterPhysicsData.h"
#include "Engine/Physics/Entities/PhysicsEntity.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Engine/Physics/World/PhysicsResources.h"
#include "Platform/Physics/Character/CharacterProxy.h"
#include "Platform/Physics/Character/CharacterState.h"

#include <cstdint>

namespace km
{

// The game's request for the next step, copied whole by setControlInput.
struct CharacterControlInput
{
    Vec4 forward{1.0f, 0.0f, 0.0f, 0.0f};
    Vec4 up{0.0f, 1.0f, 0.0f, 0.0f};
    Vec4 gravity{0.0f, -9.81f, 0.0f, 0.0f};
    float waterSurfaceHeight = 0.0f; // kNoWaterSurface for no water
    float speedScale = 1.0f;
    float inputValueA = 0.0f;
    float inputValueB = 0.0f;
    float moveForward = 0.0f;
    float moveRight = 0.0f;
    float sprintAmount = 1.0f;
    uint8_t wantJump = 0;
    uint8_t wantPoseChange = 0;
    uint8_t wantParachute = 0;
    uint8_t wantSprint = 0;
    uint8_t unused = 0;
    uint32_t reserved = 0;
};

class CharacterPhysicsEntity;

// One contact of the character as game code sees it.
struct CharacterContactInfo
{
    Vec4 position{}; // w: the partner's velocity against the character's along the normal
    Vec4 normal{};
    CharacterPhysicsEntity* entity = nullptr;
    uint32_t reserved = 0;
    const MaterialContainerPair* materialPair = nullptr; // the character's
    PhysicsEntityBase* other = nullptr;                  // the partner's entity, or null
    uint32_t shapeKey = 0;
    const MaterialContainerPair* material = nullptr; // the partner's material at the key
    // The material's flags and index; for a sprint-marked record the marked id.
    uint32_t materialWord = 0;
};

// Receives the contacts collected since the last step.
class CharacterContactTarget
{
public:
    virtual ~CharacterContactTarget() = default;
    virtual void onCharacterContact(const CharacterContactInfo& contact) = 0;
};

class CharacterPhysicsEntity final : public PhysicsEntityBase, public PhysicsCharacterClient
{
    KM_REFLECTED_CLASS(CharacterPhysicsEntity)
public:
    static constexpr uint8_t kFlagInWorld = 0x1;
    static constexpr uint8_t kFlagControllerActive = 0x2;
    static constexpr uint8_t kFlagPhysicalBodyAdded = 0x4;
    // Collision filter words of the proxy's shapes and of the keyframed body.
    static constexpr uint32_t kProxyFilterInfo = 13;
    static constexpr uint32_t kPhysicalBodyFilterInfo = 21;
    static constexpr float kPhysicalBodyMass = 1000.0f;

    CharacterPhysicsEntity(const EntityCreationInfo& info, HavokPhysicsManager* manager,
                           const CharacterPhysicsData& data);
    ~CharacterPhysicsEntity() override;

    // ---- PhysicsEntityBase ----
    float getMass() const override { return m_mass; }
    float getInverseMass() const override { return 1.0f / m_mass; }
    bool isStaticOrInactive() const override { return false; }
    bool isInWorld() const override { return (m_flags & kFlagInWorld) != 0; }
    void addToWorld() override;
    void removeFromWorld() override;
    uint32_t getPartCount() const override { return 1; }
    SpatialEntity* getPartEntity(uint32_t index) const override
    {
        (void)index;
        return m_partOwner;
    }
    const MaterialContainerPair* getMaterial(uint32_t shapeKey) const override
    {
        (void)shapeKey;
        return m_materialPair;
    }
    // 0 out of the world or for query flag 0x20 (the hit array untouched); otherwise the ray
    // against the current pose's shape at the proxy's position, one hit at most.
    uint32_t castRay(PhysicsRayHit* hits, const PhysicsRayQuery& query) override;
    void completeRayHit(PhysicsRayHit& hit, const PhysicsRayQuery& query,
                        const Vec4* rayEnd) override;

    // ---- PhysicsCharacterClient (the manager's per-step calls) ----
    void step(float dt) override;
    void postStepUpdate(int32_t index, void* argument) override
    {
        syncWithPhysicalBody(static_cast<uint32_t>(index),
                             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument)));
    }
    bool skipsManagerStep() const override { return m_skipManagerStep; }
    // Leaves the character out of the manager's per-step loop (game code steps it instead).
    void setSkipManagerStep(bool skip) { m_skipManagerStep = skip; }

    // The current pose's shape box, its minimum lowered and its maximum raised by the pose's
    // CollisionBoxMinExpand and CollisionBoxMaxExpand.
    AxisAlignedBox* getLocalBounds(AxisAlignedBox* out) override;

    // ---- Game code and states ----
    // The pose's shape box (a missing pose: the current one), with or without the expand.
    void getPoseBox(AxisAlignedBox& out, int32_t pose, bool withExpand) const;
    // setPosition, zero velocity and pushes, the current pose's eye.
    void resetToPosition(const Vec4& position);
    void setSupportInfo(const Vec4& surfaceNormal, float distanceExcess, int32_t supportState);
    // The surface velocity while supported or sliding, else zero.
    Vec4 getSupportVelocity() const;
    // Whether there is support; the surface normal and distance excess either way.
    bool getSupportInfo(Vec4& normal, float& distanceExcess) const;
    int32_t getGroundMaterial() const { return m_groundMaterial; }
    void setGroundMaterial(int32_t material)
    {
        if (material != m_groundMaterial)
            m_groundMaterialChanged = true;
        m_groundMaterial = material;
    }
    bool groundMaterialChanged() const { return m_groundMaterialChanged; }
    // The proxy's keep distance while the controller is active, else 0.
    float getKeepDistance() const;
    // x (degrees) clamped to the current pose's look limits, in radians.
    float clampLookYaw(float x) const;
    float clampLookPitch(float x) const;
    // The pose's eye (a pose above 2: the current pose); the entity's eye for a missing pose.
    Vec4 getPoseEyePosition(int32_t pose) const;
    void getPoseDimensions(int32_t pose, float& radius, float& zero, float& stepHeight,
                           float& height) const;
    Vec4 getPosition() const;
    Vec3 getLinearVelocity() const override;
    void setPosition(const Vec4& position);
    // A teleport: the translation moves the proxy and the bodies (kit bodies keep no rotation).
    void setTransform(const LinearTransform& transform);
    // Changes to type (with a default input) when it is not the current state; a type without
    // a registered state is refused.
    bool setCharacterState(int32_t type);
    void setVelocity(const Vec4& velocity);
    void setControlInput(const CharacterControlInput& input) { m_controlInput = input; }
    const CharacterControlInput& controlInput() const { return m_controlInput; }
    int32_t getCharacterState() const { return m_context.stateType(); }
    int32_t getCurrentPose() const { return m_currentPose; }
    // The state slots the controller states are registered in (the entity does not own them).
    Platform::Physics::CharacterStateManager& stateManager() { return m_stateManager; }
    Platform::Physics::CharacterContext& context() { return m_context; }
    Platform::Physics::CharacterProxy& proxy() { return *m_proxy; }
    Platform::Physics::Body* physicalBody() const { return m_physicalBody; }
    Platform::Physics::Body* effectBody() const { return m_effectBody; }
    Platform::Physics::Shape* poseShape(int32_t pose) const
    {
        return pose >= 0 && pose < CharacterPoseTypeCount ? m_poseShapes[pose] : nullptr;
    }
    uint8_t flags() const { return m_flags; }

    CharacterSprintState& sprint() { return m_sprint; }
    float jumpPenalty() const { return m_jumpPenalty; }
    void setJumpPenalty(float penalty) { m_jumpPenalty = penalty; }
    bool onClimbableVolume() const { return m_onClimbableVolume; }

    // Switches the controller; switched off, the character becomes a keyframed body of the
    // stand shape (built once) that the manager keeps the proxy in step with.
    void setControllerEnabled(bool on);
    bool controllerEnabled() const { return m_controllerEnabled != 0; }
    // The proxy follows the physical body; every fifteenth character per call (index mod 15 =
    // turn mod 15) also refreshes its support and straightens a turned body.
    void syncWithPhysicalBody(uint32_t index, uint32_t turn);
    // ---- Poses ----
    // Asked before a pose change: true allows the pose.
    class PoseChangeFilter
    {
    public:
        virtual ~PoseChangeFilter() = default;
        virtual bool allowPose(int32_t pose) = 0;
    };
    // Whether the current controller state moves in a pose; until the states give one, a pose
    // is allowed when the character has data for it.
    using StatePoseQuery = bool (*)(void* user, int32_t stateType, int32_t pose);
    void setStatePoseQuery(StatePoseQuery query, void* user)
    {
        m_statePoseQuery = query;
        m_statePoseUser = user;
    }
    int32_t getTargetPose() const { return m_targetPose; }
    float poseTransitionTime() const { return m_poseTransitionTime; }
    const Vec4& eyePosition() const { return m_eyePosition; }
    // Starts or refuses a change to pose; whether the request stands.
    bool requestPose(int32_t pose, bool immediate, bool force);
    // Advances a change in progress; false when it was cancelled.
    bool tickPose(float dt, bool immediate);
    // Whether pose fits at position: with checkDepth, a point more than 0.03 deep and more than
    // half the crouch height above or below the position blocks it. On success with
    // keepOnSuccess the proxy stays there with the pose's shape.
    bool fitsPoseAt(const Vec4& position, int32_t pose, bool checkDepth, bool keepOnSuccess);
    bool isPoseAllowed(int32_t pose) const;
    void setPoseChangeFilter(PoseChangeFilter* filter, bool immediate);
    void updateEyePosition();

    // ---- Contacts ----
    // What the proxy asks of the character: the step-up of low obstacles and which light keyframed
    // partners are ignored (the point filter), relaxed planes of pushable objects and pushes of
    // other characters (the listener).
    class ContactRules final : public Platform::Physics::CharacterPointFilter,
                               public Platform::Physics::CharacterProxyListener
    {
    public:
        explicit ContactRules(CharacterPhysicsEntity& entity) : m_entity(entity) {}
        bool accept(Platform::Physics::CharacterProxy& proxy,
                    Platform::Physics::CharacterContactPoint& point) override;
        void processConstraints(Platform::Physics::CharacterProxy& proxy,
                                const Platform::Physics::CharacterContactPoint* manifold,
                                int32_t manifoldCount,
                                Platform::Physics::CharacterConstraintPlane* planes,
                                int32_t planeCount) override;
        void contactPointAdded(Platform::Physics::CharacterProxy& proxy,
                               const Platform::Physics::CharacterContactPoint& point) override;
        void characterInteraction(Platform::Physics::CharacterProxy& proxy,
                                  Platform::Physics::CharacterProxy& other,
                                  const Platform::Physics::CharacterContactPoint& contact) override;
        // Objects of physics entities heavier than the pushable weight are not pushed.
        void objectInteraction(Platform::Physics::CharacterProxy& proxy,
                               Platform::Physics::CharacterObjectInteraction& event) override;

    private:
        CharacterPhysicsEntity& m_entity;
    };
    ContactRules& contactRules() { return m_contactRules; }
    // The record of a contact point; false for a partner that is not recorded.
    bool makeContactInfo(const Platform::Physics::CharacterContactPoint& point,
                         CharacterContactInfo& out) const;
    // Hands the collected records to target (a record whose material carries both sprint
    // flags gets the marked id while the character sprints), then forgets them.
    void dispatchContacts(CharacterContactTarget& target);
    uint32_t pendingContactCount() const { return m_contacts.size(); }
    void setContactTarget(CharacterContactTarget* target) { m_contactTarget = target; }
    const Vec4& pushAccumulator() const { return m_pushAccumulator; }
    void addPush(const Vec4& velocity)
    {
        m_pushAccumulator = Vec4{m_pushAccumulator.x + velocity.x, m_pushAccumulator.y + velocity.y,
                                 m_pushAccumulator.z + velocity.z, 0.0f};
    }
    // The proxy of another character's phantom user data, or null.
    static CharacterPhysicsEntity* characterOf(const Platform::Physics::CharacterProxy& proxy);

    // The current pose's throttle curve at x.
    float evaluateThrottleCurve(float x) const;
    // In water: see checkIfInWater of the character rules; the column test rays the main world.
    bool checkIfInWater(const Vec4& position) const;
    void updateSprint(float dt);
    void updateSupport();

private:
    void refreshManifold();
    bool stateAllowsPose(int32_t pose) const;
    bool switchShape(int32_t pose, bool skipDepthCheck);
    // Crouched or prone in water deeper than the pose, the character starts to stand when it fits.
    void standUpInDeepWater();

    const CharacterPhysicsData& m_data;
    CharacterPoseTable m_poses;
    Platform::Physics::Shape* m_poseShapes[CharacterPoseTypeCount] = {};
    Platform::Physics::CharacterProxy* m_proxy = nullptr;
    ContactRules m_contactRules{*this};
    Array<CharacterContactInfo> m_contacts;
    CharacterContactTarget* m_contactTarget = nullptr;
    Platform::Physics::CharacterStateManager m_stateManager;
    Platform::Physics::CharacterContext m_context;
    Platform::Physics::CharacterSurfaceInfo m_supportInfo;
    Platform::Physics::Body* m_effectBody = nullptr;
    Platform::Physics::Body* m_physicalBody = nullptr;
    SpatialEntity* m_partOwner = nullptr;
    const MaterialContainerPair* m_materialPair = nullptr;
    CharacterControlInput m_controlInput;
    CharacterSprintState m_sprint;
    Vec4 m_pushAccumulator{};
    float m_mass;
    float m_jumpPenalty = 1.0f;
    int32_t m_currentPose = CharacterPoseType_Stand;
    int32_t m_groundMaterial = -1;
    bool m_groundMaterialChanged = false;
    int32_t m_targetPose = CharacterPoseType_Stand;
    float m_poseTransitionTime = 0.0f;
    Vec4 m_eyePosition{};
    PoseChangeFilter* m_poseChangeFilter = nullptr;
    StatePoseQuery m_statePoseQuery = nullptr;
    void* m_statePoseUser = nullptr;
    uint8_t m_flags = 0;
    uint8_t m_controllerEnabled = 0;
    bool m_onClimbableVolume = false;
    bool m_skipManagerStep = false;
};

} // namespace km
