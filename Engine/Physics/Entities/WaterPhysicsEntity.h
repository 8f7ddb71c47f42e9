// The physics entity of a body of water (kind 5, motion class 2): one fixed body on layer 11 whose
// shape is the water volume of a loaded physics resource. It applies no force, never moves, has no
// mass and answers the physics entity questions for its one body. Registered as the manager's ray
// cast target, it answers the manager's water-height query; on a client it keeps a copy of its
// body in the effect world.
//
// Invariants: every shape key reads as key 0's material; rays with query flag 0x4 pass through
// water and a hit at fraction 1.0 is a miss; the world box is the local box at construction and
// never changes.
//
// Entry points: WaterPhysicsEntity, WaterCreateInfo.
#pragma once

#include "Engine/Physics/Entities/FloatPhysics.h"
#include "Engine/Physics/Entities/PhysicsEntity.h"

namespace km
{

struct WaterCreateInfo
{
    HavokPhysicsData* m_physicsData = nullptr; // the loaded physics data (a reference is taken)
    HavokPhysicsManager* m_manager = nullptr;
    Platform::Physics::Body* m_rigidBody = nullptr; // required; the entity takes a reference
    uint32_t m_flags = 0x4000000;
};

class WaterPhysicsEntity final : public PhysicsEntityBase, public WaterHeightSource
{
    KM_REFLECTED_CLASS(WaterPhysicsEntity)
public:
    static constexpr uint32_t kWaterLayer = 11;
    static constexpr uint32_t kQueryPassWater = 0x4;
    static constexpr uint32_t kQueryKeepIds = 0x2;
    static constexpr uint32_t kQualityFlag = 0x200000;

    WaterPhysicsEntity(const EntityCreationInfo& info, const WaterCreateInfo& create);
    ~WaterPhysicsEntity() override;

    // ---- Interface ----------------------------------------------------------------------------
    float getMass() const override { return 0.0f; }
    float getInverseMass() const override { return 0.0f; }
    bool isStaticOrInactive() const override { return true; }
    bool isInWorld() const override;
    void addToWorld() override;
    void removeFromWorld() override;
    uint32_t getPartCount() const override { return 1; }
    SpatialEntity* getPartEntity(uint32_t index) const override
    {
        (void)index;
        return m_partEntity;
    }
    void setPartEntity(uint32_t index, SpatialEntity* entity)
    {
        (void)index;
        m_partEntity = entity;
    }
    const MaterialContainerPair* getMaterial(uint32_t shapeKey) const override;
    uint32_t getMaterialId(uint32_t shapeKey) const override;
    bool hasRigidBody() const override { return true; }
    Platform::Physics::Body* getRigidBody() const override { return m_rigidBody; }
    Platform::Physics::Body* effectProxyBody() const override { return m_effectProxyBody; }
    AxisAlignedBox* getLocalBounds(AxisAlignedBox* out) override;
    uint32_t castRay(PhysicsRayHit* hits, const PhysicsRayQuery& query) override;
    void completeRayHit(PhysicsRayHit& hit, const PhysicsRayQuery& query,
                        const Vec4* rayEnd) override;
    bool getWaterProbe(AxisAlignedBox& box, float& upper, float& lower) const override;

    // The water surface under or over a point inside the box in x and z (kNoWaterLevel outside
    // or without a hit): a vertical cast from the top of the world box to its bottom.
    float waterHeightAt(const Vec4& position) const override;

private:
    Platform::Physics::Body* m_rigidBody = nullptr;
    Platform::Physics::Body* m_effectProxyBody = nullptr;
    HavokPhysicsData* m_physicsData = nullptr;
    PhysicsEngineBlock m_engineBlock;
    AxisAlignedBox m_localBox{};
    AxisAlignedBox m_worldBox{};
    SpatialEntity* m_partEntity = nullptr;
};

} // namespace km
