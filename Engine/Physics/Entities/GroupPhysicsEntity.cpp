// The group physics entity; see the header.
#include "Engine/Physics/Entities/GroupPhysicsEntity.h"

#include "Engine/Physics/Entities/PhysicsContactListener.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/MaterialGrid.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Engine/Physics/World/PhysicsResources.h"
#include "Engine/Physics/World/ShapeRayCast.h"

#include <algorithm>
#include <cstring>

namespace km
{

namespace Kit = Platform::Physics;

KM_CLASS(GroupPhysicsEntity, PhysicsEntityBase, PhysicsWorld, )

namespace
{

constexpr uint32_t kGroupLayer = 1;
constexpr uint32_t kItemShift = 16;
constexpr uint32_t kItemMask = 0xFFFu; // bits 16-27 of a material word

LinearTransform transformOf(const GroupSubPart& sub)
{
    const float x = sub.rotation[0], y = sub.rotation[1], z = sub.rotation[2], w = sub.rotation[3];
    LinearTransform t = LinearTransform::identity();
    t.right =
        Vec3{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y), 0.0f};
    t.up =
        Vec3{2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x), 0.0f};
    t.forward =
        Vec3{2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y), 0.0f};
    t.trans = Vec3{sub.translation[0], sub.translation[1], sub.translation[2], 1.0f};
    return t;
}

float dotRow(const Vec3& row, const float v[3])
{
    return row.x * v[0] + row.y * v[1] + row.z * v[2];
}

// Lets rays and contacts through parts that are off: a mesh key passes when its part's bit is set.
class GroupPartFilter final : public RayShapeCollectionFilter
{
public:
    explicit GroupPartFilter(const GroupPhysicsEntity& group) : m_group(group) {}
    bool isCollisionEnabled(const Kit::Shape& container, uint32_t key) const override
    {
        (void)container;
        const int32_t sub = m_group.subPartOfKey(key);
        if (sub < 0)
            return false;
        return m_group.isPartEnabled(m_group.getFirstPartOfSubPartNumber(sub) +
                                     (m_group.identifierOf(key) & 0xFFu));
    }

private:
    const GroupPhysicsEntity& m_group;
};

// The filter of a part item's detail shape: a list child passes when the part numbered by the
// sub-part's first part plus the child's user word is on; a mesh triangle uses the mesh's own
// user word the same way; children of any other container never pass.
class GroupDetailFilter final : public RayShapeCollectionFilter
{
public:
    GroupDetailFilter(const GroupPhysicsEntity& group, uint32_t firstPart)
        : m_group(group), m_firstPart(firstPart)
    {
    }
    bool isCollisionEnabled(const Kit::Shape& container, uint32_t key) const override
    {
        uint64_t word = 0;
        if (container.type() == Kit::ShapeType::List)
        {
            if (static_cast<int64_t>(key) >= container.childCount())
                return false;
            const Kit::Shape* child = container.child(static_cast<int32_t>(key));
            if (!child)
                return false;
            word = static_cast<uint32_t>(child->userData());
        }
        else if (container.type() == Kit::ShapeType::Mesh ||
                 container.type() == Kit::ShapeType::Triangle)
            word = static_cast<uint32_t>(container.userData());
        else
            return false;
        return m_group.isPartEnabled(static_cast<uint32_t>(m_firstPart + word));
    }

private:
    const GroupPhysicsEntity& m_group;
    uint32_t m_firstPart;
};

// Whether the segment from a to b meets the box [lo, hi] (slab test).
bool segmentMeetsBox(const float a[3], const float b[3], const float lo[3], const float hi[3])
{
    float enter = 0.0f, leave = 1.0f;
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        const float d = b[axis] - a[axis];
        if (d == 0.0f)
        {
            if (a[axis] < lo[axis] || a[axis] > hi[axis])
                return false;
            continue;
        }
        float t0 = (lo[axis] - a[axis]) / d, t1 = (hi[axis] - a[axis]) / d;
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave)
            return false;
    }
    return true;
}

