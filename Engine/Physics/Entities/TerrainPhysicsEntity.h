// The physics entity of the level's terrain: one fixed kit body whose shape is the terrain
// heightfield, placed so that the shape's sample (0, 0) lies at (-s/2, 0, -s/2) for a terrain of
// world size s. Rays hit the ground with 0.1 m of slack at both ends; the ground material under
// a position comes from the terrain's material map. On a client with an effect world of its own,
// a fixed copy of the body joins that world.
//
// Entry points: TerrainPhysicsEntity, terrainMaterialAt.
#pragma once

#include "Engine/Physics/Entities/PhysicsEntity.h"

namespace km
{

struct TerrainCollisionData;
class TerrainHeightfieldShape;

// The material map's record at world (x, z): positions clamp to the map's largest cell; a
// missing block, a block or row that the content describes wrongly, or an empty palette entry
// gives the default record.
const MaterialContainerPair* terrainMaterialAt(const TerrainCollisionData& map, float x, float z);

struct TerrainPhysicsEntityCreateInfo
{
    HavokPhysicsManager* m_manager = nullptr;
    uint32_t m_flags = 0;
    Platform::Physics::Body* m_rigidBody = nullptr; // fixed, its shape the heightfield's
    TerrainHeightfieldShape* m_heightfield = nullptr;
    const TerrainCollisionData* m_terrainData = nullptr;
};

class TerrainPhysicsEntity final : public PhysicsEntityBase
{
    KM_REFLECTED_CLASS(TerrainPhysicsEntity)
public:
    static constexpr uint32_t kRayExcludesTerrain = 0x8;
    static constexpr uint32_t kRayKeepsMaterial = 0x2;
    static constexpr float kRaySlack = 0.1f;
    static constexpr uint32_t kTerrainLayer = 16;
    static constexpr uint32_t kQualityFlag = 1u << 21;

    TerrainPhysicsEntity(const EntityCreationInfo& info,
                         const TerrainPhysicsEntityCreateInfo& create);
    ~TerrainPhysicsEntity() override;

    float getMass() const override { return 0.0f; }
    float getInverseMass() const override { return 0.0f; }
    bool isStaticOrInactive() const override { return true; }
    bool isInWorld() const override;
    void addToWorld() override;
    void removeFromWorld() override;
    uint32_t getPartCount() const override { return 1; }
    SpatialEntity* getPartEntity(uint32_t index) const override;
    AxisAlignedBox* getLocalBounds(AxisAlignedBox* out) override;
    LinearTransform* getTransform(LinearTransform* out) override;
    uint32_t castRay(PhysicsRayHit* hits, const PhysicsRayQuery& query) override;
    void completeRayHit(PhysicsRayHit& hit, const PhysicsRayQuery& query,
                        const Vec4* rayEnd) override;
    bool hasRigidBody() const override { return true; }
    Platform::Physics::Body* getRigidBody() const override { return m_rigidBody; }

    // Places the body (and its effect-world copy) with the rotation rows normalised; the kit
    // bodies take the position.
    void setTransform(const LinearTransform& t);
    Vec4 getPosition() const;
    const Vec4* getLinearVelocity(bool) const { return PhysicsEntity::sharedZeroVector(); }
    const Vec4* getAngularVelocity(bool) const { return PhysicsEntity::sharedZeroVector(); }
    void setDeactivated(bool) {}
    uint32_t getPartTransforms(QuatTransform* out) const;
    QuatTransform& getPartTransform(uint32_t index, QuatTransform& out) const;
    QuatTransform& getQuatTransform(QuatTransform& out) const;
    const MaterialContainerPair* getMaterialAt(uint32_t shapeKey, const Vec3& position) const;
    const MaterialContainerPair* getMaterialAtPosition(float x, float z) const;
    void setBodyProperty(uint32_t key, int32_t value)
    {
        setKitBodyProperty(m_rigidBody, key, value);
    }
    bool hasBodyProperty(uint32_t key) const { return hasKitBodyProperty(m_rigidBody, key); }
    int64_t getBodyProperty(uint32_t key) const { return getKitBodyProperty(m_rigidBody, key); }
    virtual void setPartOwner(uint32_t index, SpatialEntity* owner);

    // Creates the listener a PhysicsEntity of this motion class and flags would get and
    // registers it for the body's contacts.
    void addContactListener(PhysicsContactHandler* handler);
    void removeContactListener();

    // The manager's calls: the heightfield's per-step cache update, and a changed region
    // (x, z, width, depth in full-resolution samples) on a height page.
    void updateTileCache(float seconds, bool skipFlush);
    void markRegion(const int32_t region[4], int32_t page);
    // After the terrain's shape changed: refreshes the body's collision and wakes the bodies
    // over the terrain's box, in each world the terrain is in.
    void refreshCollision();

    Platform::Physics::Body* effectBody() const { return m_effectBody; }
    TerrainHeightfieldShape* heightfield() const { return m_heightfield; }

private:
    LinearTransform bodyTransform() const;

    AxisAlignedBox m_localBox{};
    Platform::Physics::Body* m_rigidBody = nullptr;
    Platform::Physics::Body* m_effectBody = nullptr;
    SpatialEntity* m_partOwner = nullptr;
    TerrainHeightfieldShape* m_heightfield = nullptr;
    const TerrainCollisionData* m_terrainData = nullptr;
    float m_sampleSpacing = 1.0f;
    float m_offsetX = 0.0f;
    float m_offsetZ = 0.0f;
};

} // namespace km
