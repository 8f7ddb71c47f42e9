// The declaration mechanism of reflected types: one short declaration per type emits its
// records (the array record first, then the type record, as pairs), its run-time objects and
// the static initialiser that constructs them in initialiser order.
//
// In a header, inside the type:
//     class Wheel : public DataContainer { KM_REFLECTED_CLASS(Wheel) ... RefPtr<Tyre> m_tyre; };
//     struct Range { KM_REFLECTED_VALUE_TYPE(Range) float m_min = 0; float m_max = 1; };
// and for an enum, after it, in its namespace:  KM_DECLARE_REFLECTED_ENUM(Mode)
// A module is declared once (namespace km):      KM_DECLARE_REFLECTION_MODULE(Core)
//
// In one .cpp, in the type's namespace (fields in declaration order, member then reflected name):
//     KM_CLASS(Wheel, DataContainer, Core, KM_FIELD(m_tyre, "Tyre") KM_FIELD(m_radius, "Radius"))
//     KM_VALUE_TYPE(Range, Core, KM_FIELD(m_min, "Min") KM_FIELD(m_max, "Max"))
//     KM_ENUM(Mode, Core, KM_ENUM_VALUE(Mode_Fast) KM_ENUM_VALUE(Mode_Slow))
//     KM_REFLECTION_MODULE(Core)   (namespace km, once per module)
// A root class names itself as its super. Field types map to run-time types by C++ type: the
// primitive kinds, String, CString, FileRef, Guid, Sha1Digest, the math types, enums, value
// types, RefPtr<Class> (a class reference), Array<T> and RefArray<Class>.
#pragma once

#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/PrimitiveTypes.h"

#include <cstddef>
#include <type_traits>

// Field offsets of classes with virtual tables: GCC computes them as constants.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

#define KM_REFLECT_CAT_(a, b) a##b
#define KM_REFLECT_CAT(a, b) KM_REFLECT_CAT_(a, b)

namespace km
{

template <class T> struct RefPtrTraits
{
    static constexpr bool isRef = false;
};
template <class U> struct RefPtrTraits<RefPtr<U>>
{
    static constexpr bool isRef = true;
    using Element = U;
};

template <class T> struct ArrayTraits
{
    static constexpr bool isArray = false;
};
template <class U> struct ArrayTraits<Array<U>>
{
    static constexpr bool isArray = true;
    using Element = U;
};
template <class U> struct ArrayTraits<RefArray<U>>
{
    static constexpr bool isArray = true;
    using Element = U*;
};

template <class E> constexpr TypeInfo* arrayTypeInfoOf()
{
    if constexpr (std::is_pointer_v<E>)
        return &std::remove_pointer_t<E>::s_arrayTypeInfo;
    else if constexpr (requires { E::s_arrayTypeInfo; })
        return &E::s_arrayTypeInfo;
    else
        return kmArrayTypeOf(static_cast<E*>(nullptr));
}

// The run-time type object of a field of C++ type T.
template <class T> constexpr TypeInfo* typeInfoOf()
{
    if constexpr (RefPtrTraits<T>::isRef)
        return &RefPtrTraits<T>::Element::s_typeInfo;
    else if constexpr (std::is_pointer_v<T>)
        return &std::remove_pointer_t<T>::s_typeInfo;
    else if constexpr (ArrayTraits<T>::isArray)
        return arrayTypeInfoOf<typename ArrayTraits<T>::Element>();
    else if constexpr (requires { T::s_typeInfo; })
        return &T::s_typeInfo;
    else
        return kmTypeOf(static_cast<T*>(nullptr));
}

template <class T> constexpr uint16_t fieldFlagsOf()
{
    return ArrayTraits<T>::isArray ? uint16_t(FieldFlag_Array) : uint16_t(0);
}

template <class T> constexpr CreateFunction createFunctionOf()
{
    if constexpr (std::is_base_of_v<DataContainer, T> && !std::is_abstract_v<T>)
        return &createReflectedObject<T>;
    else
        return nullptr;
}

template <class T> constexpr uint8_t classAlignmentOf()
{
    return std::is_base_of_v<DataContainer, T> && !std::is_abstract_v<T> ? uint8_t(alignof(T))
                                                                         : uint8_t(0);
}

// Record tables end with one null entry; the count excludes it.
constexpr uint8_t recordCount(size_t bytes, size_t entrySize)
{
    return uint8_t(bytes / entrySize - 1);
}

// The generic array handler of an array C++ type.
template <class A> struct ArrayHandlerFor
{
    static uint32_t count(const void* field) { return static_cast<const A*>(field)->size(); }
    static void resize(void* field, uint32_t n) { static_cast<A*>(field)->resize(n); }
    static void* data(void* field) { return static_cast<A*>(field)->data(); }
    static constexpr ArrayHandler handler{&count, &resize, &data};
};

extern const ArrayHandler g_refArrayHandler;
extern const ArrayHandler g_enumArrayHandler;

constexpr uint16_t kClassTypeFlags =
    makeTypeFlags(MemberKind_TypeInfo, TypeCategory_Class, TypeKind_Class);
constexpr uint16_t kValueTypeFlags =
    makeTypeFlags(MemberKind_TypeInfo, TypeCategory_ValueType, TypeKind_ValueType);
constexpr uint16_t kEnumTypeFlags =
    makeTypeFlags(MemberKind_TypeInfo, TypeCategory_ValueType, TypeKind_Enum);
constexpr uint16_t kArrayTypeFlags =
    makeTypeFlags(MemberKind_TypeInfo, TypeCategory_NotApplicable, TypeKind_Array);

// The static-initialiser steps of one declaration (array object first, so it takes the id one
// below its element type's).
int registerClassType(ArrayTypeInfo* array, ClassInfo* type);
int registerValueType(ArrayTypeInfo* array, ValueTypeInfo* type);
int registerEnumType(ArrayTypeInfo* array, EnumTypeInfo* type);

} // namespace km

