// The physics entity of a level group (kind 1, motion class 2): one fixed body whose mesh holds
// many parts, each owned by a game entity of the level. Parts are switched on and off one by one
// (a part that is off does not collide and rays pass it), ray casts collect several hits, look
// through materials the query's mask lets pass and, with flag 0x1, refine the coarse mesh hits
// against the part items' detail shapes, and a sphere query lists the parts near a point.
//
// The group mesh: the body's kit mesh, whose shape key is the triangle index, split into
// sub-parts (runs of triangles, each placed by its own transform, its parts numbered from its
// first part number). A triangle's identifier word is its mesh material index: the low byte is
// the part's index within its sub-part, the second byte the material index in the group's
// physics data.
//
// Invariants: part bits are inline up to 32 parts and one 16-byte aligned engine-heap block
// beyond; every part starts off; part indices (after the single-part rule) outside the parts
// read as off and are ignored by the setters; material queries without physics data answer id 0
// and the grid's default record.
//
// Entry points: GroupPhysicsEntity, GroupCreateInfo, GroupSubPart, GroupPartItem,
// GroupSphereEntry, insertRayHit.
#pragma once

#include "Engine/Physics/Entities/PhysicsEntity.h"
#include "External/Qv/qvstl/Vector.h"

namespace km
{

// One mesh sub-part: triangles [firstTriangle, firstTriangle + triangleCount), placed by rotation
// (x, y, z, w) and translation; materialWord is the word of its first mesh material (bits 16-27
// name the part item carrying its detail data).
struct GroupSubPart
{
    uint32_t firstPart = 0;
    uint32_t firstTriangle = 0;
    uint32_t triangleCount = 0;
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float translation[3] = {0.0f, 0.0f, 0.0f};
    uint32_t materialWord = 0;
};

// A part item: the physics data of a detail resource and its detail shape (either may be null).
struct GroupPartItem
{
    HavokPhysicsData* data = nullptr;
    Platform::Physics::Shape* detailShape = nullptr;
};

struct GroupCreateInfo
{
    HavokPhysicsManager* m_manager = nullptr;
    HavokPhysicsData* m_physicsData = nullptr; // the group's loaded physics data, or null
    uint32_t m_flags = 0;
    Platform::Physics::Body* m_rigidBody = nullptr; // required; the entity takes a reference
    Platform::Physics::Body* m_effectProxyBody = nullptr;
    uint32_t m_partCount = 0;
    const GroupPartItem* m_partItems = nullptr; // copied
    uint32_t m_partItemCount = 0;
};

struct GroupPart
{
    SpatialEntity* owner = nullptr;
    int16_t subPart = -1;
    uint8_t indexInSubPart = 0xFF;
};

// One part found by the sphere query: its part box (in its sub-part's frame) and number.
struct GroupPartRecord
{
    AxisAlignedBox box;
    uint32_t part = 0;
};

// One sub-part of the sphere query's answer.
struct GroupSphereEntry
{
    qvstl::vector<GroupPartRecord> parts; // filled only with collectAll
    LinearTransform transform = LinearTransform::identity();
    uint32_t firstPart = 0;
};

// Inserts hit into hits[0, count) kept sorted by fraction: after every hit with an equal or
// smaller fraction; dropped when its place is at or beyond capacity; a full list loses its last
// hit. Answers the new count.
uint32_t insertRayHit(PhysicsRayHit* hits, uint32_t count, uint32_t capacity,
                      const PhysicsRayHit& hit);

class GroupPhysicsEntity final : public PhysicsEntityBase
{
    KM_REFLECTED_CLASS(GroupPhysicsEntity)
public:
    static constexpr uint32_t kQuerySkip = 0x40;       // the query ignores groups
    static constexpr uint32_t kQueryKeepIds = 0x2;     // hits keep their material ids
    static constexpr uint32_t kQueryDetail = 0x1;      // refine against detail shapes
    static constexpr uint32_t kSphereVisitParts = 192; // parts marked visited per sub-part

    GroupPhysicsEntity(const EntityCreationInfo& info, const GroupCreateInfo& create);
    ~GroupPhysicsEntity() override;

