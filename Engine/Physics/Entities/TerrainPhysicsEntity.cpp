// The terrain physics entity and the terrain material map lookup; see the header.
#include "Engine/Physics/Entities/TerrainPhysicsEntity.h"

#include "Engine/Physics/Entities/PhysicsContactListener.h"
#include "Engine/Physics/Entities/TerrainHeightfield.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Engine/Physics/World/PhysicsResources.h"
#include "Engine/Physics/World/ShapeRayCast.h"
#include "Engine/Render/Terrain/TerrainCollisionData.h"
#include "Platform/Physics/PhysicsKit.h"

#include <algorithm>
#include <cmath>

namespace km
{

KM_CLASS(TerrainPhysicsEntity, PhysicsEntityBase, PhysicsWorld, )

namespace
{

// cells per metre x offset as an unsigned cell number: negative offsets become large and clamp.
uint32_t cellIndex(float cellsPerMetre, float offset, int32_t largest)
{
    const uint32_t top = largest < 0 ? 0u : uint32_t(largest);
    const float v = std::trunc(cellsPerMetre * offset);
    if (!(v >= 0.0f) || v >= 4294967296.0f)
        return top;
    return std::min(uint32_t(v), top);
}

// The byte at position wanted of a run-length coded row; false when the row ends first.
bool rowByte(const uint8_t* row, uint32_t length, uint32_t wanted, uint8_t& out)
{
    if (length == 0)
        return false;
    if (wanted == 0)
    {
        out = row[0];
        return true;
    }
    uint32_t position = 0;
    uint8_t previous = row[0];
    uint32_t i = 1;
    while (i < length)
    {
        const uint8_t b = row[i];
        if (b == previous)
        {
            if (i + 1 >= length)
                return false;
            const uint32_t count = row[i + 1];
            if (position + count >= wanted)
            {
                out = b;
                return true;
            }
            position += count;
            i += 2;
            continue;
        }
        if (++position == wanted)
        {
            out = b;
            return true;
        }
        previous = b;
        ++i;
    }
    return false;
}

} // namespace

const MaterialContainerPair* terrainMaterialAt(const TerrainCollisionData& map, float x, float z)
{
    const MaterialContainerPair* fallback = map.m_defaultMaterial;
    const uint32_t cx = cellIndex(map.m_cellsPerMetre, x - map.m_baseX, map.m_largestCell);
    const uint32_t cz = cellIndex(map.m_cellsPerMetre, z - map.m_baseZ, map.m_largestCell);
    if (!map.m_blocks || map.m_blockShift < 0 || map.m_blockShift > 31 || map.m_blocksPerRow < 0)
        return fallback;
    const uint64_t index = uint64_t(cx >> map.m_blockShift) +
                           uint64_t(cz >> map.m_blockShift) * uint64_t(map.m_blocksPerRow);
    if (index >= map.m_blockCount)
        return fallback;
    const TerrainMaterialBlock* block = map.m_blocks[index];
    if (!block || !block->m_rowOffsets || !block->m_rowData)
        return fallback;
    const uint32_t shift = block->m_shift & 31u;
    const int64_t dx = int64_t(cx) - block->m_firstX;
    const int64_t dz = int64_t(cz) - block->m_firstZ;
    if (dx < 0 || dz < 0)
        return fallback;
    const uint64_t column = uint64_t(dx) >> shift;
    const uint64_t row = uint64_t(dz) >> shift;
    if (row >= block->m_rowCount)
        return fallback;
    const uint32_t offset = block->m_rowOffsets[row];
    if (offset >= block->m_rowDataSize || column / 2 > UINT32_MAX)
        return fallback;
    uint8_t packed = 0;
    if (!rowByte(block->m_rowData + offset, block->m_rowDataSize - offset, uint32_t(column / 2),
                 packed))
        return fallback;
    const uint32_t entry = (column & 1) ? uint32_t(packed >> 4) : uint32_t(packed & 15u);
    const MaterialContainerPair* record = map.m_palette[entry];
    return record ? record : fallback;
}

TerrainPhysicsEntity::TerrainPhysicsEntity(const EntityCreationInfo& info,
                                           const TerrainPhysicsEntityCreateInfo& create)
    : PhysicsEntityBase(info, create.m_manager, create.m_flags, PhysicsKind_Terrain, 2),
      m_rigidBody(create.m_rigidBody), m_heightfield(create.m_heightfield),
      m_terrainData(create.m_terrainData)
{
    if (m_rigidBody)
    {
        m_rigidBody->addReference();
        if (const Platform::Physics::Shape* shape = m_rigidBody->shape())
        {
            float lo[3];
            float hi[3];
            shape->localBounds(lo, hi);
            m_localBox.min = Vec3{lo[0], lo[1], lo[2], 0.0f};
            m_localBox.max = Vec3{hi[0], hi[1], hi[2], 0.0f};
        }
    }
    if (m_heightfield)
    {
        m_sampleSpacing = m_heightfield->xScale();
        m_offsetX = m_heightfield->offsetX();
        m_offsetZ = m_heightfield->offsetZ();
    }
}

TerrainPhysicsEntity::~TerrainPhysicsEntity()
{
    if (m_manager)
    {
        if (m_effectBody)
            m_manager->releaseEntity(m_effectBody);
        if (m_rigidBody)
            m_manager->releaseEntity(m_rigidBody);
    }
    m_effectBody = nullptr;
    m_rigidBody = nullptr;
    if (m_contactListener)
    {
        m_contactListener->cancelQueuedRecords();
        delete m_contactListener;
        m_contactListener = nullptr;
    }
}

bool TerrainPhysicsEntity::isInWorld() const
{
    return m_manager && m_rigidBody && m_manager->isInWorld(m_rigidBody);
}

void TerrainPhysicsEntity::addToWorld()
{
    if (!m_manager || !m_rigidBody)
        return;
    m_rigidBody->setFilterWord(kTerrainLayer);
    m_rigidBody->setMotionType(Platform::Physics::MotionType::Fixed);
    m_rigidBody->setQuality((m_bodyInfo.m_physicsFlags & kQualityFlag) ? 2 : 0);
    m_rigidBody->setUserData(reinterpret_cast<uintptr_t>(&m_bodyInfo));
    m_manager->addEntity(m_manager->getKitWorld(), m_rigidBody, false);

    Platform::Physics::World* effectWorld = m_manager->getEffectKitWorld();
    if (m_manager->getRealm() == kServerRealm || !effectWorld ||
        effectWorld == m_manager->getKitWorld() || m_effectBody)
        return;
    Platform::Physics::BodyDescription description;
    description.shape = m_rigidBody->shape();
    description.motion = Platform::Physics::MotionType::Fixed;
    m_effectBody = effectWorld->createBody(description);
    if (!m_effectBody)
        return;
    m_effectBody->setUserData(m_rigidBody->userData());
    m_effectBody->setFilterWord(m_rigidBody->filterWord());
    float p[3];
    m_rigidBody->position(p);
    m_effectBody->setPosition(p);
    m_manager->addEntity(effectWorld, m_effectBody, false);
}

void TerrainPhysicsEntity::removeFromWorld()
{
    if (!m_manager || !m_rigidBody)
        return;
    m_manager->removeEntity(m_rigidBody);
    if (m_effectBody)
    {
        m_manager->releaseEntity(m_effectBody);
        m_effectBody = nullptr;
    }
}

SpatialEntity* TerrainPhysicsEntity::getPartEntity(uint32_t index) const
{
    (void)index;
    return m_partOwner;
}

void TerrainPhysicsEntity::setPartOwner(uint32_t index, SpatialEntity* owner)
{
    (void)index;
    m_partOwner = owner;
}

AxisAlignedBox* TerrainPhysicsEntity::getLocalBounds(AxisAlignedBox* out)
{
    *out = m_localBox;
    return out;
}

LinearTransform TerrainPhysicsEntity::bodyTransform() const
{
    LinearTransform t = LinearTransform::identity();
    if (m_rigidBody)
    {
        float p[3];
        m_rigidBody->position(p);
        t.trans = Vec3{p[0], p[1], p[2], 1.0f};
    }
    return t;
}

LinearTransform* TerrainPhysicsEntity::getTransform(LinearTransform* out)
{
    *out = bodyTransform();
    return out;
}

Vec4 TerrainPhysicsEntity::getPosition() const
{
    const LinearTransform t = bodyTransform();
    return Vec4{t.trans.x, t.trans.y, t.trans.z, 0.0f};
}

void TerrainPhysicsEntity::setTransform(const LinearTransform& t)
{
    const LinearTransform placed = normalizedAxes(t);
    const float p[3] = {placed.trans.x, placed.trans.y, placed.trans.z};
    if (m_rigidBody)
        m_rigidBody->setPosition(p);
    if (m_effectBody)
        m_effectBody->setPosition(p);
}

uint32_t TerrainPhysicsEntity::getPartTransforms(QuatTransform* out) const
{
    out[0] = QuatTransform::fromLinearTransform(bodyTransform(), false);
    return 1;
}

QuatTransform& TerrainPhysicsEntity::getPartTransform(uint32_t index, QuatTransform& out) const
{
    (void)index;
    return out;
}

QuatTransform& TerrainPhysicsEntity::getQuatTransform(QuatTransform& out) const
{
    out = QuatTransform::fromLinearTransform(bodyTransform(), true);
    return out;
}

const MaterialContainerPair* TerrainPhysicsEntity::getMaterialAtPosition(float x, float z) const
{
    return m_terrainData ? terrainMaterialAt(*m_terrainData, x, z) : nullptr;
}

const MaterialContainerPair* TerrainPhysicsEntity::getMaterialAt(uint32_t shapeKey,
                                                                 const Vec3& position) const
{
    (void)shapeKey;
    return getMaterialAtPosition(position.x, position.z);
}

uint32_t TerrainPhysicsEntity::castRay(PhysicsRayHit* hits, const PhysicsRayQuery& query)
{
    if ((query.m_flags & kRayExcludesTerrain) != 0 || !m_rigidBody || !m_heightfield)
        return 0;
    const float dx = query.m_end.x - query.m_start.x;
    const float dy = query.m_end.y - query.m_start.y;
    const float dz = query.m_end.z - query.m_start.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(length > 0.0f))
        return 0;
    const float scale = kRaySlack / length;
    PhysicsRayQuery extended = query;
    extended.m_start = Vec4{query.m_start.x - dx * scale, query.m_start.y - dy * scale,
                            query.m_start.z - dz * scale, 0.0f};
    extended.m_end = Vec4{query.m_end.x + dx * scale, query.m_end.y + dy * scale,
                          query.m_end.z + dz * scale, 0.0f};
    const float f = kRaySlack / (length + 2.0f * kRaySlack);