// The material id at an index of a physics data's id table (0 outside it).
uint32_t materialIdAt(const PhysicsEngineBlock& block, uint32_t index)
{
    return index < block.materialIdCount ? block.materialIds[index] : 0;
}

bool sphereMeetsBox(const float centre[3], float radius, const AxisAlignedBox& box)
{
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    float distance = 0.0f;
    for (int32_t i = 0; i < 3; ++i)
    {
        const float d = centre[i] < lo[i]   ? lo[i] - centre[i]
                        : centre[i] > hi[i] ? centre[i] - hi[i]
                                            : 0.0f;
        distance += d * d;
    }
    return distance <= radius * radius;
}

} // namespace

uint32_t insertRayHit(PhysicsRayHit* hits, uint32_t count, uint32_t capacity,
                      const PhysicsRayHit& hit)
{
    uint32_t place = 0;
    while (place < count && hits[place].m_fraction <= hit.m_fraction)
        ++place;
    if (place >= capacity)
        return count;
    const uint32_t kept = count < capacity ? count : capacity - 1;
    for (uint32_t i = kept; i > place; --i)
        hits[i] = hits[i - 1];
    hits[place] = hit;
    return kept + 1;
}

GroupPhysicsEntity::GroupPhysicsEntity(const EntityCreationInfo& info,
                                       const GroupCreateInfo& create)
    : PhysicsEntityBase(info, create.m_manager, create.m_flags, PhysicsKind_Group,
                        PhysicsMotion_Fixed),
      m_rigidBody(create.m_rigidBody), m_effectProxyBody(create.m_effectProxyBody),
      m_partCount(create.m_partCount), m_physicsData(create.m_physicsData)
{
    if (m_partCount > 32)
    {
        const size_t bytes = ((m_partCount + 7) / 8 + 15) & ~size_t(15);
        m_bitBlock = static_cast<uint8_t*>(engineAllocAligned(bytes, 16));
        if (m_bitBlock)
            std::memset(m_bitBlock, 0, bytes);
        else
            m_partCount = 32; // the parts past the inline bits stay off for good
    }
    for (uint32_t i = 0; i < create.m_partItemCount && create.m_partItems; ++i)
        m_partItems.push_back(create.m_partItems[i]);
    if (m_physicsData)
        m_physicsData->addReference();
    if (m_rigidBody)
        m_rigidBody->addReference();
    if (m_effectProxyBody)
        m_effectProxyBody->addReference();
    if (m_rigidBody && m_rigidBody->shape())
    {
        float lo[3], hi[3];
        m_rigidBody->shape()->localBounds(lo, hi);
        m_localBox.min = Vec3{lo[0], lo[1], lo[2], 0.0f};
        m_localBox.max = Vec3{hi[0], hi[1], hi[2], 0.0f};
    }
    m_parts.resize(m_partCount);
    for (GroupPart& part : m_parts)
        part = GroupPart{this, -1, 0xFF};
    if (m_physicsData && (m_physicsData->m_flags & 1u) && m_manager &&
        m_manager->getCreateInfo().flag2)
        m_bodyInfo.m_physicsFlags |= PhysicsFlag_ImpactPush;
    refreshBodyInfo();
    for (Kit::Body* body : {m_rigidBody, m_effectProxyBody})
        if (body)
            body->setUserData(reinterpret_cast<uintptr_t>(&m_bodyInfo));
}

GroupPhysicsEntity::~GroupPhysicsEntity()
{
    // Unregistered before the bodies go: another holder may keep the main body alive.
    removeContactListener();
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
    if (m_physicsData)
        m_physicsData->releaseReference();
    generalHeapFree(m_bitBlock);
}

uint8_t* GroupPhysicsEntity::bits() const
{
    return m_bitBlock ? m_bitBlock
                      : reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(&m_inlineBits));
}

uint32_t GroupPhysicsEntity::partIndex(uint32_t index) const
{
    return (m_bodyInfo.m_physicsFlags & PhysicsFlag_SinglePart) ? 0 : index;
}