// ---- In headers --------------------------------------------------------------------------------

#define KM_REFLECTED_STATICS_(Name, InfoType, DataType)                                            \
    static InfoType s_typeInfo;                                                                    \
    static ::km::ArrayTypeInfo s_arrayTypeInfo;                                                    \
    static const DataType s_typeRecord;                                                            \
    static const ::km::ArrayTypeInfoData s_arrayTypeRecord;                                        \
    static const ::km::FieldInfoData s_typeFields[];                                               \
    using KmReflectSelf = Name;

// A class derived from DataContainer (or from another reflected class).
#define KM_REFLECTED_CLASS(Name)                                                                   \
public:                                                                                            \
    KM_REFLECTED_STATICS_(Name, ::km::ClassInfo, ::km::ClassInfoData)                              \
    ::km::ClassInfo* getType() const override                                                      \
    {                                                                                              \
        return &s_typeInfo;                                                                        \
    }                                                                                              \
                                                                                                   \
private:

// A reflected root class that is not a DataContainer (a run-time object such as a service).
#define KM_REFLECTED_ROOT_CLASS(Name)                                                              \
public:                                                                                            \
    KM_REFLECTED_STATICS_(Name, ::km::ClassInfo, ::km::ClassInfoData)                              \
    virtual ::km::ClassInfo* getType() const                                                       \
    {                                                                                              \
        return &s_typeInfo;                                                                        \
    }                                                                                              \
                                                                                                   \
private:

#define KM_REFLECTED_VALUE_TYPE(Name)                                                              \
    KM_REFLECTED_STATICS_(Name, ::km::ValueTypeInfo, ::km::ValueTypeInfoData)

#define KM_DECLARE_REFLECTED_ENUM(Name)                                                            \
    static_assert(sizeof(Name) == 4, "reflected enums are 32-bit");                                \
    extern ::km::EnumTypeInfo g_kmEnumType_##Name;                                                 \
    extern ::km::ArrayTypeInfo g_kmEnumArrayType_##Name;                                           \
    constexpr ::km::TypeInfo* kmTypeOf(Name*)                                                      \
    {                                                                                              \
        return &g_kmEnumType_##Name;                                                               \
    }                                                                                              \
    constexpr ::km::TypeInfo* kmArrayTypeOf(Name*)                                                 \
    {                                                                                              \
        return &g_kmEnumArrayType_##Name;                                                          \
    }

#define KM_DECLARE_REFLECTION_MODULE(Name) extern ::km::ReflectionModule g_reflectionModule_##Name;

// ---- In one source file ------------------------------------------------------------------------

#define KM_FIELD(member, name)                                                                     \
    {name, ::km::fieldFlagsOf<decltype(KmReflectSelf::member)>(),                                  \
     uint16_t(offsetof(KmReflectSelf, member)),                                                    \
     ::km::typeInfoOf<decltype(KmReflectSelf::member)>()},

#define KM_ENUM_VALUE(value) {#value, 0, 0, int32_t(value)},