    ClosestShapeHitCollector collector;
    m_heightfield->castRay(extended, bodyTransform(), collector);
    const float g = collector.m_stored.fraction;
    if (!collector.m_hit || !(g < 1.0f) || g < 0.99f * f || g > 1.0f - 0.99f * f)
        return 0;
    PhysicsRayHit& hit = hits[0];
    const float* n = collector.m_stored.normal;
    hit.m_normal = Vec4{n[0], n[1], n[2], 0.0f};
    hit.m_fraction = g;
    hit.m_partIndex = 0;
    hit.m_shapeKey = 0;
    hit.m_material = 0;
    if ((query.m_flags & kRayKeepsMaterial) == 0)
        completeRayHit(hit, extended, &extended.m_end);
    hit.m_fraction = std::clamp((g - f) / (1.0f - 2.0f * f), 0.0f, 1.0f);
    return 1;
}

void TerrainPhysicsEntity::completeRayHit(PhysicsRayHit& hit, const PhysicsRayQuery& query,
                                          const Vec4* rayEnd)
{
    const Vec4 end = rayEnd ? *rayEnd : query.m_end;
    const float t = hit.m_fraction;
    const float x = query.m_start.x + (end.x - query.m_start.x) * t;
    const float z = query.m_start.z + (end.z - query.m_start.z) * t;
    hit.m_material = reinterpret_cast<uintptr_t>(getMaterialAtPosition(x, z));
}

