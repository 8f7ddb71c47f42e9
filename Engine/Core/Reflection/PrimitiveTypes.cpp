// The built-in type objects: the 18 primitive kinds with their arrays, ArrayBase and
// RefArrayBase, and the eight math value types (records filled from the math library's layout
// hook at registration) with their arrays. One static initialiser constructs them all: each
// primitive's handler before its array, each math type's array right before the type.
#include "Engine/Core/Reflection/PrimitiveTypes.h"

#include "Engine/Core/Math/MathReflection.h"
#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Reflection/ValueText.h"
#include "Platform/System/System.h"

#include <cstring>

namespace km
{
namespace
{

constexpr uint16_t primitiveFlags(TypeKind kind, uint16_t extra)
{
    return makeTypeFlags(MemberKind_TypeInfo, TypeCategory_PrimitiveType, kind, extra);
}
constexpr uint16_t kPlain = TypeFlag_Builtin | TypeFlag_PlainData;

#define KM_PRIMITIVE_RECORD_(record, name, kind, extra, size, align)                               \
    constinit const TypeInfoData record = {name,                                                   \
                                           primitiveFlags(kind, extra),                            \
                                           uint16_t(size),                                         \
                                           &g_reflectionModule_Core,                               \
                                           uint8_t(align),                                         \
                                           0,                                                      \
                                           0};

KM_PRIMITIVE_RECORD_(s_voidRecord, "Void", TypeKind_Void, 0, 0, 0)
KM_PRIMITIVE_RECORD_(s_dbObjectRecord, "DbObject", TypeKind_DbObject, 0, kDbObjectRefSize,
                     kDbObjectRefAlignment)
KM_PRIMITIVE_RECORD_(s_stringRecord, "String", TypeKind_String, TypeFlag_Builtin, sizeof(String),
                     alignof(String))
KM_PRIMITIVE_RECORD_(s_cstringRecord, "CString", TypeKind_CString, TypeFlag_Builtin,
                     sizeof(CString), alignof(CString))
KM_PRIMITIVE_RECORD_(s_fileRefRecord, "FileRef", TypeKind_FileRef, TypeFlag_Builtin,
                     sizeof(FileRef), alignof(FileRef))
KM_PRIMITIVE_RECORD_(s_boolRecord, "Boolean", TypeKind_Boolean, kPlain, 1, 1)
KM_PRIMITIVE_RECORD_(s_int8Record, "Int8", TypeKind_Int8, kPlain, 1, 1)
KM_PRIMITIVE_RECORD_(s_uint8Record, "Uint8", TypeKind_Uint8, kPlain, 1, 1)
KM_PRIMITIVE_RECORD_(s_int16Record, "Int16", TypeKind_Int16, kPlain, 2, 2)
KM_PRIMITIVE_RECORD_(s_uint16Record, "Uint16", TypeKind_Uint16, kPlain, 2, 2)
KM_PRIMITIVE_RECORD_(s_int32Record, "Int32", TypeKind_Int32, kPlain, 4, 4)
KM_PRIMITIVE_RECORD_(s_uint32Record, "Uint32", TypeKind_Uint32, kPlain, 4, 4)
KM_PRIMITIVE_RECORD_(s_int64Record, "Int64", TypeKind_Int64, kPlain, 8, 8)
KM_PRIMITIVE_RECORD_(s_uint64Record, "Uint64", TypeKind_Uint64, kPlain, 8, 8)
KM_PRIMITIVE_RECORD_(s_floatRecord, "Float32", TypeKind_Float32, kPlain, 4, 4)
KM_PRIMITIVE_RECORD_(s_doubleRecord, "Float64", TypeKind_Float64, kPlain, 8, 8)
KM_PRIMITIVE_RECORD_(s_guidRecord, "Guid", TypeKind_Guid, kPlain, 16, 4)
KM_PRIMITIVE_RECORD_(s_sha1Record, "SHA1", TypeKind_SHA1, kPlain, 20, 1)
#undef KM_PRIMITIVE_RECORD_

#define KM_PRIMITIVE_ARRAY_RECORD_(record, element)                                                \
    constinit const ArrayTypeInfoData record = KM_ARRAY_RECORD_(Core, &element);

KM_PRIMITIVE_ARRAY_RECORD_(s_voidArrayRecord, g_voidType)
KM_PRIMITIVE_ARRAY_RECORD_(s_dbObjectArrayRecord, g_dbObjectType)
KM_PRIMITIVE_ARRAY_RECORD_(s_stringArrayRecord, g_stringType)
KM_PRIMITIVE_ARRAY_RECORD_(s_cstringArrayRecord, g_cstringType)
KM_PRIMITIVE_ARRAY_RECORD_(s_fileRefArrayRecord, g_fileRefType)
KM_PRIMITIVE_ARRAY_RECORD_(s_boolArrayRecord, g_boolType)
KM_PRIMITIVE_ARRAY_RECORD_(s_int8ArrayRecord, g_int8Type)
KM_PRIMITIVE_ARRAY_RECORD_(s_uint8ArrayRecord, g_uint8Type)
KM_PRIMITIVE_ARRAY_RECORD_(s_int16ArrayRecord, g_int16Type)
KM_PRIMITIVE_ARRAY_RECORD_(s_uint16ArrayRecord, g_uint16Type)
KM_PRIMITIVE_ARRAY_RECORD_(s_int32ArrayRecord, g_int32Type)
KM_PRIMITIVE_ARRAY_RECORD_(s_uint32ArrayRecord, g_uint32Type)
KM_PRIMITIVE_ARRAY_RECORD_(s_int64ArrayRecord, g_int64Type)
KM_PRIMITIVE_ARRAY_RECORD_(s_uint64ArrayRecord, g_uint64Type)
KM_PRIMITIVE_ARRAY_RECORD_(s_floatArrayRecord, g_floatType)
KM_PRIMITIVE_ARRAY_RECORD_(s_doubleArrayRecord, g_doubleType)
KM_PRIMITIVE_ARRAY_RECORD_(s_guidArrayRecord, g_guidType)
KM_PRIMITIVE_ARRAY_RECORD_(s_sha1ArrayRecord, g_sha1Type)
#undef KM_PRIMITIVE_ARRAY_RECORD_

constinit const ArrayTypeInfoData s_arrayBaseRecord = {
    {"ArrayBase", makeTypeFlags(MemberKind_TypeInfo, TypeCategory_Class, TypeKind_Array), 1,
     &g_reflectionModule_Core, 0, 0, 0},
    nullptr};
constinit const ArrayTypeInfoData s_refArrayBaseRecord = {
    {"RefArrayBase", makeTypeFlags(MemberKind_TypeInfo, TypeCategory_Class, TypeKind_Array),
     uint16_t(sizeof(void*)), &g_reflectionModule_Core, 0, 0, 0},
    nullptr};

// The math value types: records completed from the layout hook before construction.
constexpr uint16_t kMathFlags =
    makeTypeFlags(MemberKind_TypeInfo, TypeCategory_ValueType, TypeKind_ValueType,
                  TypeFlag_MathValueType | TypeFlag_Builtin | TypeFlag_PlainData);

constinit ValueTypeInfoData s_mathRecords[kMathValueTypeCount] = {};
constinit FieldInfoData s_mathFields[kMathValueTypeCount][16] = {};
constinit ArrayTypeInfoData s_mathArrayRecords[kMathValueTypeCount] = {};

// A value-initialised element is all zero bytes for these types.
template <class T> using MathArrayHandler = ArrayHandlerFor<Array<T>>;

} // namespace

#define KM_PRIMITIVE_OBJECTS_(object, record, arrayObject, arrayRecord, handler)                   \
    constinit PrimitiveTypeHandler object{&record, nullptr};                                       \
    constinit ArrayTypeInfo arrayObject{&arrayRecord, handler};

KM_PRIMITIVE_OBJECTS_(g_voidType, s_voidRecord, g_voidArrayType, s_voidArrayRecord,
                      &g_baseArrayHandler)
KM_PRIMITIVE_OBJECTS_(g_dbObjectType, s_dbObjectRecord, g_dbObjectArrayType, s_dbObjectArrayRecord,
                      &g_baseArrayHandler)
KM_PRIMITIVE_OBJECTS_(g_stringType, s_stringRecord, g_stringArrayType, s_stringArrayRecord,
                      &ArrayHandlerFor<Array<String>>::handler)
KM_PRIMITIVE_OBJECTS_(g_cstringType, s_cstringRecord, g_cstringArrayType, s_cstringArrayRecord,
                      &ArrayHandlerFor<Array<CString>>::handler)
KM_PRIMITIVE_OBJECTS_(g_fileRefType, s_fileRefRecord, g_fileRefArrayType, s_fileRefArrayRecord,
                      &ArrayHandlerFor<Array<FileRef>>::handler)
KM_PRIMITIVE_OBJECTS_(g_boolType, s_boolRecord, g_boolArrayType, s_boolArrayRecord,
                      &ArrayHandlerFor<Array<bool>>::handler)
KM_PRIMITIVE_OBJECTS_(g_int8Type, s_int8Record, g_int8ArrayType, s_int8ArrayRecord,
                      &ArrayHandlerFor<Array<int8_t>>::handler)
KM_PRIMITIVE_OBJECTS_(g_uint8Type, s_uint8Record, g_uint8ArrayType, s_uint8ArrayRecord,
                      &ArrayHandlerFor<Array<uint8_t>>::handler)
KM_PRIMITIVE_OBJECTS_(g_int16Type, s_int16Record, g_int16ArrayType, s_int16ArrayRecord,
                      &ArrayHandlerFor<Array<int16_t>>::handler)
KM_PRIMITIVE_OBJECTS_(g_uint16Type, s_uint16Record, g_uint16ArrayType, s_uint16ArrayRecord,
                      &ArrayHandlerFor<Array<uint16_t>>::handler)
KM_PRIMITIVE_OBJECTS_(g_int32Type, s_int32Record, g_int32ArrayType, s_int32ArrayRecord,
                      &ArrayHandlerFor<Array<int32_t>>::handler)
KM_PRIMITIVE_OBJECTS_(g_uint32Type, s_uint32Record, g_uint32ArrayType, s_uint32ArrayRecord,
                      &ArrayHandlerFor<Array<uint32_t>>::handler)
KM_PRIMITIVE_OBJECTS_(g_int64Type, s_int64Record, g_int64ArrayType, s_int64ArrayRecord,
                      &ArrayHandlerFor<Array<int64_t>>::handler)
KM_PRIMITIVE_OBJECTS_(g_uint64Type, s_uint64Record, g_uint64ArrayType, s_uint64ArrayRecord,
                      &ArrayHandlerFor<Array<uint64_t>>::handler)
KM_PRIMITIVE_OBJECTS_(g_floatType, s_floatRecord, g_floatArrayType, s_floatArrayRecord,
                      &ArrayHandlerFor<Array<float>>::handler)
KM_PRIMITIVE_OBJECTS_(g_doubleType, s_doubleRecord, g_doubleArrayType, s_doubleArrayRecord,
                      &ArrayHandlerFor<Array<double>>::handler)
KM_PRIMITIVE_OBJECTS_(g_guidType, s_guidRecord, g_guidArrayType, s_guidArrayRecord,
                      &ArrayHandlerFor<Array<Guid>>::handler)
KM_PRIMITIVE_OBJECTS_(g_sha1Type, s_sha1Record, g_sha1ArrayType, s_sha1ArrayRecord,
                      &ArrayHandlerFor<Array<Sha1Digest>>::handler)
#undef KM_PRIMITIVE_OBJECTS_

constinit ArrayTypeInfo g_arrayBaseType{&s_arrayBaseRecord, &g_baseArrayHandler};
constinit ArrayTypeInfo g_refArrayBaseType{&s_refArrayBaseRecord, &g_baseArrayHandler};

constinit ValueTypeInfo g_vec2Type{&s_mathRecords[0]};
constinit ValueTypeInfo g_vec3Type{&s_mathRecords[1]};
constinit ValueTypeInfo g_vec4Type{&s_mathRecords[2]};
constinit ValueTypeInfo g_quatType{&s_mathRecords[3]};
constinit ValueTypeInfo g_planeType{&s_mathRecords[4]};
constinit ValueTypeInfo g_linearTransformType{&s_mathRecords[5]};
constinit ValueTypeInfo g_mat4Type{&s_mathRecords[6]};
constinit ValueTypeInfo g_axisAlignedBoxType{&s_mathRecords[7]};
constinit ArrayTypeInfo g_vec2ArrayType{&s_mathArrayRecords[0], &MathArrayHandler<Vec2>::handler};
constinit ArrayTypeInfo g_vec3ArrayType{&s_mathArrayRecords[1], &MathArrayHandler<Vec3>::handler};
constinit ArrayTypeInfo g_vec4ArrayType{&s_mathArrayRecords[2], &MathArrayHandler<Vec4>::handler};
constinit ArrayTypeInfo g_quatArrayType{&s_mathArrayRecords[3], &MathArrayHandler<Quat>::handler};
constinit ArrayTypeInfo g_planeArrayType{&s_mathArrayRecords[4], &MathArrayHandler<Plane>::handler};
constinit ArrayTypeInfo g_linearTransformArrayType{&s_mathArrayRecords[5],
                                                   &MathArrayHandler<LinearTransform>::handler};
constinit ArrayTypeInfo g_mat4ArrayType{&s_mathArrayRecords[6], &MathArrayHandler<Mat4>::handler};
constinit ArrayTypeInfo g_axisAlignedBoxArrayType{&s_mathArrayRecords[7],
                                                  &MathArrayHandler<AxisAlignedBox>::handler};

namespace
{

PrimitiveTypeHandler* const s_primitives[] = {
    &g_voidType,  &g_dbObjectType, &g_stringType, &g_cstringType, &g_fileRefType, &g_boolType,
    &g_int8Type,  &g_uint8Type,    &g_int16Type,  &g_uint16Type,  &g_int32Type,   &g_uint32Type,
    &g_int64Type, &g_uint64Type,   &g_floatType,  &g_doubleType,  &g_guidType,    &g_sha1Type};
ArrayTypeInfo* const s_primitiveArrays[] = {
    &g_voidArrayType,    &g_dbObjectArrayType, &g_stringArrayType, &g_cstringArrayType,
    &g_fileRefArrayType, &g_boolArrayType,     &g_int8ArrayType,   &g_uint8ArrayType,
    &g_int16ArrayType,   &g_uint16ArrayType,   &g_int32ArrayType,  &g_uint32ArrayType,
    &g_int64ArrayType,   &g_uint64ArrayType,   &g_floatArrayType,  &g_doubleArrayType,
    &g_guidArrayType,    &g_sha1ArrayType};
ValueTypeInfo* const s_mathTypes[kMathValueTypeCount] = {&g_vec2Type,  &g_vec3Type,
                                                         &g_vec4Type,  &g_quatType,
                                                         &g_planeType, &g_linearTransformType,
                                                         &g_mat4Type,  &g_axisAlignedBoxType};
ArrayTypeInfo* const s_mathArrays[kMathValueTypeCount] = {
    &g_vec2ArrayType, &g_vec3ArrayType,          &g_vec4ArrayType,
    &g_quatArrayType, &g_planeArrayType,         &g_linearTransformArrayType,
    &g_mat4ArrayType, &g_axisAlignedBoxArrayType};

void fillMathRecords()
{
    const MathValueTypeLayout* layouts = mathValueTypeLayouts();
    for (uint32_t i = 0; i < kMathValueTypeCount; ++i)
    {
        const MathValueTypeLayout& l = layouts[i];
        if (l.fieldCount > 16)
            Platform::fatal("reflection: math type %s has %u fields", l.name, l.fieldCount);
        for (uint32_t f = 0; f < l.fieldCount; ++f)
            s_mathFields[i][f] = {l.fields[f].name, 0, uint16_t(l.fields[f].offset),
                                  l.fields[f].kind == MathFieldKind::Vec3
                                      ? static_cast<TypeInfo*>(&g_vec3Type)
                                      : static_cast<TypeInfo*>(&g_floatType)};
        s_mathRecords[i] = {{l.name, kMathFlags, uint16_t(l.size), &g_reflectionModule_Core,
                             uint8_t(l.alignment), uint8_t(l.fieldCount), 0},
                            nullptr,
                            s_mathFields[i]};
        s_mathArrayRecords[i] = KM_ARRAY_RECORD_(Core, s_mathTypes[i]);
    }
}

int registerBuiltinTypes()
{
    for (uint32_t i = 0; i < sizeof(s_primitives) / sizeof(s_primitives[0]); ++i)
    {
        PrimitiveTypeHandler* type = s_primitives[i];
        type->setOps(primitiveOpsOfKind(type->getKind()));
        type->constructPrimitive();
        s_primitiveArrays[i]->constructArray();
    }
    g_arrayBaseType.constructArray();
    g_refArrayBaseType.constructArray();
    fillMathRecords();
    for (uint32_t i = 0; i < kMathValueTypeCount; ++i)
    {
        s_mathArrays[i]->constructArray();
        s_mathTypes[i]->constructValueType();
    }
    return 0;
}

[[maybe_unused]] const int s_builtinTypesRegistered = registerBuiltinTypes();

} // namespace

PrimitiveTypeHandler* primitiveTypeOfKind(uint32_t kind)
{
    for (PrimitiveTypeHandler* type : s_primitives)
        if (type->getKind() == kind)
            return type;
    return nullptr;
}

void setDbObjectTypeOperations(const PrimitiveOps* ops, const ArrayHandler* arrayHandler)
{
    if (ops)
        g_dbObjectType.setOps(ops);
    if (arrayHandler)
        g_dbObjectArrayType.setHandler(arrayHandler);
}

} // namespace km
