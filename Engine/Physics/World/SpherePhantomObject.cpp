// The sphere phantom object; see the header for the invariants.
#include "Engine/Physics/World/SpherePhantomObject.h"

#include "Engine/Physics/Kit/HavokMemory.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"

namespace km
{

using Platform::Physics::World;

namespace
{

constexpr uintptr_t kSphereUserData = ~uintptr_t(0); // -1

} // namespace

SpherePhantomObject::SpherePhantomObject(HavokPhysicsManager* manager, float radius)
    : m_manager(manager), m_radius(radius)
{
    if (Platform::Physics::System* kit = physicsKitBackEnd())
    {
        m_shape = kit->createSphere(radius);
        if (m_shape)
            m_shape->setUserData(kSphereUserData);
    }
    m_bits = (m_bits & ~7u) | 8u;
    World* world = m_manager ? m_manager->getKitWorld() : nullptr;
    if (m_shape && world)
        m_phantom = world->createShapePhantom(*m_shape, m_position);
}

SpherePhantomObject::~SpherePhantomObject()
{
    removeFromWorld();
    World* world = m_manager ? m_manager->getKitWorld() : nullptr;
    if (m_phantom && world)
        world->destroyPhantom(m_phantom);
    if (m_shape)
        m_shape->removeReference();
}

LinearTransform* SpherePhantomObject::getTransform(LinearTransform* out) const
{
    *out = LinearTransform::identity();
    out->trans = Vec3{m_position[0], m_position[1], m_position[2], 1.0f};
    return out;
}

void SpherePhantomObject::rebuild()
{
    Platform::Physics::System* kit = physicsKitBackEnd();
    World* world = m_manager ? m_manager->getKitWorld() : nullptr;
    if (!kit || !world)
        return;
    Platform::Physics::Shape* shape = kit->createSphere(m_radius);
    if (!shape)
        return;
    shape->setUserData(kSphereUserData);
    Platform::Physics::Phantom* phantom = world->createShapePhantom(*shape, m_position);
    if (!phantom)
    {
        shape->removeReference();
        return;
    }
    const bool inWorld = m_inWorld != 0;
    removeFromWorld();
    if (m_phantom)
        world->destroyPhantom(m_phantom);
    if (m_shape)
        m_shape->removeReference();
    m_shape = shape;
    m_phantom = phantom;
    if (inWorld)
        addToWorld();
}

void SpherePhantomObject::setPosition(const LinearTransform& transform)
{
    m_position[0] = transform.trans.x;
    m_position[1] = transform.trans.y;
    m_position[2] = transform.trans.z;
    if (m_radiusChanged)
    {
        m_radiusChanged = false;
        rebuild(); // made at the new position
        return;
    }
    if (m_phantom)
        m_phantom->setPosition(m_position);
}

void SpherePhantomObject::setRadius(float radius)
{
    m_radius = radius;
    m_radiusChanged = true;
}

void SpherePhantomObject::addToWorld()
{
    World* world = m_manager ? m_manager->getKitWorld() : nullptr;
    if (m_inWorld || !m_phantom || !world)
        return;
    world->addPhantom(m_phantom);
    m_inWorld = 1;
}

void SpherePhantomObject::removeFromWorld()
{
    World* world = m_manager ? m_manager->getKitWorld() : nullptr;
    if (!m_inWorld || !world)
        return;
    m_inWorld = 0;
    world->removePhantom(m_phantom);
}

} // namespace km
