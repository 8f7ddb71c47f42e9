// Trigger phantoms; see the header.
#include "Engine/Physics/Entities/PhysicsTrigger.h"

#include "Engine/Physics/Entities/PhysicsConstraint.h"
#include "Engine/Physics/Kit/HavokMemory.h"

#include <cmath>

namespace km
{

namespace Kit = Platform::Physics;

namespace
{

bool isTriggerRecord(const PhysicsEntityBodyInfo* record)
{
    return !record || record->kind() == PhysicsKind_Trigger;
}

class PenetrationCounter final : public Kit::PointCollector
{
public:
    void addPoint(const Kit::ClosestPoint& point) override
    {
        if (point.distance < 0.0f)
            ++m_count;
    }
    int32_t m_count = 0;
};

} // namespace

// ---- Overlap listener --------------------------------------------------------------------------

bool TriggerOverlapListener::counted(bool accepted)
{
    if (accepted)
    {
        ++m_count;
        m_overlapping = true;
    }
    return accepted;
}

void TriggerOverlapListener::left()
{
    --m_count;
    if (m_count <= 0)
        m_overlapping = false;
}

bool TriggerOverlapListener::overlapAdded(Kit::Phantom& phantom, Kit::Body& body)
{
    (void)phantom;
    return counted(m_target && m_target->acceptEntity(physicsEntityOf(bodyInfoOf(&body))));
}

void TriggerOverlapListener::overlapRemoved(Kit::Phantom& phantom, Kit::Body& body)
{
    (void)phantom;
    left();
    if (m_target)
        m_target->entityLeft(physicsEntityOf(bodyInfoOf(&body)));
}

bool TriggerOverlapListener::phantomAdded(const PhysicsEntityBodyInfo* record)
{
    if (!m_target)
        return false;
    return counted(isTriggerRecord(record) ? m_target->acceptTrigger(record)
                                           : m_target->acceptEntity(physicsEntityOf(record)));
}

void TriggerOverlapListener::phantomRemoved(const PhysicsEntityBodyInfo* record)
{
    left();
    if (!m_target)
        return;
    if (isTriggerRecord(record))
        m_target->triggerLeft(record);
    else
        m_target->entityLeft(physicsEntityOf(record));
}

// ---- Triggers ----------------------------------------------------------------------------------

PhysicsTrigger::PhysicsTrigger()
{
    m_record.m_physicsFlags = PhysicsKind_Trigger;
}

PhysicsTrigger::~PhysicsTrigger()
{
    if (m_phantom && m_listener)
        m_phantom->removeListener(m_listener);
    delete m_listener;
    m_listener = nullptr;
    if (m_phantom && m_world)
    {
        if (m_phantom->isAdded())
            m_world->removePhantom(m_phantom);
        m_world->destroyPhantom(m_phantom);
    }
}

void PhysicsTrigger::attachListener(PhysicsTriggerTarget* target)
{
    // A second attach would otherwise leave the first listener registered and leaked.
    if (m_listener)
        detachListener(m_listener->target());
    m_listener = new TriggerOverlapListener(target);
    if (m_phantom)
        m_phantom->addListener(m_listener);
}

void PhysicsTrigger::detachListener(PhysicsTriggerTarget* target)
{
    if (!m_listener || m_listener->target() != target)
        return;
    if (m_phantom)
        m_phantom->removeListener(m_listener);
    delete m_listener;
    m_listener = nullptr;
}

BoxTrigger::BoxTrigger(Kit::World& world, const AxisAlignedBox& box)
{
    m_world = &world;
    m_box = box;
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    m_phantom = world.createAabbPhantom(lo, hi);
}

void BoxTrigger::setBox(const AxisAlignedBox& box)
{
    m_box = box;
    m_box.min.w = 0.0f;
    m_box.max.w = 0.0f;
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    if (m_phantom)
        m_phantom->setAabb(lo, hi);
}

OrientedBoxTrigger::OrientedBoxTrigger(Kit::World& world, const AxisAlignedBox& box,
                                       const LinearTransform* transform)
{
    m_world = &world;
    m_box = box;
    Kit::System* kit = physicsKitBackEnd();
    if (!kit)
        return;
    const float half[3] = {(box.max.x - box.min.x) / 2.0f, (box.max.y - box.min.y) / 2.0f,
                           (box.max.z - box.min.z) / 2.0f};
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (transform)
    {
        // The rows' scale is removed: the box keeps its own size.
        KitTransform turned;
        const Vec3* rows[3] = {&transform->right, &transform->up, &transform->forward};
        for (int32_t r = 0; r < 3; ++r)
        {
            const double x = rows[r]->x, y = rows[r]->y, z = rows[r]->z;
            const double length = std::sqrt(x * x + y * y + z * z);
            const double inverse = length > 0.0 ? 1.0 / length : 0.0;
            turned.col[r][0] = static_cast<float>(x * inverse);
            turned.col[r][1] = static_cast<float>(y * inverse);
            turned.col[r][2] = static_cast<float>(z * inverse);
        }
        quaternionFromTransform(turned, rotation);
        m_position[0] = transform->trans.x;
        m_position[1] = transform->trans.y;
        m_position[2] = transform->trans.z;
    }
    else
    {
        m_position[0] = (box.min.x + box.max.x) / 2.0f;
        m_position[1] = (box.min.y + box.max.y) / 2.0f;
        m_position[2] = (box.min.z + box.max.z) / 2.0f;
    }
    Kit::Shape* shape = kit->createBox(half);
    if (!shape)
        return;
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    Kit::Shape* placed = kit->createTransform(shape, zero, rotation);
    shape->removeReference();
    if (!placed)
        return;
    m_phantom = world.createShapePhantom(*placed, m_position);
    placed->removeReference(); // the phantom keeps it
}

int32_t OrientedBoxTrigger::countPenetrations() const
{
    if (!m_phantom || !m_phantom->shape() || !m_world)
        return 0;
    PenetrationCounter counter;
    m_world->closestPoints(*m_phantom->shape(), m_position, 0.0f, counter);
    return counter.m_count;
}

} // namespace km