void GroupPhysicsEntity::setBit(uint32_t index, bool on)
{
    const uint8_t mask = static_cast<uint8_t>(1u << (index & 7));
    uint8_t& byte = bits()[index >> 3];
    byte = on ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

void GroupPhysicsEntity::refreshBodyInfo()
{
    m_engineBlock = PhysicsEngineBlock::read(m_physicsData);
    m_bodyInfo.m_materialSlots = m_engineBlock.materialSlots;
    m_bodyInfo.m_materialIds = m_engineBlock.materialIds;
    m_bodyInfo.m_partEnabledBits = bits();
    m_bodyInfo.m_partCount = static_cast<uint16_t>(m_partCount);
    m_bodyInfo.m_lastMaterialIndex =
        m_physicsData ? static_cast<uint8_t>(m_physicsData->m_entryCount - 1) : 0;
    m_bodyInfo.m_mass = 0.0f;
}

// ---- World membership --------------------------------------------------------------------------

bool GroupPhysicsEntity::isInWorld() const
{
    return m_manager && m_manager->isInWorld(m_rigidBody);
}

void GroupPhysicsEntity::addToWorld()
{
    if (!m_manager || !m_rigidBody)
        return;
    m_rigidBody->setFilterWord(kGroupLayer);
    m_rigidBody->setMotionType(Kit::MotionType::Fixed);
    m_manager->addEntity(m_manager->getKitWorld(), m_rigidBody, false);
    if (m_effectProxyBody)
    {
        m_effectProxyBody->setFilterWord(kGroupLayer);
        m_manager->addEntity(m_manager->getEffectKitWorld(), m_effectProxyBody, false);
    }
}

void GroupPhysicsEntity::removeFromWorld()
{
    if (!m_manager)
        return;
    for (Kit::Body* body : {m_rigidBody, m_effectProxyBody})
        if (body)
            m_manager->removeEntity(body);
}

void GroupPhysicsEntity::removeEffectProxy()
{
    if (!m_effectProxyBody)
        return;
    if (m_manager)
        m_manager->releaseEntity(m_effectProxyBody);
    else
        releaseBodyReference(m_effectProxyBody);
    m_effectProxyBody = nullptr;
}

void GroupPhysicsEntity::addContactListener(PhysicsContactHandler* handler)
{
    removeContactListener();
    if (!m_rigidBody)
        return;
    m_contactListener = createEntityContactListener(m_manager, handler, m_rigidBody, motionClass(),
                                                    m_bodyInfo.m_physicsFlags);
    m_rigidBody->addContactListener(m_contactListener);
}

void GroupPhysicsEntity::removeContactListener()
{
    if (!m_contactListener)
        return;
    m_rigidBody->removeContactListener(m_contactListener);
    m_contactListener->cancelQueuedRecords();
    delete m_contactListener;
    m_contactListener = nullptr;
}

AxisAlignedBox* GroupPhysicsEntity::getLocalBounds(AxisAlignedBox* out)
{
    *out = m_localBox;
    return out;
}

// ---- Parts -------------------------------------------------------------------------------------

SpatialEntity* GroupPhysicsEntity::getPartEntity(uint32_t index) const
{
    index = partIndex(index);
    return index < m_parts.size() ? m_parts[index].owner : nullptr;
}

bool GroupPhysicsEntity::isPartEnabled(uint32_t index) const
{
    index = partIndex(index);
    return index < m_partCount && (bits()[index >> 3] >> (index & 7)) & 1u;
}

bool GroupPhysicsEntity::isPartBitSet(uint32_t localIndex, uint32_t firstPart) const
{
    const uint32_t index = firstPart + localIndex;
    return index < m_partCount && (bits()[index >> 3] >> (index & 7)) & 1u;
}

void GroupPhysicsEntity::setPartEntity(uint32_t index, SpatialEntity* entity)
{
    index = partIndex(index);
    if (index < m_parts.size())
        m_parts[index].owner = entity;
}

void GroupPhysicsEntity::enablePart(uint32_t index)
{
    index = partIndex(index);
    if (index >= m_partCount)
        return;
    setBit(index, true);
    refreshPart(index);
}

void GroupPhysicsEntity::disablePart(uint32_t index)
{
    index = partIndex(index);
    if (index >= m_partCount)
        return;
    setBit(index, false);
    refreshPart(index);
}

uint32_t GroupPhysicsEntity::getFirstPartOfSubPart(uint32_t index) const
{
    index = partIndex(index);
    if (index >= m_parts.size() || m_parts[index].indexInSubPart == 0xFF)
        return index;
    return index - m_parts[index].indexInSubPart;
}

uint32_t GroupPhysicsEntity::getFirstPartOfSubPartNumber(int32_t subPart) const
{
    return subPart >= 0 && static_cast<size_t>(subPart) < m_subParts.size()
               ? m_subParts[static_cast<size_t>(subPart)].firstPart
               : 0;
}

LinearTransform GroupPhysicsEntity::getPartTransform(uint32_t index) const
{
    index = partIndex(index);
    if (index >= m_parts.size() || m_parts[index].subPart < 0)
        return LinearTransform::identity();
    return transformOf(m_subParts[static_cast<size_t>(m_parts[index].subPart)]);
}

bool GroupPhysicsEntity::getPartBox(uint32_t index, AxisAlignedBox& out) const
{
    index = partIndex(index);
    if (index >= m_parts.size() || m_parts[index].subPart < 0)
        return false;
    const uint32_t item = getSubPartItem(static_cast<uint32_t>(m_parts[index].subPart));
    if (item >= m_partItems.size())
        return false;
    const PhysicsEngineBlock block = PhysicsEngineBlock::read(m_partItems[item].data);
    const uint32_t local = m_parts[index].indexInSubPart;
    if (!block.partBoxes || local >= block.partCount)
        return false;
    const float* box = block.partBoxes + 8 * local;
    out.min = Vec3{box[0] * block.scale, box[1] * block.scale, box[2] * block.scale, 0.0f};
    out.max = Vec3{box[4] * block.scale, box[5] * block.scale, box[6] * block.scale, 0.0f};
    return true;
}

void GroupPhysicsEntity::wakeBox(const AxisAlignedBox& box)
{
    for (Kit::Body* body : {m_rigidBody, m_effectProxyBody})
    {
        if (!body || !body->world())
            continue;
        body->world()->refreshFilter(*body);
        if (m_manager)
            m_manager->wakeBodiesInAabb(body, box, body == m_effectProxyBody);
    }
}

void GroupPhysicsEntity::refreshPart(uint32_t index)
{
    AxisAlignedBox local{};
    if (!getPartBox(index, local))
        return;
    wakeBox(placeBox(local, getPartTransform(index)));
}

void GroupPhysicsEntity::wakeAroundBody()
{
    wakeBox(m_localBox);
}

void GroupPhysicsEntity::setShape(const GroupSubPart* subParts, uint32_t count)
{
    m_subParts.clear();
    m_subPartItems.clear();
    for (uint32_t i = 0; i < count; ++i)
    {
        m_subParts.push_back(subParts[i]);
        m_subPartItems.push_back(
            static_cast<uint16_t>((subParts[i].materialWord >> kItemShift) & kItemMask));
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t first = subParts[i].firstPart;
        const uint32_t next = i + 1 < count ? subParts[i + 1].firstPart : m_partCount;
        for (uint32_t p = first; p < next && p < m_partCount; ++p)
        {
            m_parts[p].subPart = static_cast<int16_t>(i);
            m_parts[p].indexInSubPart = static_cast<uint8_t>(p - first);
        }
    }
}

Kit::Shape* GroupPhysicsEntity::getShape() const
{
    return m_rigidBody ? m_rigidBody->shape() : nullptr;
}

Kit::Shape* GroupPhysicsEntity::getPartItemDetail(uint32_t index) const
{
    return index < m_partItems.size() ? m_partItems[index].detailShape : nullptr;
}

int32_t GroupPhysicsEntity::subPartOfKey(uint32_t key) const
{
    for (size_t i = 0; i < m_subParts.size(); ++i)
    {
        const GroupSubPart& sub = m_subParts[i];
        if (key >= sub.firstTriangle && key - sub.firstTriangle < sub.triangleCount)
            return static_cast<int32_t>(i);
    }
    return -1;
}

uint32_t GroupPhysicsEntity::identifierOf(uint32_t key) const
{
    const Kit::Shape* shape = getShape();
    const int32_t word = shape ? shape->materialOf(key) : -1;
    return word < 0 ? 0u : static_cast<uint32_t>(word);
}

// ---- Materials ---------------------------------------------------------------------------------

uint32_t GroupPhysicsEntity::getMaterialId(uint32_t shapeKey) const
{
    // Without physics data every key reads as id 0.
    return m_engineBlock.materialIdOf(shapeKey);
}

const MaterialContainerPair* GroupPhysicsEntity::getMaterial(uint32_t shapeKey) const
{
    MaterialGrid* grid = m_manager ? m_manager->getMaterialGrid() : nullptr;
    if (!grid)
        return nullptr;
    // A group without physics data has no materials of its own: the default record.
    return m_physicsData ? grid->pairOf(getMaterialId(shapeKey)) : grid->defaultPair();
}

uint32_t GroupPhysicsEntity::groupMaterialId(uint32_t materialIndex) const
{
    return materialIdAt(m_engineBlock, materialIndex);
}

void GroupPhysicsEntity::completeRayHit(PhysicsRayHit& hit, const PhysicsRayQuery& query,
                                        const Vec4* rayEnd)
{
    (void)query, (void)rayEnd;
    resolveHitMaterial(hit);
}

// ---- Queries -----------------------------------------------------------------------------------

PhysicsRayHit GroupPhysicsEntity::coarseHit(const float normal[4], float fraction,
                                            uint32_t key) const
{
    const int32_t sub = subPartOfKey(key);
    const uint32_t word = identifierOf(key);
    PhysicsRayHit hit{};
    hit.m_normal = Vec4{normal[0], normal[1], normal[2], normal[3]};
    hit.m_fraction = fraction;
    hit.m_partIndex = static_cast<int32_t>(getFirstPartOfSubPartNumber(sub) + (word & 0xFFu));
    hit.m_shapeKey = -1;
    hit.m_material = groupMaterialId((word >> 8) & 0xFFu);
    return hit;
}

uint32_t GroupPhysicsEntity::castRay(PhysicsRayHit* hits, const PhysicsRayQuery& query)
{
    const Kit::Shape* shape = getShape();
    if ((query.m_flags & kQuerySkip) || !shape || !hits)
        return 0;
    const uint32_t capacity =
        query.m_maxHits < kShapeRayHitSlots ? query.m_maxHits : kShapeRayHitSlots;
    NearestMeshHitsCollector collector(capacity);
    GroupPartFilter filter(*this);
    castRayOnShape(*shape, query, LinearTransform::identity(), &filter, collector);
    NearestMeshHitsCollector::Slot* slots = collector.m_slots;
    std::stable_sort(
        slots, slots + collector.m_count,
        [](const NearestMeshHitsCollector::Slot& a, const NearestMeshHitsCollector::Slot& b)
        { return a.fraction < b.fraction; });
    uint32_t count = 0;
    if ((query.m_flags & kQueryDetail) && !m_partItems.empty())
        count = castDetail(hits, capacity, query, slots, collector.m_count);
    else
        for (uint32_t i = 0; i < collector.m_count && count < capacity; ++i)
        {
            const PhysicsRayHit hit =
                coarseHit(slots[i].normal, slots[i].fraction, slots[i].meshKey);
            count = insertRayHit(hits, count, capacity, hit);
            if ((hit.m_material & query.m_materialMask) == 0)
                break;
        }
    if (!(query.m_flags & kQueryKeepIds))
        for (uint32_t i = 0; i < count; ++i)
            completeRayHit(hits[i], query, &query.m_end);
    return count;
}

uint32_t GroupPhysicsEntity::castDetail(PhysicsRayHit* hits, uint32_t capacity,
                                        const PhysicsRayQuery& query,
                                        const NearestMeshHitsCollector::Slot* coarse,
                                        uint32_t coarseCount)
{
    // Candidate keys: the coarse hits' keys, then up to kShapeRayHitSlots further mesh keys whose
    // triangle bounds the ray crosses (whatever their parts' bits), each key once. coarseSlot
    // remembers which coarse hit a candidate came from.
    constexpr uint32_t kMaxCandidates = 2 * kShapeRayHitSlots;
    uint32_t keys[kMaxCandidates];
    int32_t coarseSlot[kMaxCandidates];
    uint32_t candidates = 0;
    const auto taken = [&](uint32_t key)
    { return std::find(keys, keys + candidates, key) != keys + candidates; };
    for (uint32_t i = 0; i < coarseCount && candidates < kMaxCandidates; ++i)
        if (!taken(coarse[i].meshKey))
        {
            keys[candidates] = coarse[i].meshKey;
            coarseSlot[candidates++] = static_cast<int32_t>(i);
        }
    const Kit::Shape* shape = getShape();
    const float from[3] = {query.m_start.x, query.m_start.y, query.m_start.z};
    const float to[3] = {query.m_end.x, query.m_end.y, query.m_end.z};
    Kit::TriangleShape triangle;
    uint32_t further = 0;
    for (int32_t t = 0;
         t < shape->triangleCount() && further < kShapeRayHitSlots && candidates < kMaxCandidates;
         ++t)
    {
        const uint32_t key = static_cast<uint32_t>(t);
        if (taken(key) || !shape->triangle(t, triangle))
            continue;
        float lo[3], hi[3];
        for (int32_t axis = 0; axis < 3; ++axis)
        {
            const float a = triangle.vertices[0][axis], b = triangle.vertices[1][axis],
                        c = triangle.vertices[2][axis];
            lo[axis] = std::min(a, std::min(b, c));
            hi[axis] = std::max(a, std::max(b, c));
        }
        if (!segmentMeetsBox(from, to, lo, hi))
            continue;
        keys[candidates] = key;
        coarseSlot[candidates++] = -1;
        ++further;
    }

    uint32_t handled[kMaxCandidates]; // first part numbers of the sub-parts done
    uint32_t handledCount = 0;
    uint32_t count = 0;
    for (uint32_t k = 0; k < candidates; ++k)
    {
        const int32_t sub = subPartOfKey(keys[k]);
        if (sub < 0)
            continue;
        const uint32_t first = getFirstPartOfSubPartNumber(sub);
        if (std::find(handled, handled + handledCount, first) != handled + handledCount)
            continue;
        handled[handledCount++] = first;
        const uint32_t item = getSubPartItem(static_cast<uint32_t>(sub));
        Kit::Shape* detail = getPartItemDetail(item);
        if (!detail)
        {
            // No finer shape: the coarse hit stands, when the candidate came from one.
            if (coarseSlot[k] >= 0)
            {
                const NearestMeshHitsCollector::Slot& slot = coarse[coarseSlot[k]];
                count = insertRayHit(hits, count, capacity,
                                     coarseHit(slot.normal, slot.fraction, slot.meshKey));
            }
            continue;
        }
        NearestShapeHitsCollector collector(capacity);
        GroupDetailFilter filter(*this, first);
        castRayOnShape(*detail, query, transformOf(m_subParts[static_cast<size_t>(sub)]), &filter,
                       collector);
        const PhysicsEngineBlock itemBlock = PhysicsEngineBlock::read(m_partItems[item].data);
        const uint32_t coarseWord = identifierOf(keys[k]);
        for (uint32_t j = 0; j < collector.m_count; ++j)
        {
            PhysicsRayHit hit{};
            collector.getHit(j, hit, *detail);
            const int32_t materialIndex =
                static_cast<int32_t>(static_cast<intptr_t>(hit.m_material));
            hit.m_partIndex = static_cast<int32_t>(first + collector.m_slots[j].userWord);
            hit.m_shapeKey = -1;
            hit.m_material = materialIndex >= 0
                                 ? materialIdAt(itemBlock, static_cast<uint32_t>(materialIndex))
                                 : groupMaterialId((coarseWord >> 8) & 0xFFu);
            count = insertRayHit(hits, count, capacity, hit);
        }
    }
    // The list ends with the first hit whose material the mask does not let through.
    for (uint32_t i = 0; i < count; ++i)
        if ((hits[i].m_material & query.m_materialMask) == 0)
            return i + 1;
    return count;
}

uint32_t GroupPhysicsEntity::queryPartsInSphere(const Vec4& centre, float radius,
                                                qvstl::vector<GroupSphereEntry>& results,
                                                bool collectAll)
{
    const Kit::Shape* shape = getShape();
    if (!shape)
        return static_cast<uint32_t>(results.size());
    // The mesh keys whose bounds meet the sphere's box, ascending (triangle order).
    qvstl::vector<uint32_t> keys;
    const float lo[3] = {centre.x - radius, centre.y - radius, centre.z - radius};
    const float hi[3] = {centre.x + radius, centre.y + radius, centre.z + radius};
    Kit::TriangleShape triangle;
    for (int32_t t = 0; t < shape->triangleCount(); ++t)
    {
        if (!shape->triangle(t, triangle))
            continue;
        bool overlaps = true;
        for (int32_t axis = 0; axis < 3 && overlaps; ++axis)
        {
            const float a = triangle.vertices[0][axis], b = triangle.vertices[1][axis],
                        c = triangle.vertices[2][axis];
            const float tMin = std::min(a, std::min(b, c));
            const float tMax = std::max(a, std::max(b, c));
            overlaps = tMax >= lo[axis] && tMin <= hi[axis];
        }
        if (overlaps)
            keys.push_back(static_cast<uint32_t>(t));
    }
    size_t k = 0;
    while (k < keys.size())
    {
        const int32_t sub = subPartOfKey(keys[k]);
        size_t end = k;
        while (end < keys.size() && subPartOfKey(keys[end]) == sub)
            ++end;
        if (sub < 0)
        {
            k = end;
            continue;
        }
        const GroupSubPart& subPart = m_subParts[static_cast<size_t>(sub)];
        GroupSphereEntry entry;
        entry.firstPart = subPart.firstPart;
        entry.transform = transformOf(subPart);
        const LinearTransform& t = entry.transform;
        const float offset[3] = {centre.x - t.trans.x, centre.y - t.trans.y, centre.z - t.trans.z};
        const float scale = dotRow(t.right, &t.right.x);
        const float local[3] = {dotRow(t.right, offset) / scale, dotRow(t.up, offset) / scale,
                                dotRow(t.forward, offset) / scale};
        uint8_t visited[kSphereVisitParts / 8] = {};
        bool kept = false;
        for (size_t i = k; i < end; ++i)
        {
            const uint32_t part = subPart.firstPart + (identifierOf(keys[i]) & 0xFFu);
            if (!isPartEnabled(part))
                continue;
            const uint32_t localIndex = part - subPart.firstPart;
            if (localIndex < kSphereVisitParts)
            {
                uint8_t& byte = visited[localIndex >> 3];
                const uint8_t mask = static_cast<uint8_t>(1u << (localIndex & 7));
                if (byte & mask)
                    continue;
                byte |= mask;
            }
            AxisAlignedBox box{};
            if (!getPartBox(part, box) || !sphereMeetsBox(local, radius, box))
                continue;
            kept = true;
            if (!collectAll)
                break;
            entry.parts.push_back(GroupPartRecord{box, part});
        }
        if (kept)
            results.push_back(std::move(entry));
        k = end;
    }
    return static_cast<uint32_t>(results.size());
}

} // namespace km
