// TransformSnapToGroundEntity: publishes on "Out" its input transform "In" with the position
// moved onto the ground an asynchronous ray straight down found, raised by DistanceToGround; the
// rotation rows stay the input's. A change of input queues the entity on its realm's updater
// (pass PreSim); the update after the change casts the ray, a later one collects the result.
// The entity stays registered while its ray is in flight or a change still waits for a free
// query, so no change is lost and Out always follows the newest input that found ground.
#pragma once

#include "Engine/Entity/EntityData.h"
#include "Engine/Entity/Logic/LogicEntity.h"
#include "Engine/Game/Entity/AsyncRayCastRequest.h"
#include "Engine/Game/Logic/GateEntities.h"

#include <cstdint>

namespace km
{

class EntityListUpdater;
struct UpdateInfo;

class TransformSnapToGroundEntityData : public EntityData
{
    KM_REFLECTED_CLASS(TransformSnapToGroundEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    LinearTransform m_in = LinearTransform::identity();
    Realm m_realm = Realm_Server;
    float m_distanceToGround = 0.0f;
    float m_rayCastLength = 3.0f;         // how far below the input the ray reaches
    float m_rayCastUpOffset = 0.1f;       // how far above the input it starts
    bool m_alignWithGroundNormal = false; // carried only: the output keeps the input's rotation
};

class TransformSnapToGroundEntity : public LogicEntity<TransformSnapToGroundEntityData>
{
    KM_REFLECTED_CLASS(TransformSnapToGroundEntity)
public:
    static constexpr const char* kUpdaterName = "TransformSnapToGroundEntity";
    static constexpr uint32_t kUpdateKind = 9;
    // Passed unchanged to the spatial query manager.
    static constexpr uint32_t kQueryTag = 1;
    static constexpr uint32_t kQueryFlags = 13;
    static constexpr uint32_t kQueryBlockMask = 0;

    TransformSnapToGroundEntity(const EntityCreationInfo& info,
                                TransformSnapToGroundEntityData* data);
    ~TransformSnapToGroundEntity() override;
    bool wantsPropertyChanges() const override { return true; }
    // Any change: the input is read again and a new ray is due.
    void onPropertyChanged(const PropertyChangeEvent* event) override;

    // Called by the class updater.
    void update(const UpdateInfo& info);
    // Queues the ray down from the transform; the output takes its rotation at once. False when
    // the request refused it.
    bool castRay(const LinearTransform& transform);

    bool registered() const { return (m_flags & kRegistered) != 0; }
    bool rayDue() const { return (m_flags & kRayDue) != 0; }
    const LinearTransform& outTransform() const { return m_outTransform; }
    const game::AsyncRayCastRequest& rayRequest() const { return m_rayRequest; }
    // The realm's updater (null before the first change in the realm or after its teardown).
    static EntityListUpdater* updater(uint32_t realm);

private:
    static constexpr uint8_t kRegistered = 1;
    static constexpr uint8_t kRayDue = 2;

    game::AsyncRayCastRequest m_rayRequest;
    ListenerList* m_out = nullptr;
    LinearTransform m_outTransform = LinearTransform::identity();
    LinearTransform m_in = LinearTransform::identity();
    uint8_t m_flags = 0;
};

} // namespace km
