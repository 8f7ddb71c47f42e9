// Logic entities that watch the current view (the camera) against the area shapes bound to them
// under "Geometry": AreaProximityEntity publishes on "Out" how close the view is to its area (1
// on or inside it, falling linearly to 0 at ProximityDistance), and CameraEnterAreaTriggerEntity
// fires "OnCameraEnter" when the view enters any of its areas and "OnCameraLeave" once it has left
// all of them. Both are updated by one ClassEntityUpdater per realm and pass while started;
// without an installed camera view they test nothing.
#pragma once

#include "Engine/Entity/EntityData.h"
#include "Engine/Entity/Logic/LogicEntity.h"
#include "Engine/Game/Logic/GateEntities.h"

#include <cfloat>
#include <cstdint>

namespace km
{

class EntityListUpdater;
struct UpdateInfo;

namespace LogicNames
{
constexpr int32_t Enable = int32_t(fieldNameHash("Enable"));
constexpr int32_t Disable = int32_t(fieldNameHash("Disable"));
constexpr int32_t Geometry = int32_t(fieldNameHash("Geometry"));
constexpr int32_t OnCameraEnter = int32_t(fieldNameHash("OnCameraEnter"));
constexpr int32_t OnCameraLeave = int32_t(fieldNameHash("OnCameraLeave"));
} // namespace LogicNames

class AreaProximityEntityData : public EntityData
{
    KM_REFLECTED_CLASS(AreaProximityEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Client;
    float m_proximityDistance = 1.0f;
    UpdatePass m_updatePass = UpdatePass_PostFrame;
    bool m_autoStart = true;
};

class CameraEnterAreaTriggerEntityData : public EntityData
{
    KM_REFLECTED_CLASS(CameraEnterAreaTriggerEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Client;
    float m_timeTreshold = 2.0f; // seconds after a transition before the next test
    UpdatePass m_updatePass = UpdatePass_PostFrame;
    bool m_autoStart = true;
};

class AreaProximityEntity : public LogicEntity<AreaProximityEntityData>
{
    KM_REFLECTED_CLASS(AreaProximityEntity)
public:
    static constexpr const char* kUpdaterName = "AreaProximity";
    static constexpr uint32_t kUpdateKind = 2;

    AreaProximityEntity(const EntityCreationInfo& info, AreaProximityEntityData* data);
    ~AreaProximityEntity() override;
    void init(const EntityInitInfo& info) override;
    // "Enable" starts, "Disable" stops; other events are ignored.
    void onEvent(EntityEvent& event) override;

    // Registers with the class updater of (realm, UpdatePass); idempotent.
    void start();
    void stop();
    // The per-frame test, called by the class updater.
    void update(const UpdateInfo& info);

    bool active() const { return m_active; }
    float lastDistance() const { return m_lastDistance; }
    // The class updater of (realm, pass), null before the first start there.
    static EntityListUpdater* updater(uint32_t realm, int32_t pass);

private:
    ListenerList* m_out = nullptr;
    bool m_active = false;
    Vec3 m_lastViewPosition{};
    // The smallest normal float, so that the first update always tests.
    float m_lastDistance = FLT_MIN;
    // How far the view has moved since the last test.
    float m_movedSinceCheck = 0.0f;
};

class CameraEnterAreaTriggerEntity : public LogicEntity<CameraEnterAreaTriggerEntityData>
{
    KM_REFLECTED_CLASS(CameraEnterAreaTriggerEntity)
public:
    static constexpr const char* kUpdaterName = "CameraEnterAreaTrigger";
    static constexpr uint32_t kUpdateKind = 2;

    CameraEnterAreaTriggerEntity(const EntityCreationInfo& info,
                                 CameraEnterAreaTriggerEntityData* data);
    ~CameraEnterAreaTriggerEntity() override;
    void init(const EntityInitInfo& info) override;
    void onEvent(EntityEvent& event) override;

    void start();
    void stop();
    void update(const UpdateInfo& info);

    bool active() const { return m_active; }
    bool inside() const { return m_inside; }
    float elapsed() const { return m_elapsed; }
    static EntityListUpdater* updater(uint32_t realm, int32_t pass);

private:
    float m_elapsed = 0.0f; // seconds since the last transition
    bool m_active = false;
    bool m_inside = false;
};

} // namespace km