void TerrainPhysicsEntity::addContactListener(PhysicsContactHandler* handler)
{
    removeContactListener();
    if (!m_rigidBody)
        return;
    m_contactListener = createEntityContactListener(m_manager, handler, m_rigidBody, motionClass(),
                                                    m_bodyInfo.m_physicsFlags);
    m_rigidBody->addContactListener(m_contactListener);
}

void TerrainPhysicsEntity::removeContactListener()
{
    if (!m_contactListener)
        return;
    m_rigidBody->removeContactListener(m_contactListener);
    m_contactListener->cancelQueuedRecords();
    delete m_contactListener;
    m_contactListener = nullptr;
}

void TerrainPhysicsEntity::updateTileCache(float seconds, bool skipFlush)
{
    if (m_heightfield)
        m_heightfield->endOfStep(seconds, skipFlush);
}

void TerrainPhysicsEntity::markRegion(const int32_t region[4], int32_t page)
{
    if (m_heightfield)
        m_heightfield->markRegion(region[0], region[1], region[2], region[3], page);
}

void TerrainPhysicsEntity::refreshCollision()
{
    if (!m_rigidBody)
        return;
    AxisAlignedBox local{};
    getLocalBounds(&local);
    const AxisAlignedBox box = placeBox(local, bodyTransform());
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    for (Platform::Physics::Body* body : {m_rigidBody, m_effectBody})
    {
        Platform::Physics::World* world = body ? body->world() : nullptr;
        if (!world)
            continue;
        world->refreshFilter(*body);
        world->activateInBox(lo, hi);
    }
}

} // namespace km
