#include "Engine/Game/Logic/AreaTriggerEntities.h"

#include "Engine/Camera/Camera.h"
#include "Engine/Entity/LinkBinding.h"
#include "Engine/Game/Logic/ClassEntityUpdater.h"
#include "Engine/Game/Logic/ShapeQueries.h"

#include <cmath>

namespace km
{

KM_CLASS(AreaProximityEntityData, EntityData, GameLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_proximityDistance, "ProximityDistance")
             KM_FIELD(m_updatePass, "UpdatePass") KM_FIELD(m_autoStart, "AutoStart"))
KM_CLASS(CameraEnterAreaTriggerEntityData, EntityData, GameLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_timeTreshold, "TimeTreshold")
             KM_FIELD(m_updatePass, "UpdatePass") KM_FIELD(m_autoStart, "AutoStart"))
KM_CLASS(AreaProximityEntity, LogicEntityBase, GameLogic, )
KM_CLASS(CameraEnterAreaTriggerEntity, LogicEntityBase, GameLogic, )

namespace
{

constexpr int32_t kPassCount = UpdatePass_Count;

// Updater tables, realm * 7 + pass.
EntityListUpdater* s_proximityUpdaters[2 * kPassCount] = {};
EntityListUpdater* s_cameraTriggerUpdaters[2 * kPassCount] = {};

// The table entry of (realm, pass); null for a pass outside the table (such an entity is never
// registered).
EntityListUpdater** tableEntry(EntityListUpdater** table, uint32_t realm, int32_t pass)
{
    if (pass < 0 || pass >= kPassCount)
        return nullptr;
    return &table[int32_t(realm & 1) * kPassCount + pass];
}

template <class E> void startIn(E* entity, EntityListUpdater** table, bool& active)
{
    if (active)
        return;
    active = true;
    EntityListUpdater** entry = tableEntry(table, entity->realm(), entity->data()->m_updatePass);
    if (!entry)
        return;
    if (EntityListUpdater* u = ClassEntityUpdater<E>::ensure(entry, E::kUpdaterName, E::kUpdateKind,
                                                             int32_t(entity->realm() & 1),
                                                             entity->data()->m_updatePass))
        u->queueEntityAdd(entity);
}

template <class E> void stopIn(E* entity, EntityListUpdater** table, bool& active)
{
    if (!active)
        return;
    active = false;
    EntityListUpdater** entry = tableEntry(table, entity->realm(), entity->data()->m_updatePass);
    if (entry && *entry)
        (*entry)->queueEntityRemove(entity);
}

bool viewPosition(Vec3& out)
{
    CameraView* view = getCameraView();
    if (!view)
        return false;
    out = view->getViewTransform().trans;
    return true;
}

float length3(const Vec3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

const BaseShapeData* shapeOf(const ResourceBinding& binding)
{
    DataContainer* object = binding.resolved();
    if (!object || !object->getType()->isKindOf(&BaseShapeData::s_typeInfo))
        return nullptr;
    return static_cast<const BaseShapeData*>(object);
}

// The point in the frame of the bus the binding was resolved in.
Vec3 pointInOwnerFrame(const Vec3& point, const ResourceBinding& binding)
{
    LinearTransform frame = LinearTransform::identity();
    if (EntityBus* owner = binding.bus())
        owner->getWorldTransform(&frame);
    return pointInFrame(point, frame);
}

} // namespace

// ---- Area proximity

AreaProximityEntity::AreaProximityEntity(const EntityCreationInfo& info,
                                         AreaProximityEntityData* data)
    : LogicEntity(info, data)
{
    m_out = createOutput(uint32_t(LogicNames::Out), 0.0f, false);
}

AreaProximityEntity::~AreaProximityEntity()
{
    stop();
}

EntityListUpdater* AreaProximityEntity::updater(uint32_t realm, int32_t pass)
{
    EntityListUpdater** entry = tableEntry(s_proximityUpdaters, realm, pass);
    return entry ? *entry : nullptr;
}

void AreaProximityEntity::init(const EntityInitInfo&)
{
    m_active = false;
    if (data()->m_autoStart)
        start();
}

void AreaProximityEntity::onEvent(EntityEvent& event)
{
    if (event.m_id == LogicNames::Enable)
        start();
    else if (event.m_id == LogicNames::Disable)
        stop();
}

void AreaProximityEntity::start()
{
    startIn(this, s_proximityUpdaters, m_active);
}

void AreaProximityEntity::stop()
{
    stopIn(this, s_proximityUpdaters, m_active);
}

void AreaProximityEntity::update(const UpdateInfo&)
{
    Vec3 p;
    if (!viewPosition(p))
        return;
    const Vec3 moved{p.x - m_lastViewPosition.x, p.y - m_lastViewPosition.y,
                     p.z - m_lastViewPosition.z, 0.0f};
    m_movedSinceCheck += length3(moved);
    m_lastViewPosition = p;
    const float proximity = data()->m_proximityDistance;
    // The view cannot have come within reach since the last measure.
    if (m_lastDistance > m_movedSinceCheck + proximity)
        return;
    m_movedSinceCheck = 0.0f;

    EntityBus* bus = getBus();
    if (!bus)
        return;
    EntityPropertyContext context;
    bus->getPropertyContext(context);
    ResourceBinding binding(ownerAllocator(), m_data, LogicNames::Geometry,
                            &BaseShapeData::s_typeInfo, context, bus);
    const BaseShapeData* shape = shapeOf(binding);
    if (!shape)
        return;
    m_lastDistance = distanceToShape(pointInOwnerFrame(p, binding), shape);
    float value = 1.0f - m_lastDistance / proximity;
    if (!(value > 0.0f)) // a NaN gives 0 too
        value = 0.0f;
    writeOutput(m_out, value);
}

// ---- Camera enter-area trigger

CameraEnterAreaTriggerEntity::CameraEnterAreaTriggerEntity(const EntityCreationInfo& info,
                                                           CameraEnterAreaTriggerEntityData* data)
    : LogicEntity(info, data)
{
}

CameraEnterAreaTriggerEntity::~CameraEnterAreaTriggerEntity()
{
    stop();
}

EntityListUpdater* CameraEnterAreaTriggerEntity::updater(uint32_t realm, int32_t pass)
{
    EntityListUpdater** entry = tableEntry(s_cameraTriggerUpdaters, realm, pass);
    return entry ? *entry : nullptr;
}

void CameraEnterAreaTriggerEntity::init(const EntityInitInfo&)
{
    m_inside = false;
    m_active = false;
    m_elapsed = 10000.0f; // the first test is not delayed
    if (data()->m_autoStart)
        start();
}

void CameraEnterAreaTriggerEntity::onEvent(EntityEvent& event)
{
    if (event.m_id == LogicNames::Enable)
        start();
    else if (event.m_id == LogicNames::Disable)
        stop();
}

void CameraEnterAreaTriggerEntity::start()
{
    startIn(this, s_cameraTriggerUpdaters, m_active);
}

void CameraEnterAreaTriggerEntity::stop()
{
    stopIn(this, s_cameraTriggerUpdaters, m_active);
}

void CameraEnterAreaTriggerEntity::update(const UpdateInfo& info)
{
    Vec3 p;
    if (!viewPosition(p))
        return;
    m_elapsed += info.deltaTime;
    if (data()->m_timeTreshold >= m_elapsed)
        return;
    EntityBus* bus = getBus();
    if (!bus)
        return;
    EntityPropertyContext context;
    bus->getPropertyContext(context);
    ResourceBindingList bindings;
    ResourceBinding::assign(ownerAllocator(), m_data, LogicNames::Geometry,
                            &BaseShapeData::s_typeInfo, context, bus, bindings);
    bool hit = false;
    for (ResourceBinding* binding : bindings)
    {
        const BaseShapeData* shape = shapeOf(*binding);
        if (shape && pointInsideShape(pointInOwnerFrame(p, *binding), shape, nullptr))
        {
            hit = true;
            break;
        }
    }
    for (ResourceBinding* binding : bindings)
        ResourceBinding::destroy(binding);

    if (hit == m_inside)
        return; // still inside one of the areas, or still outside all of them
    m_inside = hit;
    m_elapsed = 0.0f;
    sendEvent(hit ? LogicNames::OnCameraEnter : LogicNames::OnCameraLeave);
}

} // namespace km
