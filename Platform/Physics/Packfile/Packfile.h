// The physics asset packfile: our own format for the physics kit's objects, loaded in place.
//
// A packfile is a header, a section table, an object table and the sections' bytes; its fix-up
// tables (which words of a section are pointers and where they point) are kept apart from it
// (the physics data resource stores them in a block of their own) or appended to it (the
// ragdoll resource). All words are little-endian 32-bit.
//
//   header (32 bytes): magic "KMPF", version 1, section count (1..16), object count, object
//     table offset (= 32 + 16 x section count), root object index, offset and byte count of the
//     appended fix-ups (both 0 when the fix-ups are supplied apart)
//   section table: per section {data offset (16-aligned), data size, local fix-up bytes, global
//     fix-up bytes}; sections ascend and do not overlap the tables or each other
//   object table: per object {section, offset (4-aligned), kind}
//   fix-ups: every section's local fix-ups {word offset, target offset} (8 bytes each) in section
//     order, then every section's global fix-ups {word offset, target section, target offset}
//     (12 bytes each) in section order
//
// Objects (ObjectKind) and their bytes are the Pack* records below; their pointer words are the
// PackPtr fields and the elements of the arrays they name. Loading validates everything before
// it changes a byte: every fix-up must name a pointer word of an object or an array element, to
// an object of the expected kind, an array wholly inside its section or a NUL-terminated text;
// objects, arrays and texts may not overlap; a pointer word without a fix-up must hold 0; an
// unknown kind is refused, never dispatched. Then each pointer word becomes a self-relative
// offset (PackPtr), so the buffer is used where it lies, at any address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Platform::Physics::Packfile
{

constexpr uint32_t kMagic = 0x46504D4Bu;         // "KMPF"
constexpr uint32_t kUnloadedMagic = 0x44504D4Bu; // "KMPD": unloaded, never loaded again
constexpr uint32_t kVersion = 1;
constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kSectionHeaderSize = 16;
constexpr uint32_t kObjectEntrySize = 12;
constexpr uint32_t kMaxSections = 16;
constexpr uint32_t kLocalFixupSize = 8;
constexpr uint32_t kGlobalFixupSize = 12;

enum class ObjectKind : uint32_t
{
    Container = 1,      // the physics asset's shapes and constraints
    PhysicsData = 2,    // physics systems (a ragdoll)
    System = 3,         // bodies and constraints of one system
    Body = 4,           // a rigid body's description
    Shape = 5,          // a collision shape's description
    ConstraintData = 6, // a constraint between two bodies
};

// A self-relative 32-bit pointer word of a loaded packfile; 0 reads as null.
template <class T> struct PackPtr
{
    int32_t offset;

    T* get() const
    {
        if (offset == 0)
            return nullptr;
        return reinterpret_cast<T*>(const_cast<char*>(reinterpret_cast<const char*>(this)) +
                                    offset);
    }
};

// A counted array of pointers to objects.
template <class T> struct PackArray
{
    PackPtr<PackPtr<T>> data;
    uint32_t count;

    T* at(uint32_t i) const { return data.get()[i].get(); }
};

// Constraint data types with the kit's numbers.
enum class ConstraintDataType : uint32_t
{
    BallAndSocket = 0,
    Hinge = 1,
    LimitedHinge = 2,
    Ragdoll = 7,
};

struct PackShape
{
    uint32_t shapeType; // the kit's shape type (1 sphere, 4 box)
    float params[4];    // sphere: radius; box: half extents
    uint32_t userData;
};

struct PackBody
{
    PackPtr<PackShape> shape;
    float mass;
    float friction;
    float restitution;
    float position[3];
    float rotation[4]; // quaternion x, y, z, w
    uint32_t motionType;
    PackPtr<const char> name;
};

struct PackConstraintData
{
    uint32_t dataType; // ConstraintDataType
    PackPtr<PackBody> child;
    PackPtr<PackBody> parent;
    float pivotChild[3];
    float pivotParent[3];
    float axis[3];
    float minAngle;
    float maxAngle;
    float coneAngle;
    float twistAngle;
    float tauFactors[3]; // twist, cone and plane limits (the angle limit of a hinge in [0])
    uint32_t priority;
};

struct PackSystem
{
    PackArray<PackBody> bodies;
    PackArray<PackConstraintData> constraints;
    PackPtr<const char> name;
};

struct PackPhysicsData
{
    PackArray<PackSystem> systems;
};

struct PackContainer
{
    PackArray<PackShape> shapes;
    PackArray<PackConstraintData> constraints;
};

static_assert(sizeof(PackShape) == 24);
static_assert(sizeof(PackBody) == 52);
static_assert(sizeof(PackConstraintData) == 80);
static_assert(sizeof(PackSystem) == 20);
static_assert(sizeof(PackPhysicsData) == 8);
static_assert(sizeof(PackContainer) == 16);
static_assert(offsetof(PackBody, name) == 48);
static_assert(offsetof(PackConstraintData, priority) == 76);

// Byte size of an object of a kind, 0 for an unknown kind.
uint32_t objectSize(uint32_t kind);

// A loaded packfile: the buffer it was loaded in, with typed access to its objects.
class LoadedPackfile
{
public:
    LoadedPackfile() = default;
    LoadedPackfile(uint8_t* base, uint32_t size) : m_base(base), m_size(size) {}

    bool valid() const { return m_base != nullptr; }
    uint32_t objectCount() const;
    ObjectKind kindOf(uint32_t index) const;
    void* object(uint32_t index) const;
    // The root object (a Container or a PhysicsData).
    void* root() const;
    ObjectKind rootKind() const;
    // The first object of a kind after object `after` in table order (-1: from the start), or
    // null; index receives its table index.
    void* findObject(ObjectKind kind, int32_t after = -1, uint32_t* index = nullptr) const;

private:
    uint8_t* m_base = nullptr;
    uint32_t m_size = 0;
};

// Loads a packfile whose fix-ups are appended to it. Null-valued (valid() false) on any fault,
// the buffer unchanged. The buffer must be 4-aligned.
LoadedPackfile loadInPlace(void* buffer, uint32_t size);
// Loads a packfile whose fix-ups (local then global) are supplied apart; the packfile's own
// appended fix-up fields must be 0.
LoadedPackfile loadInPlaceWithFixups(void* buffer, uint32_t size, const void* fixups,
                                     uint32_t fixupBytes);
// Ends the use of a loaded packfile (its objects own nothing); the buffer is marked so that it
// is never taken for a loaded packfile again.
void unloadInPlace(void* buffer, uint32_t size);

} // namespace Platform::Physics::Packfile
