// The engine's collision filter, shared by every kit world of a manager: the layer-and-group rule
// of the kit's group filter (the low 5 bits of a body's filter word are its layer, each of the 32
// layers has a mask of the layers it collides with; bits 16-31 are a system group whose members
// test subsystem ids instead) loaded with the engine's layer table, plus the engine's part rule:
// a part an entity has switched off neither collides nor is hit by rays.
//
// Invariants: the layer table is symmetric after every operation; the filter only reads entity
// part bits, which change between steps, so the kit may call it from any of its threads.
//
// Entry points: PhysicsCollisionFilter (the layer operations, isCollisionEnabled on filter words
// and on bodies, the shape-key tests), isPartKeyEnabled, isCollidableShapeEnabled,
// getShapePartIndex.
#pragma once

#include "Platform/Physics/PhysicsKit.h"

#include <cstdint>

namespace km
{

struct PhysicsEntityBodyInfo;

// The part index a kit shape carries in its user data: a list gives its first child's, any other
// shape its own. -1 reads as "no part".
int64_t getShapePartIndex(const Platform::Physics::Shape* shape);

// The part rule for one key of an entity's container shape: kinds 6 and 7 read the key's child
// (part 0 for a single-part entity), kind 1 the low byte of the child's user data; other kinds,
// and a null entity, pass. Parts outside the entity's part count are disabled.
bool isPartKeyEnabled(const PhysicsEntityBodyInfo* entity,
                      const Platform::Physics::Shape* container, uint32_t key);

// The ray-cast form of the part rule: a phantom (null body), a body without an entity and a
// shape without a part pass.
bool isCollidableShapeEnabled(const Platform::Physics::Body* body,
                              const Platform::Physics::Shape* shape, uint32_t key);

class PhysicsCollisionFilter final : public Platform::Physics::CollisionFilter
{
public:
    static constexpr int32_t kLayerCount = 32;

    // Loads the engine's layer table; layer 7 keeps colliding with itself when asked.
    explicit PhysicsCollisionFilter(bool keepLayer7SelfCollision = false);

    // The kit group filter's operations.
    void enableCollisionsUsingBitfield(uint32_t layerBitsA, uint32_t layerBitsB);
    void disableCollisionsUsingBitfield(uint32_t layerBitsA, uint32_t layerBitsB);
    void enableCollisionsBetween(int32_t layerA, int32_t layerB);
    void disableCollisionsBetween(int32_t layerA, int32_t layerB);
    bool isLayerCollisionEnabled(int32_t layerA, int32_t layerB) const
    {
        return ((m_table[layerA & 31] >> (layerB & 31)) & 1u) != 0;
    }
    uint32_t layerMask(int32_t layer) const { return m_table[layer & 31]; }
    int32_t newSystemGroup() { return ++m_nextSystemGroup; }

    // The pair rule on two filter words.
    bool isCollisionEnabled(uint32_t infoA, uint32_t infoB) const;
    bool isCollisionEnabled(const Platform::Physics::Body& a,
                            const Platform::Physics::Body& b) const override;

    // Shape-collection tests: body A's leaf shape against key keyB of B's container; and one key
    // of each side's container.
    bool isShapeKeyEnabled(const Platform::Physics::Body& a, const Platform::Physics::Shape* leafA,
                           const Platform::Physics::Body& b,
                           const Platform::Physics::Shape* containerB, uint32_t keyB) const;
    bool isShapeKeyPairEnabled(const Platform::Physics::Body& a,
                               const Platform::Physics::Shape* containerA, uint32_t keyA,
                               const Platform::Physics::Body& b,
                               const Platform::Physics::Shape* containerB, uint32_t keyB) const;

private:
    uint32_t m_table[kLayerCount];
    int32_t m_nextSystemGroup = 0;
};

} // namespace km
