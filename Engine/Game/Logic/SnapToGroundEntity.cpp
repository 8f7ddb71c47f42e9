#include "Engine/Game/Logic/SnapToGroundEntity.h"

#include "Engine/Entity/Spatial/PhysicsEntityTypes.h"
#include "Engine/Game/Logic/ClassEntityUpdater.h"

namespace km
{

KM_CLASS(TransformSnapToGroundEntityData, EntityData, GameLogic,
         KM_FIELD(m_in, "In") KM_FIELD(m_realm, "Realm")
             KM_FIELD(m_distanceToGround, "DistanceToGround")
                 KM_FIELD(m_rayCastLength, "RayCastLength")
                     KM_FIELD(m_rayCastUpOffset, "RayCastUpOffset")
                         KM_FIELD(m_alignWithGroundNormal, "AlignWithGroundNormal"))
KM_CLASS(TransformSnapToGroundEntity, LogicEntityBase, GameLogic, )

namespace
{

EntityListUpdater* s_snapUpdaters[2] = {};

const uint32_t kInField = fieldNameHash("In");
const uint32_t kDistanceToGroundField = fieldNameHash("DistanceToGround");

} // namespace

TransformSnapToGroundEntity::TransformSnapToGroundEntity(const EntityCreationInfo& info,
                                                         TransformSnapToGroundEntityData* data)
    : LogicEntity(info, data), m_rayRequest(kUpdaterName, info.flags & EntityFlag_Server)
{
    m_out = createOutput(uint32_t(LogicNames::Out), input(kInField, data->m_in), false);
}

TransformSnapToGroundEntity::~TransformSnapToGroundEntity()
{
    if ((m_flags & kRegistered) != 0)
        if (EntityListUpdater* u = updater(realm()))
            u->queueEntityRemove(this);
    m_rayRequest.cancelAll();
}

EntityListUpdater* TransformSnapToGroundEntity::updater(uint32_t realm)
{
    return s_snapUpdaters[realm & 1];
}

void TransformSnapToGroundEntity::onPropertyChanged(const PropertyChangeEvent*)
{
    EntityListUpdater* u = ClassEntityUpdater<TransformSnapToGroundEntity>::ensure(
        &s_snapUpdaters[realm() & 1], kUpdaterName, kUpdateKind, int32_t(realm() & 1),
        UpdatePass_PreSim);
    if (u != nullptr && (m_flags & kRegistered) == 0)
    {
        m_flags |= kRegistered;
        u->queueEntityAdd(this);
    }
    m_in = input(kInField, data()->m_in);
    m_flags |= kRayDue;
}

void TransformSnapToGroundEntity::update(const UpdateInfo&)
{
    if (m_rayRequest.pendingCount() != 0)
    {
        game::RayCastHit hit{};
        hit.part = ~0u;
        hit.material = ~0u;
        uint32_t count = 0;
        if (m_rayRequest.fetchResult(&hit, &count) && count != 0 && hit.entity != nullptr)
        {
            const float lift = input(kDistanceToGroundField, data()->m_distanceToGround);
            m_outTransform.trans =
                Vec3{hit.position.x, float(double(hit.position.y) + double(lift)), hit.position.z,
                     hit.position.w};
            writeOutput(m_out, m_outTransform);
        }
    }
    // A refused cast keeps the change due, so the newest input is cast once the node is free.
    if ((m_flags & kRayDue) != 0 && castRay(m_in))
        m_flags &= uint8_t(~kRayDue);
    if ((m_flags & kRayDue) == 0 && m_rayRequest.pendingCount() == 0)
    {
        if (EntityListUpdater* u = updater(realm()))
            u->queueEntityRemove(this);
        m_flags &= uint8_t(~kRegistered);
    }
}

bool TransformSnapToGroundEntity::castRay(const LinearTransform& transform)
{
    const float up = data()->m_rayCastUpOffset;
    const Vec4 from{transform.trans.x, transform.trans.y + up, transform.trans.z,
                    transform.trans.w};
    const float span = float(double(data()->m_rayCastLength) + double(up));
    const Vec4 to{from.x, from.y - span, from.z, from.w};
    const ClassIdRange range = ClassIdRange::ofType(&PhysicsEntityBase::s_typeInfo, true);
    if (!m_rayRequest.castRay(from, to, range.first, range.last, 1, kQueryTag, kQueryFlags,
                              kQueryBlockMask))
        return false;
    m_outTransform = transform;
    return true;
}

} // namespace km
