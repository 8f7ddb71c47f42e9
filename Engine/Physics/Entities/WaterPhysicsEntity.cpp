// The water physics entity; see the header.
#include "Engine/Physics/Entities/WaterPhysicsEntity.h"
#include "Engine/Physics/Entities/PhysicsContactListener.h"

#include "Engine/Entity/MaterialGrid.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Engine/Physics/World/PhysicsResources.h"
#include "Engine/Physics/World/ShapeRayCast.h"

namespace km
{

namespace Kit = Platform::Physics;

KM_CLASS(WaterPhysicsEntity, PhysicsEntityBase, PhysicsWorld, )

namespace
{

LinearTransform placedAt(const Kit::Body& body)
{
    float p[3];
    body.position(p);
    LinearTransform out = LinearTransform::identity();
    out.trans = Vec3{p[0], p[1], p[2], 1.0f};
    return out;
}

} // namespace

WaterPhysicsEntity::WaterPhysicsEntity(const EntityCreationInfo& info,
                                       const WaterCreateInfo& create)
    : PhysicsEntityBase(info, create.m_manager, create.m_flags, PhysicsKind_Water,
                        PhysicsMotion_Fixed),
      m_rigidBody(create.m_rigidBody), m_physicsData(create.m_physicsData)
{
    if (m_physicsData)
        m_physicsData->addReference();
    if (m_rigidBody)
    {
        m_rigidBody->addReference();
        if (m_rigidBody->shape())
        {
            float lo[3], hi[3];
            m_rigidBody->shape()->localBounds(lo, hi);
            m_localBox.min = Vec3{lo[0], lo[1], lo[2], 0.0f};
            m_localBox.max = Vec3{hi[0], hi[1], hi[2], 0.0f};
        }
    }
    m_worldBox = m_localBox;
    m_engineBlock = PhysicsEngineBlock::read(m_physicsData);
    m_bodyInfo.m_materialSlots = m_engineBlock.materialSlots;
    m_bodyInfo.m_materialIds = m_engineBlock.materialIds;
    m_bodyInfo.m_lastMaterialIndex =
        m_physicsData ? static_cast<uint8_t>(m_physicsData->m_entryCount - 1) : 0;
    m_bodyInfo.m_mass = getMass();
}

WaterPhysicsEntity::~WaterPhysicsEntity()
{
    for (Kit::Body** body : {&m_effectProxyBody, &m_rigidBody})
    {
        if (!*body)
            continue;
        if (m_manager)
            m_manager->releaseEntity(*body);
        else
            releaseBodyReference(*body);
        *body = nullptr;
    }
    delete m_contactListener;
    m_contactListener = nullptr;
    if (m_physicsData)
        m_physicsData->releaseReference();
}

bool WaterPhysicsEntity::isInWorld() const
{
    return m_manager && m_manager->isInWorld(m_rigidBody);
}

void WaterPhysicsEntity::addToWorld()
{
    if (!m_manager || !m_rigidBody)
        return;
    m_rigidBody->setFilterWord(kWaterLayer);
    Kit::World* main = m_manager->getKitWorld();
    Kit::World* effect = m_manager->getEffectKitWorld();
    const bool copy = m_manager->getRealm() != kServerRealm && effect && effect != main;
    m_rigidBody->setMotionType(Kit::MotionType::Fixed);
    m_rigidBody->setQuality((m_bodyInfo.m_physicsFlags & kQualityFlag) ? 2 : 0);
    m_rigidBody->setUserData(reinterpret_cast<uintptr_t>(&m_bodyInfo));
    m_manager->addEntity(main, m_rigidBody, false);
    if (!copy || m_effectProxyBody || !m_rigidBody->shape())
        return;
    // The kit has no body clone: the copy is a fixed body of the same shape at the same place.
    Kit::BodyDescription description;
    description.shape = m_rigidBody->shape();
    description.motion = Kit::MotionType::Fixed;
    description.mass = 0.0f;
    m_rigidBody->position(description.position);
    m_effectProxyBody = effect->createBody(description);
    if (!m_effectProxyBody)
        return;
    float rotation[4];
    m_rigidBody->rotation(rotation);
    m_effectProxyBody->setRotation(rotation);
    m_effectProxyBody->setFilterWord(kWaterLayer);
    m_effectProxyBody->setUserData(reinterpret_cast<uintptr_t>(&m_bodyInfo));
    m_manager->addEntity(effect, m_effectProxyBody, false);
}

void WaterPhysicsEntity::removeFromWorld()
{
    if (!m_manager)
        return;
    m_manager->removeEntity(m_rigidBody);
    if (m_effectProxyBody)
    {
        m_manager->releaseEntity(m_effectProxyBody);
        m_effectProxyBody = nullptr;
    }
}

AxisAlignedBox* WaterPhysicsEntity::getLocalBounds(AxisAlignedBox* out)
{
    *out = m_localBox;
    return out;
}

uint32_t WaterPhysicsEntity::getMaterialId(uint32_t shapeKey) const
{
    (void)shapeKey;
    return m_engineBlock.materialIdCount > 0 ? m_engineBlock.materialIds[0] : 0;
}

const MaterialContainerPair* WaterPhysicsEntity::getMaterial(uint32_t shapeKey) const
{
    (void)shapeKey;
    MaterialGrid* grid = m_manager ? m_manager->getMaterialGrid() : nullptr;
    // Every key reads as key 0's material (id 0 without shape keys).
    return grid ? grid->pairOf(m_engineBlock.materialIdOf(0)) : nullptr;
}

uint32_t WaterPhysicsEntity::castRay(PhysicsRayHit* hits, const PhysicsRayQuery& query)
{
    if ((query.m_flags & kQueryPassWater) || !hits || !m_rigidBody || !m_rigidBody->shape())
        return 0;
    ShapeRayCastOutput output;
    ClosestRayHitCollector collector(&output);
    castRayOnShape(*m_rigidBody->shape(), query, placedAt(*m_rigidBody), nullptr, collector);
    if (!(output.hitFraction < 1.0f))
        return 0;
    PhysicsRayHit& hit = hits[0];
    hit.m_normal = Vec4{output.normal[0], output.normal[1], output.normal[2], output.normal[3]};
    hit.m_fraction = output.hitFraction;
    hit.m_partIndex = 0;
    hit.m_material = m_bodyInfo.m_materialIds && m_engineBlock.materialIdCount > 0
                         ? m_bodyInfo.m_materialIds[0]
                         : 0;
    if (!(query.m_flags & kQueryKeepIds))
        completeRayHit(hit, query, &query.m_end);
    return 1;
}

void WaterPhysicsEntity::completeRayHit(PhysicsRayHit& hit, const PhysicsRayQuery& query,
                                        const Vec4* rayEnd)
{
    (void)query, (void)rayEnd;
    resolveHitMaterial(hit);
}

bool WaterPhysicsEntity::getWaterProbe(AxisAlignedBox& box, float& upper, float& lower) const
{
    box = m_localBox;
    upper = m_worldBox.max.y;
    lower = m_worldBox.min.y;
    return true;
}

float WaterPhysicsEntity::waterHeightAt(const Vec4& position) const
{
    if (position.x < m_localBox.min.x || position.x > m_localBox.max.x ||
        position.z < m_localBox.min.z || position.z > m_localBox.max.z)
        return kNoWaterLevel;
    PhysicsRayQuery query;
    query.m_start = Vec4{position.x, m_worldBox.max.y, position.z, 0.0f};
    query.m_end = Vec4{position.x, m_worldBox.min.y, position.z, 0.0f};
    query.m_maxHits = 1;
    query.m_flags = 1;
    query.m_materialMask = 0;
    PhysicsRayHit hit;
    if (const_cast<WaterPhysicsEntity*>(this)->castRay(&hit, query) == 0)
        return kNoWaterLevel;
    return query.m_start.y + (query.m_end.y - query.m_start.y) * hit.m_fraction;
}

} // namespace km
