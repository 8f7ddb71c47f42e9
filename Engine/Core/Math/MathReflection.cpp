// Layout records of the reflected math value types. Vec3, Vec4, Quat and Plane share one field
// list (Vec3 uses its first three entries); offsets are checked against the real types.
#include "Engine/Core/Math/MathReflection.h"

#include "Engine/Core/Math/MathTypes.h"

#include <cstddef>
#include <cstring>

namespace km
{
namespace
{

constexpr MathFieldLayout s_vec2Fields[] = {{"x", offsetof(Vec2, x), MathFieldKind::Float},
                                            {"y", offsetof(Vec2, y), MathFieldKind::Float}};

constexpr MathFieldLayout s_xyzwFields[] = {{"x", offsetof(Vec4, x), MathFieldKind::Float},
                                            {"y", offsetof(Vec4, y), MathFieldKind::Float},
                                            {"z", offsetof(Vec4, z), MathFieldKind::Float},
                                            {"w", offsetof(Vec4, w), MathFieldKind::Float}};
static_assert(offsetof(Vec3, z) == 8 && offsetof(Quat, w) == 12 && offsetof(Plane, w) == 12);

constexpr MathFieldLayout s_transformFields[] = {
    {"right", offsetof(LinearTransform, right), MathFieldKind::Vec3},
    {"up", offsetof(LinearTransform, up), MathFieldKind::Vec3},
    {"forward", offsetof(LinearTransform, forward), MathFieldKind::Vec3},
    {"trans", offsetof(LinearTransform, trans), MathFieldKind::Vec3}};

#define KM_MAT4_FIELD(r, c)                                                                        \
    {                                                                                              \
        "m" #r #c, offsetof(Mat4, m##r##c), MathFieldKind::Float                                   \
    }
constexpr MathFieldLayout s_mat4Fields[] = {
    KM_MAT4_FIELD(1, 1), KM_MAT4_FIELD(1, 2), KM_MAT4_FIELD(1, 3), KM_MAT4_FIELD(1, 4),
    KM_MAT4_FIELD(2, 1), KM_MAT4_FIELD(2, 2), KM_MAT4_FIELD(2, 3), KM_MAT4_FIELD(2, 4),
    KM_MAT4_FIELD(3, 1), KM_MAT4_FIELD(3, 2), KM_MAT4_FIELD(3, 3), KM_MAT4_FIELD(3, 4),
    KM_MAT4_FIELD(4, 1), KM_MAT4_FIELD(4, 2), KM_MAT4_FIELD(4, 3), KM_MAT4_FIELD(4, 4)};
#undef KM_MAT4_FIELD

constexpr MathFieldLayout s_boxFields[] = {
    {"min", offsetof(AxisAlignedBox, min), MathFieldKind::Vec3},
    {"max", offsetof(AxisAlignedBox, max), MathFieldKind::Vec3}};

constexpr MathValueTypeLayout s_layouts[kMathValueTypeCount] = {
    {"Vec2", sizeof(Vec2), alignof(Vec2), 4, s_vec2Fields, 2},
    {"Vec3", sizeof(Vec3), alignof(Vec3), 16, s_xyzwFields, 3},
    {"Vec4", sizeof(Vec4), alignof(Vec4), 16, s_xyzwFields, 4},
    {"Quat", sizeof(Quat), alignof(Quat), 16, s_xyzwFields, 4},
    {"Plane", sizeof(Plane), alignof(Plane), 16, s_xyzwFields, 4},
    {"LinearTransform", sizeof(LinearTransform), alignof(LinearTransform), 16, s_transformFields,
     4},
    {"Mat4", sizeof(Mat4), alignof(Mat4), 16, s_mat4Fields, 16},
    {"AxisAlignedBox", sizeof(AxisAlignedBox), alignof(AxisAlignedBox), 16, s_boxFields, 2}};

} // namespace

const MathValueTypeLayout* mathValueTypeLayouts()
{
    return s_layouts;
}

const MathValueTypeLayout* findMathValueTypeLayout(const char* name)
{
    if (!name)
        return nullptr;
    for (const MathValueTypeLayout& l : s_layouts)
        if (std::strcmp(l.name, name) == 0)
            return &l;
    return nullptr;
}

} // namespace km