    // ---- Interface ----------------------------------------------------------------------------
    float getMass() const override { return 0.0f; }
    float getInverseMass() const override { return 0.0f; }
    bool isStaticOrInactive() const override { return true; }
    bool isInWorld() const override;
    void addToWorld() override;
    void removeFromWorld() override;
    uint32_t getPartCount() const override { return m_partCount; }
    SpatialEntity* getPartEntity(uint32_t index) const override;
    bool isPartEnabled(uint32_t index) const override;
    const MaterialContainerPair* getMaterial(uint32_t shapeKey) const override;
    uint32_t getMaterialId(uint32_t shapeKey) const override;
    bool hasRigidBody() const override { return true; }
    Platform::Physics::Body* getRigidBody() const override { return m_rigidBody; }
    Platform::Physics::Body* effectProxyBody() const override { return m_effectProxyBody; }
    AxisAlignedBox* getLocalBounds(AxisAlignedBox* out) override;
    uint32_t castRay(PhysicsRayHit* hits, const PhysicsRayQuery& query) override;
    void completeRayHit(PhysicsRayHit& hit, const PhysicsRayQuery& query,
                        const Vec4* rayEnd) override;
    // The group never moves: the identity.
    void getTransform(LinearTransform& out) const { out = LinearTransform::identity(); }

    // ---- Parts --------------------------------------------------------------------------------
    void setPartEntity(uint32_t index, SpatialEntity* entity);
    void enablePart(uint32_t index);
    void disablePart(uint32_t index);
    bool isPartBitSet(uint32_t localIndex, uint32_t firstPart) const;
    // The number of the first part of the part's sub-part (the index itself before setShape).
    uint32_t getFirstPartOfSubPart(uint32_t index) const;
    // The first part number of a mesh sub-part (0 for none).
    uint32_t getFirstPartOfSubPartNumber(int32_t subPart) const;
    // Refreshes the bodies' collision filter and wakes what overlaps the part's world box.
    void refreshPart(uint32_t index);
    // The part's box in its sub-part frame, and that frame; false for a part without one.
    bool getPartBox(uint32_t index, AxisAlignedBox& out) const;
    LinearTransform getPartTransform(uint32_t index) const;
    // Takes the mesh's sub-parts (copied): sub-part items from bits 16-27 of each material word,
    // every part its sub-part and index within it.
    void setShape(const GroupSubPart* subParts, uint32_t count);
    Platform::Physics::Shape* getShape() const;
    Platform::Physics::Shape* getPartItemDetail(uint32_t index) const;
    uint32_t getSubPartItem(uint32_t subPart) const
    {
        return subPart < m_subPartItems.size() ? m_subPartItems[subPart] : 0;
    }
    const GroupPart& part(uint32_t index) const { return m_parts[index]; }
    const uint8_t* partBits() const { return bits(); }
    bool partBitsInline() const { return m_bitBlock == nullptr; }
    void refreshBodyInfo();
    void removeEffectProxy();
    // The entity's contact listener (chosen as for every entity: impact push under the
    // impact-push flag, edge smoothing under quality 5, the common one otherwise) on the main
    // body only; a second call replaces the first. Removal unregisters and deletes it.
    void addContactListener(PhysicsContactHandler* handler);
    void removeContactListener();
    PhysicsContactListener* contactListener() const { return m_contactListener; }
    void wakeAroundBody();
    // Entries per sub-part that has an enabled part whose box meets the sphere; with collectAll
    // each entry lists those parts. Answers the entry count.
    uint32_t queryPartsInSphere(const Vec4& centre, float radius,
                                qvstl::vector<GroupSphereEntry>& results, bool collectAll);

    // The sub-part of a mesh key (its triangle index); -1 outside every sub-part.
    int32_t subPartOfKey(uint32_t key) const;
    // A key's identifier word (the triangle's material index; 0 for none).
    uint32_t identifierOf(uint32_t key) const;

private:
    uint8_t* bits() const;
    uint32_t partIndex(uint32_t index) const;
    void setBit(uint32_t index, bool on);
    void wakeBox(const AxisAlignedBox& box);
    uint32_t groupMaterialId(uint32_t materialIndex) const;
    // A coarse mesh hit as an entity hit: the key's part, shape key -1, the group's material id.
    PhysicsRayHit coarseHit(const float normal[4], float fraction, uint32_t key) const;
    // The detail pass of castRay over the sorted coarse hits; answers the count.
    uint32_t castDetail(PhysicsRayHit* hits, uint32_t capacity, const PhysicsRayQuery& query,
                        const NearestMeshHitsCollector::Slot* coarse, uint32_t coarseCount);

    Platform::Physics::Body* m_rigidBody = nullptr;
    Platform::Physics::Body* m_effectProxyBody = nullptr;
    uint32_t m_inlineBits = 0;
    uint8_t* m_bitBlock = nullptr;
    uint32_t m_partCount = 0;
    HavokPhysicsData* m_physicsData = nullptr;
    PhysicsEngineBlock m_engineBlock;
    qvstl::vector<uint16_t> m_subPartItems;
    qvstl::vector<GroupSubPart> m_subParts;
    qvstl::vector<GroupPart> m_parts;
    AxisAlignedBox m_localBox{};
    qvstl::vector<GroupPartItem> m_partItems;
};

} // namespace km
