// The record every kit object of a physics entity points to through its user data, and the
// physics flags word it carries. Code that holds only a kit body (collision filters, contact
// listeners, the world's effect-proxy pass, ray-hit fills) reads an entity's kind, flags, mass,
// part bits and materials here with one pointer step, without calling the entity.
//
// Invariants: a kit body's user data is either 0 or the address of a live PhysicsEntityBodyInfo;
// m_owner names the entity that holds the record. The record changes only on the thread that
// updates the realm, never during a step.
//
// Entry points: PhysicsEntityBodyInfo, PhysicsBodyOwner, the PhysicsFlag and PhysicsKind
// constants, bodyInfoOf, physicsKindOf.
#pragma once

#include "Engine/Physics/World/PhysicsRayQuery.h"
#include "Platform/Physics/PhysicsKit.h"

#include <cstdint>

namespace km
{

// Entity kinds (bits 0-3 of the flags word).
constexpr uint32_t PhysicsKind_None = 0;
constexpr uint32_t PhysicsKind_Group = 1;
constexpr uint32_t PhysicsKind_Ragdoll = 2;
constexpr uint32_t PhysicsKind_Character = 3;
constexpr uint32_t PhysicsKind_Terrain = 4;
constexpr uint32_t PhysicsKind_Water = 5;
constexpr uint32_t PhysicsKind_Static = 6;
constexpr uint32_t PhysicsKind_Dynamic = 7;
constexpr uint32_t PhysicsKind_Trigger = 8; // trigger phantoms and the factory's shape caster
constexpr uint32_t PhysicsKind_Phantom = 9;

// Motion classes (bits 4-7) as a single-body entity's addToWorld reads them.
constexpr uint32_t PhysicsMotion_Simulated = 1;   // dynamic, or fixed when massless on the server
constexpr uint32_t PhysicsMotion_Fixed = 2;       // fixed body
constexpr uint32_t PhysicsMotion_Effect = 3;      // dynamic body of the client's effect world
constexpr uint32_t PhysicsMotion_ClientKeyed = 4; // keyframed on the client, dynamic on the server
constexpr uint32_t PhysicsMotion_Keyframed = 5;   // keyframed body

// Bits of the physics flags word.
constexpr uint32_t PhysicsFlag_KindMask = 0x0000000Fu;
constexpr uint32_t PhysicsFlag_MotionMask = 0x000000F0u;
constexpr uint32_t PhysicsFlag_MotionShift = 4;
constexpr uint32_t PhysicsFlag_Quality3 =
    0x00010000u; // collidable quality 3; part material on contact
constexpr uint32_t PhysicsFlag_DisableContacts =
    0x00020000u; // contact points between the two are disabled
constexpr uint32_t PhysicsFlag_Quality6 = 0x00040000u;  // collidable quality 6
constexpr uint32_t PhysicsFlag_Quality5 = 0x00080000u;  // quality 5, activation, edge smoothing
constexpr uint32_t PhysicsFlag_Layer14 = 0x00100000u;   // motion class 4 on layer 14 instead of 12
constexpr uint32_t PhysicsFlag_Quality3b = 0x00200000u; // collidable quality 3
constexpr uint32_t PhysicsFlag_Layer10 = 0x00400000u;   // collision layer 10
constexpr uint32_t PhysicsFlag_ImpactPush =
    0x00800000u; // the impact-push contact listener is wanted
constexpr uint32_t PhysicsFlag_MeshRayCast =
    0x01000000u;                                     // massless triangle mesh: cast on the shape
constexpr uint32_t PhysicsFlag_Layer7 = 0x10000000u; // collision layer 7 and quality 3
constexpr uint32_t PhysicsFlag_LocallySimulated = 0x20000000u; // simulated locally
constexpr uint32_t PhysicsFlag_SinglePart = 0x40000000u;       // every part index reads as 0
constexpr uint32_t PhysicsFlag_MovableParts =
    0x80000000u; // per-part rigid body data with MovableParts

// Builds a flags word: the creation flags with the kind and the motion class put in.
constexpr uint32_t makePhysicsFlags(uint32_t flags, uint32_t kind, uint32_t motionClass)
{
    return (flags & ~(PhysicsFlag_KindMask | PhysicsFlag_MotionMask)) | (kind & 0xFu) |
           ((motionClass & 0xFu) << PhysicsFlag_MotionShift);
}

struct PhysicsEntityBodyInfo;

// What world and filter code may ask of the entity behind a body-info record.
class PhysicsBodyOwner
{
public:
    virtual PhysicsEntityBodyInfo& bodyInfo() = 0;
    // The copy of the main body that follows it inside the effect world, or null.
    virtual Platform::Physics::Body* effectProxyBody() const { return nullptr; }
    virtual int32_t getUserWord() const { return 0; }
    // The entity's own ray cast: at most query.m_maxHits records, nearest first; answers how
    // many were written.
    virtual uint32_t castRay(PhysicsRayHit* hits, const PhysicsRayQuery& query)
    {
        (void)hits, (void)query;
        return 0;
    }
    // Turns a hit's material id word into what the entity's callers read (kept by default).
    virtual void completeRayHit(PhysicsRayHit& hit, const PhysicsRayQuery& query,
                                const Vec4* rayEnd)
    {
        (void)hit, (void)query, (void)rayEnd;
    }
    // A water entity's box and the heights of its vertical probe ray; false for other entities.
    virtual bool getWaterProbe(AxisAlignedBox& box, float& upper, float& lower) const
    {
        (void)box, (void)upper, (void)lower;
        return false;
    }

protected:
    ~PhysicsBodyOwner() = default;
};

struct PhysicsEntityBodyInfo
{
    const uint8_t* m_materialSlots = nullptr;   // per shape key: index into m_materialIds
    const uint32_t* m_materialIds = nullptr;    // the physics data's material id words
    const uint8_t* m_partEnabledBits = nullptr; // bit i of byte i / 8: part i is present
    uint32_t m_physicsFlags = 0;
    float m_mass = 0.0f;
    uint16_t m_partCount = 0;
    uint8_t m_lastMaterialIndex = 0;
    PhysicsBodyOwner* m_owner = nullptr; // the entity holding this record

    uint32_t kind() const { return m_physicsFlags & PhysicsFlag_KindMask; }
    uint32_t motionClass() const
    {
        return (m_physicsFlags & PhysicsFlag_MotionMask) >> PhysicsFlag_MotionShift;
    }
    bool isSinglePart() const { return (m_physicsFlags & PhysicsFlag_SinglePart) != 0; }
    // The part rule: false for a part index outside the entity's parts (also a negative one) or
    // without a bit set; the single-part flag reads every index as 0.
    bool isPartEnabled(int64_t index) const
    {
        if (isSinglePart())
            index = 0;
        if (!m_partEnabledBits || index < 0 || index >= m_partCount)
            return false;
        return ((m_partEnabledBits[index >> 3] >> (index & 7)) & 1u) != 0;
    }
};

// The body-info record a kit body's user data names, or null.
inline PhysicsEntityBodyInfo* bodyInfoOf(const Platform::Physics::Body* body)
{
    return body ? reinterpret_cast<PhysicsEntityBodyInfo*>(body->userData()) : nullptr;
}

inline uint32_t physicsKindOf(const Platform::Physics::Body* body)
{
    const PhysicsEntityBodyInfo* info = bodyInfoOf(body);
    return info ? info->kind() : PhysicsKind_None;
}

} // namespace km