#define KM_REFLECTION_MODULE(Name)                                                                 \
    constinit ::km::ReflectionModule g_reflectionModule_##Name{#Name, nullptr, 0};                 \
    namespace                                                                                      \
    {                                                                                              \
    [[maybe_unused]] const int KM_REFLECT_CAT(s_kmRegisterModule_, Name) =                         \
        ::km::registerReflectionModule(&g_reflectionModule_##Name);                                \
    }

#define KM_ARRAY_RECORD_(Module, elementType)                                                      \
    {                                                                                              \
        {"",                                                                                       \
         ::km::kArrayTypeFlags,                                                                    \
         uint16_t(sizeof(void*)),                                                                  \
         &::km::g_reflectionModule_##Module,                                                       \
         uint8_t(alignof(void*)),                                                                  \
         0,                                                                                        \
         0},                                                                                       \
            elementType                                                                            \
    }

#define KM_CLASS(Type, Super, Module, ...)                                                         \
    constinit const ::km::FieldInfoData Type::s_typeFields[] = {                                   \
        __VA_ARGS__{nullptr, 0, 0, nullptr}};                                                      \
    static_assert(sizeof(Type::s_typeFields) / sizeof(::km::FieldInfoData) <= 255);                \
    constinit const ::km::ArrayTypeInfoData Type::s_arrayTypeRecord =                              \
        KM_ARRAY_RECORD_(Module, &Type::s_typeInfo);                                               \
    constinit ::km::ArrayTypeInfo Type::s_arrayTypeInfo{&Type::s_arrayTypeRecord,                  \
                                                        &::km::g_refArrayHandler};                 \
    constinit const ::km::ClassInfoData Type::s_typeRecord = {                                     \
        {#Type, ::km::kClassTypeFlags, uint16_t(sizeof(Type)), &::km::g_reflectionModule_##Module, \
         ::km::classAlignmentOf<Type>(),                                                           \
         ::km::recordCount(sizeof(Type::s_typeFields), sizeof(::km::FieldInfoData)), 0},           \
        &Super::s_typeInfo,                                                                        \
        ::km::createFunctionOf<Type>(),                                                            \
        sizeof(Type::s_typeFields) > sizeof(::km::FieldInfoData) ? Type::s_typeFields : nullptr};  \
    constinit ::km::ClassInfo Type::s_typeInfo{&Type::s_typeRecord};                               \
    namespace                                                                                      \
    {                                                                                              \
    [[maybe_unused]] const int KM_REFLECT_CAT(s_kmRegisterType_, Type) =                           \
        ::km::registerClassType(&Type::s_arrayTypeInfo, &Type::s_typeInfo);                        \
    }

#define KM_VALUE_TYPE(Type, Module, ...)                                                           \
    constinit const ::km::FieldInfoData Type::s_typeFields[] = {                                   \
        __VA_ARGS__{nullptr, 0, 0, nullptr}};                                                      \
    static_assert(sizeof(Type::s_typeFields) / sizeof(::km::FieldInfoData) <= 255);                \
    namespace                                                                                      \
    {                                                                                              \
    const Type KM_REFLECT_CAT(s_kmDefaultValue_, Type){};                                          \
    }                                                                                              \
    constinit const ::km::ArrayTypeInfoData Type::s_arrayTypeRecord =                              \
        KM_ARRAY_RECORD_(Module, &Type::s_typeInfo);                                               \
    constinit ::km::ArrayTypeInfo Type::s_arrayTypeInfo{                                           \
        &Type::s_arrayTypeRecord, &::km::ArrayHandlerFor<::km::Array<Type>>::handler};             \
    constinit const ::km::ValueTypeInfoData Type::s_typeRecord = {                                 \
        {#Type, ::km::kValueTypeFlags, uint16_t(sizeof(Type)), &::km::g_reflectionModule_##Module, \
         uint8_t(alignof(Type)),                                                                   \
         ::km::recordCount(sizeof(Type::s_typeFields), sizeof(::km::FieldInfoData)), 0},           \
        &KM_REFLECT_CAT(s_kmDefaultValue_, Type),                                                  \
        sizeof(Type::s_typeFields) > sizeof(::km::FieldInfoData) ? Type::s_typeFields : nullptr};  \
    constinit ::km::ValueTypeInfo Type::s_typeInfo{&Type::s_typeRecord};                           \
    namespace                                                                                      \
    {                                                                                              \
    [[maybe_unused]] const int KM_REFLECT_CAT(s_kmRegisterType_, Type) =                           \
        ::km::registerValueType(&Type::s_arrayTypeInfo, &Type::s_typeInfo);                        \
    }

#define KM_ENUM(Type, Module, ...)                                                                 \
    namespace                                                                                      \
    {                                                                                              \
    constinit const ::km::EnumValueData KM_REFLECT_CAT(s_kmEnumValues_,                            \
                                                       Type)[] = {__VA_ARGS__{nullptr, 0, 0, 0}};  \
    constinit const ::km::ArrayTypeInfoData KM_REFLECT_CAT(s_kmEnumArrayRecord_, Type) =           \
        KM_ARRAY_RECORD_(Module, &g_kmEnumType_##Type);                                            \
    constinit const ::km::EnumTypeInfoData KM_REFLECT_CAT(s_kmEnumRecord_, Type) = {               \
        {#Type, ::km::kEnumTypeFlags, 4, &::km::g_reflectionModule_##Module, 1,                    \
         ::km::recordCount(sizeof(KM_REFLECT_CAT(s_kmEnumValues_, Type)),                          \
                           sizeof(::km::EnumValueData)),                                           \
         0},                                                                                       \
        KM_REFLECT_CAT(s_kmEnumValues_, Type)};                                                    \
    }                                                                                              \
    constinit ::km::ArrayTypeInfo g_kmEnumArrayType_##Type{                                        \
        &KM_REFLECT_CAT(s_kmEnumArrayRecord_, Type), &::km::g_enumArrayHandler};                   \
    constinit ::km::EnumTypeInfo g_kmEnumType_##Type{&KM_REFLECT_CAT(s_kmEnumRecord_, Type)};      \
    namespace                                                                                      \
    {                                                                                              \
    [[maybe_unused]] const int KM_REFLECT_CAT(s_kmRegisterEnum_, Type) =                           \
        ::km::registerEnumType(&g_kmEnumArrayType_##Type, &g_kmEnumType_##Type);                   \
    }
