// Ray casts and physics queries: the shared hit record and the manager's query operations.
#include "Engine/Physics/World/PhysicsQueries.h"

#include "Engine/Entity/MaterialGrid.h"
#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Engine/Physics/World/RigidBodyFactory.h"
#include "Engine/Physics/World/SpherePhantomObject.h"

#include <algorithm>

namespace km
{

using Platform::Physics::Body;
using Platform::Physics::MotionType;
using Platform::Physics::RayHit;

namespace
{

// Collision filter information of the plain ray casts: layer 1, group 0.
constexpr uint32_t kRayFilterInfo = 1;

Vec4 along(const Vec4& from, const Vec4& to, float t)
{
    return Vec4{from.x - from.x * t + to.x * t, from.y - from.y * t + to.y * t,
                from.z - from.z * t + to.z * t, from.w - from.w * t + to.w * t};
}

// Every hit of a sweep, kept to be sorted (the kit reports them in no set order).
class AllHitsCollector final : public Platform::Physics::RayCollector
{
public:
    float addHit(const RayHit& hit) override
    {
        m_hits.push_back(hit);
        return 1.0f;
    }
    qvstl::vector<RayHit> m_hits;
};

PhysicsBodyOwner* ownerOf(const Body* body)
{
    const PhysicsEntityBodyInfo* info = bodyInfoOf(body);
    return info ? info->m_owner : nullptr;
}

} // namespace

// ---- Hit record ----------------------------------------------------------------------------

void RayCastHit::setFromHavokHit(const RayHit* kitHit, const Vec4& from, const Vec4& to)
{
    entity = nullptr;
    if (!kitHit || !kitHit->body)
        return;
    PhysicsBodyOwner* owner = ownerOf(kitHit->body);
    if (!owner)
        return;
    partIdA =
        static_cast<int32_t>(kitHit->chain.depth > 0 ? kitHit->chain.key(0) : kitHit->shapeKey);
    partIdB = static_cast<int32_t>(kitHit->chain.key(1));
    fraction = kitHit->fraction;
    position = along(from, to, fraction);
    normal = Vec4{kitHit->normal[0], kitHit->normal[1], kitHit->normal[2], 0.0f};
    material = 0;
    entity = owner;
    // The entity's completion turns the hit's material id into its record.
    PhysicsRayHit hit;
    hit.m_normal = normal;
    hit.m_fraction = fraction;
    hit.m_shapeKey = partIdA;
    hit.m_material = 0;
    PhysicsRayQuery query;
    query.m_start = from;
    query.m_end = to;
    owner->completeRayHit(hit, query, &query.m_end);
    material = hit.m_material;
}

const char* getRigidBodyTypeName(int32_t type)
{
    switch (type)
    {
    case RBTypeCollision:
        return "collision";
    case RBTypeDetail:
        return "detail";
    case RBTypeCharacter:
        return "characterCollision";
    case RBTypeRaycast:
        return "raycast";
    default:
        return "<unknown>";
    }
}

void setRigidBodyType(Body* body, int32_t type)
{
    if (body)
        body->setProperty(kRigidBodyTypeProperty,
                          static_cast<uint64_t>(static_cast<int64_t>(type)));
}

const MaterialPropertyPhysicsData* findMaterialProperty(const MaterialGrid* grid,
                                                        const MaterialContainerPair* material)
{
    if (!grid)
        return nullptr;
    const TypeInfo* wanted[1] = {&MaterialPropertyPhysicsData::s_typeInfo};
    const MaterialTypeFilter filter{wanted, 1};
    MaterialObjectList found;
    if (grid->collectMaterialProperties(material ? material : grid->defaultPair(), found,
                                        &filter) == 0)
        return nullptr;
    return static_cast<const MaterialPropertyPhysicsData*>(found[0]);
}

bool isShapeCastHitAcceptable(const Body* body, bool fixedOnly, PhysicsBodyOwner* const* ignore)
{
    if (fixedOnly && body && body->motionType() != MotionType::Fixed)
        return false;
    if (ignore)
    {
        PhysicsBodyOwner* owner = ownerOf(body);
        if (owner && (owner == ignore[0] || owner == ignore[1]))
            return false;
    }
    return true;
}

// ---- Manager queries -----------------------------------------------------------------------

bool HavokPhysicsManager::rayCast(const Vec4& from, const Vec4& to, Vec4& hitPoint)
{
    if (!m_rayCastTarget)
        return false;
    PhysicsRayQuery query;
    query.m_start = from;
    query.m_end = to;
    query.m_flags = 0;
    query.m_maxHits = 1;
    (void)kRayFilterInfo; // the kit's entity casts take no filter word
    PhysicsRayHit hit;
    hit.m_material = static_cast<uintptr_t>(-1);
    if (m_rayCastTarget->castRay(&hit, query) == 0)
        return false;
    hitPoint = along(from, to, hit.m_fraction);
    return true;
}

float HavokPhysicsManager::getWaterHeight(const Vec4& point)
{
    if (!m_rayCastTarget)
        return kNoWaterHeight;
    AxisAlignedBox box{};
    float upper = 0.0f;
    float lower = 0.0f;
    if (!m_rayCastTarget->getWaterProbe(box, upper, lower))
        return kNoWaterHeight;
    // The box is tested in the horizontal plane first: points outside cost no ray.
    if (point.x < box.min.x || point.x > box.max.x || point.z < box.min.z || point.z > box.max.z)
        return kNoWaterHeight;
    PhysicsRayQuery query;
    query.m_start = Vec4{point.x, upper, point.z, 0.0f};
    query.m_end = Vec4{point.x, lower, point.z, 0.0f};
    query.m_maxHits = 1;
    // The water surface is probed against its detailed geometry; no material lets the ray on.
    query.m_flags = PhysicsRayFlag_Detailed;
    query.m_materialMask = 0;
    PhysicsRayHit hit;
    if (m_rayCastTarget->castRay(&hit, query) == 0)
        return kNoWaterHeight;
    return upper + (lower - upper) * hit.m_fraction;
}

bool HavokPhysicsManager::sweepCaster(PhysicsPhantomObject& caster, const Vec4& start,
                                      const Vec4& target, Vec4& hitPoint, bool fixedOnly,
                                      PhysicsBodyOwner* const* ignore, PhysicsBodyOwner** hitEntity)
{
    Platform::Physics::World* world = getKitWorld();
    Platform::Physics::Shape* shape = caster.getShape();
    if (!world || !shape)
        return false;
    const float from[3] = {start.x, start.y, start.z};
    const float to[3] = {target.x, target.y, target.z};
    AllHitsCollector collector;
    world->castLinear(*shape, from, to, collector);
    std::stable_sort(collector.m_hits.begin(), collector.m_hits.end(),
                     [](const RayHit& a, const RayHit& b) { return a.fraction < b.fraction; });
    for (const RayHit& hit : collector.m_hits)
    {
        if (!isShapeCastHitAcceptable(hit.body, fixedOnly, ignore))
            continue;
        const Vec4 startPoint{start.x, start.y, start.z, 0.0f};
        const Vec4 targetPoint{target.x, target.y, target.z, 0.0f};
        hitPoint = along(startPoint, targetPoint, hit.fraction);
        if (hitEntity)
            *hitEntity = ownerOf(hit.body);
        return true;
    }
    return false;
}

bool HavokPhysicsManager::shapeCastFrom(void* ignored, PhysicsPhantomObject* caster,
                                        const Vec4& start, const Vec4& target, Vec4& hitPoint,
                                        bool fixedOnly, PhysicsBodyOwner* const* ignore,
                                        PhysicsBodyOwner** hitEntity)
{
    (void)ignored;
    if (!caster)
        return false;
    if (!caster->isInWorld())
    {
        LinearTransform at = LinearTransform::identity();
        at.trans = Vec3{start.x, start.y, start.z, 1.0f};
        caster->setPosition(at);
    }
    return sweepCaster(*caster, start, target, hitPoint, fixedOnly, ignore, hitEntity);
}

bool HavokPhysicsManager::shapeCast(void* ignored, PhysicsPhantomObject* caster, const Vec4& target,
                                    Vec4& hitPoint, bool fixedOnly, PhysicsBodyOwner* const* ignore)
{
    (void)ignored;
    if (!caster)
        return false;
    LinearTransform at;
    caster->getTransform(&at);
    const Vec4 start{at.trans.x, at.trans.y, at.trans.z, 0.0f};
    return sweepCaster(*caster, start, target, hitPoint, fixedOnly, ignore, nullptr);
}

bool HavokPhysicsManager::findEffectBodiesInBox(const AxisAlignedBox& box,
                                                qvstl::vector<PhysicsBodyOwner*>& results)
{
    results.clear();
    Platform::Physics::World* world = getEffectKitWorld();
    if (!world)
        return true;
    ScopedLock guard(m_world->m_lock);
    const float min[3] = {box.min.x, box.min.y, box.min.z};
    const float max[3] = {box.max.x, box.max.y, box.max.z};
    Platform::Physics::Phantom* phantom = world->createAabbPhantom(min, max);
    if (!phantom)
        return true;
    world->addPhantom(phantom);
    for (int32_t i = 0; i < phantom->overlapCount(); ++i)
    {
        const Body* body = phantom->overlap(i);
        const uint32_t kind = physicsKindOf(body);
        if (kind == PhysicsKind_Static || kind == PhysicsKind_Dynamic)
            results.push_back(ownerOf(body));
    }
    world->removePhantom(phantom);
    world->destroyPhantom(phantom);
    return results.empty();
}

PhysicsPhantomObject* HavokPhysicsManager::createSpherePhantomObject(float radius)
{
    if (!getKitWorld())
        return nullptr;
    return new SpherePhantomObject(this, radius);
}

} // namespace km
