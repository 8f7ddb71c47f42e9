// Layout records of the eight reflected math value types (Vec2, Vec3, Vec4, Quat, Plane,
// LinearTransform, Mat4, AxisAlignedBox) for the reflection core to build their value-type
// records and array handlers from: name, size, alignment, the reflected fields with their
// offsets, and the array element header size. These types have no default value.
//
// Entry points: layout records (name, size, alignment, fields, array header) of the eight reflected
// math types, for the reflection core to build its value-type records and array handlers from.
#pragma once

#include <cstdint>

namespace km
{

enum class MathFieldKind : uint8_t
{
    Float,
    Vec3
};

struct MathFieldLayout
{
    const char* name;
    uint32_t offset;
    MathFieldKind kind;
};

struct MathValueTypeLayout
{
    const char* name;
    uint32_t size;
    uint32_t alignment;
    uint32_t arrayHeaderSize;
    const MathFieldLayout* fields;
    uint32_t fieldCount;
};

inline constexpr uint32_t kMathValueTypeCount = 8;

// The eight layouts in the order Vec2, Vec3, Vec4, Quat, Plane, LinearTransform, Mat4,
// AxisAlignedBox.
const MathValueTypeLayout* mathValueTypeLayouts();
const MathValueTypeLayout* findMathValueTypeLayout(const char* name);

} // namespace km
