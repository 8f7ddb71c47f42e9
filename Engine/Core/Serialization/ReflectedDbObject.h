// Reflected objects and value types as DbObject documents, and the merging of documents.
//
// The writer walks an object's field records (base classes first, the root class never) and
// writes only fields that differ from the class's default object; references go whole (with
// "_type") when embedded, else as {oid: GUID}. Null references and empty arrays write nothing.
// The reader looks members up by field name without regard to letter case (a derived field
// hides a base field of the same name); members without a field are ignored and fields without
// a member keep their values. The reader takes documents from outside: it never reads past a
// member's payload, stores into a reference field only objects of the field's class, and gives
// DbObject fields a counted (or copied) hold on the bytes they refer to. Validate raw bytes with
// DbObjectRef::validate before reading them.
//
// Reflected objects (ReflectedDbObject.h): ReflectedObjectWriter (writeObject,
// writeValueTypeFields, writeField, writeArrayItems; fields that differ from the defaults, base
// classes first; references embedded with "_type" or as {oid: GUID}), writeReflectedObject,
// ReflectedObjectReader (readObject, readValueType, readField, createFromTypeName with the MD5 seed
// chain), readFromDbObject, readValueTypeFromDbObject, mergeDbObjects, mergeDbObjectList,
// appendMissingMembers. The reader never reads past a member's payload, stores only objects of the
// field's class, leaves a field unchanged when "_type" names no creatable class, reads String
// fields like CString, gives DbObject fields a count on the source buffer (or an owned copy), and
// stops at a nesting depth of 64.
#pragma once

#include "Engine/Core/Serialization/DbObject.h"
#include "Engine/Core/Text/Guid.h"

#include <cstdint>

namespace km
{

class Allocator;
class DataContainer;
class DbObjectBuilder;
class TypeInfo;
class ValueTypeInfo;

// A DbObject field is a DbObjectRef (the reflection kind's size and alignment).
constexpr TypeInfo* kmTypeOf(DbObjectRef*)
{
    return &g_dbObjectType;
}
constexpr TypeInfo* kmArrayTypeOf(DbObjectRef*)
{
    return &g_dbObjectArrayType;
}
static_assert(sizeof(DbObjectRef) == kDbObjectRefSize &&
              alignof(DbObjectRef) == kDbObjectRefAlignment);

class ReflectedObjectWriter
{
public:
    ReflectedObjectWriter(DbObjectBuilder& builder, bool embedReferences)
        : m_builder(builder), m_embedReferences(embedReferences)
    {
    }

    // The fields of the object's class chain ("_type" first when embedding references),
    // against the default object when one is given, else every field.
    void writeObject(const DataContainer* object, const DataContainer* defaultObject);
    void writeValueTypeFields(const void* value, const ValueTypeInfo* type,
                              const void* defaultValue);
    // One member under name (null or empty: unnamed) by the kind of type.
    void writeField(const char* name, const void* field, const TypeInfo* type,
                    const void* defaultField);
    // One "Array" member of count items.
    void writeArrayItems(const char* name, const void* first, uint32_t count, uint32_t stride,
                         const TypeInfo* itemType, const void* itemDefault);

    DbObjectBuilder& builder() const { return m_builder; }
    bool embedReferences() const { return m_embedReferences; }

private:
    DbObjectBuilder& m_builder;
    bool m_embedReferences;
};

// The object's fields that differ from its class's default object; no "_type"; references as
// GUIDs.
void writeReflectedObject(const DataContainer* object, DbObjectBuilder& builder);

class ReflectedObjectReader
{
public:
    // Nesting of objects and values read through one top-level call; deeper members are
    // ignored (the fields keep their values), so no document can exhaust the stack.
    static constexpr uint32_t kMaxDepth = 64;

    // A reader over source whose seed is a new GUID; objects it creates come from allocator
    // (null: the default heap).
    ReflectedObjectReader(const DbObjectRef& source, Allocator* allocator);
    ReflectedObjectReader(const DbObjectRef& source, Allocator* allocator, const Guid& seed,
                          uint32_t depth = 0);

    // Reads the source's members into the fields of the object's class chain (classes derived
    // from DataContainer only).
    void readObject(DataContainer* object);
    void readValueType(void* value, const ValueTypeInfo* type);
    // Stores one member into one field.
    void readField(const DbElement& element, void* field, const TypeInfo* type);
    // Creates the object named by the source's "_type" member (with a GUID prefix), gives it the
    // next seed (MD5 of the current one) as its instance GUID and reads it. Null, with the seed
    // unchanged, when "_type" names no creatable class derived from DataContainer.
    DataContainer* createFromTypeName();

    const Guid& seed() const { return m_seed; }
    const DbObjectRef& source() const { return m_source; }

private:
    DbObjectRef m_source;
    Allocator* m_allocator;
    Guid m_seed;
    uint32_t m_depth;
};

// Reads the document's members into the object's fields (a fresh reader, new seed).
void readFromDbObject(DataContainer* object, const DbObjectRef& source);
// Reads the document's members into one value type.
void readValueTypeFromDbObject(void* value, const ValueTypeInfo* type, const DbObjectRef& source);

// The primary's members in order (objects present in both merged, primary first), then the
// secondary's members whose names the primary lacks.
DbObjectRef mergeDbObjects(const DbObjectRef& primary, const DbObjectRef& secondary);
// The empty object merged with each entry in turn as the secondary: earlier entries win.
DbObjectRef mergeDbObjectList(const DbObjectRef* list, uint32_t count);
// Appends to builder the members of second whose names first lacks.
void appendMissingMembers(DbObjectBuilder& builder, const DbObjectRef& first,
                          const DbObjectRef& second);

} // namespace km
