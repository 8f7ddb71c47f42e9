// The run-time objects of the 18 primitive kinds and the eight math value types, with the array
// type of each, and the mapping from their C++ types to those objects.
//
// The engine's own static initialisers construct them in kind order, each primitive's handler
// before its array, and each math type's array immediately before the type (so the array's id is
// one below the type's). The DbObject kind's handler operations are installed by the document
// library (setDbObjectTypeOperations); until then its values have no text and do not copy.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Text/Guid.h"

#include <cstdint>

namespace km
{

struct Vec2;
struct Vec3;
struct Vec4;
struct Quat;
struct Plane;
struct LinearTransform;
struct Mat4;
struct AxisAlignedBox;

// A 20-byte SHA-1 digest value (reflection kind "SHA1").
struct Sha1Digest
{
    uint8_t bytes[20];
    bool operator==(const Sha1Digest&) const = default;
};
static_assert(sizeof(Sha1Digest) == 20 && alignof(Sha1Digest) == 1);

// The in-memory size and alignment of a DbObject reference (the document library checks its
// DbObjectRef against them).
constexpr uint32_t kDbObjectRefSize = 16;
constexpr uint32_t kDbObjectRefAlignment = 8;

extern PrimitiveTypeHandler g_voidType;
extern PrimitiveTypeHandler g_dbObjectType;
extern PrimitiveTypeHandler g_stringType;
extern PrimitiveTypeHandler g_cstringType;
extern PrimitiveTypeHandler g_fileRefType;
extern PrimitiveTypeHandler g_boolType;
extern PrimitiveTypeHandler g_int8Type;
extern PrimitiveTypeHandler g_uint8Type;
extern PrimitiveTypeHandler g_int16Type;
extern PrimitiveTypeHandler g_uint16Type;
extern PrimitiveTypeHandler g_int32Type;
extern PrimitiveTypeHandler g_uint32Type;
extern PrimitiveTypeHandler g_int64Type;
extern PrimitiveTypeHandler g_uint64Type;
extern PrimitiveTypeHandler g_floatType;
extern PrimitiveTypeHandler g_doubleType;
extern PrimitiveTypeHandler g_guidType;
extern PrimitiveTypeHandler g_sha1Type;

extern ArrayTypeInfo g_voidArrayType;
extern ArrayTypeInfo g_dbObjectArrayType;
extern ArrayTypeInfo g_stringArrayType;
extern ArrayTypeInfo g_cstringArrayType;
extern ArrayTypeInfo g_fileRefArrayType;
extern ArrayTypeInfo g_boolArrayType;
extern ArrayTypeInfo g_int8ArrayType;
extern ArrayTypeInfo g_uint8ArrayType;
extern ArrayTypeInfo g_int16ArrayType;
extern ArrayTypeInfo g_uint16ArrayType;
extern ArrayTypeInfo g_int32ArrayType;
extern ArrayTypeInfo g_uint32ArrayType;
extern ArrayTypeInfo g_int64ArrayType;
extern ArrayTypeInfo g_uint64ArrayType;
extern ArrayTypeInfo g_floatArrayType;
extern ArrayTypeInfo g_doubleArrayType;
extern ArrayTypeInfo g_guidArrayType;
extern ArrayTypeInfo g_sha1ArrayType;

// The array type objects with no element type.
extern ArrayTypeInfo g_arrayBaseType;
extern ArrayTypeInfo g_refArrayBaseType;

extern ValueTypeInfo g_vec2Type;
extern ValueTypeInfo g_vec3Type;
extern ValueTypeInfo g_vec4Type;
extern ValueTypeInfo g_quatType;
extern ValueTypeInfo g_planeType;
extern ValueTypeInfo g_linearTransformType;
extern ValueTypeInfo g_mat4Type;
extern ValueTypeInfo g_axisAlignedBoxType;
extern ArrayTypeInfo g_vec2ArrayType;
extern ArrayTypeInfo g_vec3ArrayType;
extern ArrayTypeInfo g_vec4ArrayType;
extern ArrayTypeInfo g_quatArrayType;
extern ArrayTypeInfo g_planeArrayType;
extern ArrayTypeInfo g_linearTransformArrayType;
extern ArrayTypeInfo g_mat4ArrayType;
extern ArrayTypeInfo g_axisAlignedBoxArrayType;

// The primitive type object of a kind (0, 1, 6, 7, 9-22), else null.
PrimitiveTypeHandler* primitiveTypeOfKind(uint32_t kind);

// Installs the DbObject kind's value operations and array handler.
void setDbObjectTypeOperations(const PrimitiveOps* ops, const ArrayHandler* arrayHandler);

// C++ type -> run-time type object (found by the field declarations).
#define KM_PRIMITIVE_TYPE_OF_(CppType, object, arrayObject)                                        \
    constexpr TypeInfo* kmTypeOf(CppType*)                                                         \
    {                                                                                              \
        return &object;                                                                            \
    }                                                                                              \
    constexpr TypeInfo* kmArrayTypeOf(CppType*)                                                    \
    {                                                                                              \
        return &arrayObject;                                                                       \
    }
KM_PRIMITIVE_TYPE_OF_(bool, g_boolType, g_boolArrayType)
KM_PRIMITIVE_TYPE_OF_(int8_t, g_int8Type, g_int8ArrayType)
KM_PRIMITIVE_TYPE_OF_(uint8_t, g_uint8Type, g_uint8ArrayType)
KM_PRIMITIVE_TYPE_OF_(int16_t, g_int16Type, g_int16ArrayType)
KM_PRIMITIVE_TYPE_OF_(uint16_t, g_uint16Type, g_uint16ArrayType)
KM_PRIMITIVE_TYPE_OF_(int32_t, g_int32Type, g_int32ArrayType)
KM_PRIMITIVE_TYPE_OF_(uint32_t, g_uint32Type, g_uint32ArrayType)
KM_PRIMITIVE_TYPE_OF_(int64_t, g_int64Type, g_int64ArrayType)
KM_PRIMITIVE_TYPE_OF_(uint64_t, g_uint64Type, g_uint64ArrayType)
KM_PRIMITIVE_TYPE_OF_(float, g_floatType, g_floatArrayType)
KM_PRIMITIVE_TYPE_OF_(double, g_doubleType, g_doubleArrayType)
KM_PRIMITIVE_TYPE_OF_(Guid, g_guidType, g_guidArrayType)
KM_PRIMITIVE_TYPE_OF_(Sha1Digest, g_sha1Type, g_sha1ArrayType)
KM_PRIMITIVE_TYPE_OF_(String, g_stringType, g_stringArrayType)
KM_PRIMITIVE_TYPE_OF_(CString, g_cstringType, g_cstringArrayType)
KM_PRIMITIVE_TYPE_OF_(FileRef, g_fileRefType, g_fileRefArrayType)
KM_PRIMITIVE_TYPE_OF_(Vec2, g_vec2Type, g_vec2ArrayType)
KM_PRIMITIVE_TYPE_OF_(Vec3, g_vec3Type, g_vec3ArrayType)
KM_PRIMITIVE_TYPE_OF_(Vec4, g_vec4Type, g_vec4ArrayType)
KM_PRIMITIVE_TYPE_OF_(Quat, g_quatType, g_quatArrayType)
KM_PRIMITIVE_TYPE_OF_(Plane, g_planeType, g_planeArrayType)
KM_PRIMITIVE_TYPE_OF_(LinearTransform, g_linearTransformType, g_linearTransformArrayType)
KM_PRIMITIVE_TYPE_OF_(Mat4, g_mat4Type, g_mat4ArrayType)
KM_PRIMITIVE_TYPE_OF_(AxisAlignedBox, g_axisAlignedBoxType, g_axisAlignedBoxArrayType)
#undef KM_PRIMITIVE_TYPE_OF_

} // namespace km
