// Reflection records and the run-time type objects built from them.
//
// Every reflected type has a constant record (TypeInfoData and its kind's tail; field and enum
// value records) and one run-time object (TypeInfo and its kinds). Records point at run-time
// objects and run-time objects at their records; both are constant-initialised, so a type object
// is complete before any static initialiser runs, whatever the order of translation units. The
// static initialiser of each declaration (ReflectionMacros.h) then "constructs" the type: it
// takes the next run-time id (1, 2, ... in initialiser order), enters the id table (1,024
// entries at first, doubling; ids never change), links into the registration list (newest
// first) and, for a class, into its super's child list (newest first).
//
// TypeInfo::initializeAll numbers classes in pre-order, children in child-list order, so a
// class and its descendants hold one id range and isKindOf is an unsigned 16-bit range test.
// The type kind is bits 4-8 of the record's flags word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

class Allocator;
class ClassInfo;
class DataContainer;
class ObjectArchiveReader;
class ObjectArchiveWriter;
class ObjectReferenceVisitor;
class String;
class TypeInfo;
struct ReflectionModule;
struct TextFormatOptions;
struct CompareFilter;
struct XmlElement;
struct XmlWriteContext;

enum TypeKind : uint32_t
{
    TypeKind_Void = 0,
    TypeKind_DbObject = 1,
    TypeKind_ValueType = 2,
    TypeKind_Class = 3,
    TypeKind_Array = 4,
    TypeKind_FixedArray = 5,
    TypeKind_String = 6,
    TypeKind_CString = 7,
    TypeKind_Enum = 8,
    TypeKind_FileRef = 9,
    TypeKind_Boolean = 10,
    TypeKind_Int8 = 11,
    TypeKind_Uint8 = 12,
    TypeKind_Int16 = 13,
    TypeKind_Uint16 = 14,
    TypeKind_Int32 = 15,
    TypeKind_Uint32 = 16,
    TypeKind_Int64 = 17,
    TypeKind_Uint64 = 18,
    TypeKind_Float32 = 19,
    TypeKind_Float64 = 20,
    TypeKind_Guid = 21,
    TypeKind_SHA1 = 22,
    TypeKind_Count = 23,
};

enum MemberKind : uint32_t
{
    MemberKind_Field = 0,
    MemberKind_TypeInfo = 1,
};

enum TypeCategory : uint32_t
{
    TypeCategory_NotApplicable = 0,
    TypeCategory_Class = 1,
    TypeCategory_ValueType = 2,
    TypeCategory_PrimitiveType = 3,
};

// Bits of a record's flags word besides member kind (0-1), category (2-3) and kind (4-8).
enum TypeFlagBits : uint16_t
{
    TypeFlag_MathValueType = 0x1000,
    TypeFlag_Builtin = 0x4000,   // bool..SHA1, String, CString, FileRef and the math types
    TypeFlag_PlainData = 0x8000, // copied byte for byte by its size
};

// Field record flags.
enum FieldFlagBits : uint16_t
{
    FieldFlag_Array = 0x0048,           // on every array-typed field
    FieldFlag_SkippedByOption = 0x0800, // left out by a writer option
    FieldFlag_AlwaysWritten = 0x2000,   // written even when equal to the default
};

constexpr uint16_t makeTypeFlags(MemberKind member, TypeCategory category, TypeKind kind,
                                 uint16_t extra = 0)
{
    return uint16_t(uint32_t(member) | (uint32_t(category) << 2) | (uint32_t(kind) << 4) | extra);
}

// The text naming a kind ("void", "Class", ... "SHA1"; "Unknown" outside 0-22), a member kind
// ("Field", "TypeInfo", "Unknown") and a category.
const char* typeKindName(uint32_t kind);
const char* memberKindName(uint32_t memberKind);
const char* typeCategoryName(uint32_t category);

using CreateFunction = DataContainer* (*)(void* placement, Allocator* allocator, bool withGuid);

// ---- Records ---------------------------------------------------------------------------------

struct ReflectionModule
{
    const char* name;
    ReflectionModule* next;
    uintptr_t reserved;

    // The module of that exact name, or null; remembers the last one found.
    static ReflectionModule* find(const char* name);
};

struct TypeInfoData
{
    const char* name;
    uint16_t flags;
    uint16_t size;
    ReflectionModule* module;
    uint8_t alignment;  // 0 for classes that cannot be created
    uint8_t fieldCount; // field records (classes, value types) or enum value records
    uint16_t reserved;
};

struct FieldInfoData
{
    const char* name;
    uint16_t flags;
    uint16_t offset;
    TypeInfo* type; // the field type's run-time object
};

struct EnumValueData
{
    const char* name; // the full value name, such as "BBOperand_Add"
    uint16_t flags;
    uint16_t reserved;
    int32_t value;
};

struct ClassInfoData : TypeInfoData
{
    ClassInfo* super; // a root class points at its own run-time object
    CreateFunction create;
    const FieldInfoData* fields;
};

struct ValueTypeInfoData : TypeInfoData
{
    const void* defaultValue; // null when the type has none (the math types)
    const FieldInfoData* fields;
};

struct EnumTypeInfoData : TypeInfoData
{
    const EnumValueData* values;
};

struct ArrayTypeInfoData : TypeInfoData
{
    TypeInfo* elementType; // null for ArrayBase and RefArrayBase
};

// ---- Run-time objects ------------------------------------------------------------------------

// The run-time field object of the all-fields tables.
class FieldInfo
{
public:
    FieldInfo(const FieldInfoData* record, TypeInfo* declaringType, uint16_t index)
        : m_record(record), m_declaringType(declaringType), m_index(index)
    {
    }
    virtual TypeInfo* getDeclaringType() const { return m_declaringType; }
    virtual uint32_t getIndex() const { return m_index; }

    const FieldInfoData* record() const { return m_record; }
    const char* name() const { return m_record->name; }
    TypeInfo* type() const { return m_record->type; }
    uint16_t offset() const { return m_record->offset; }

private:
    const FieldInfoData* m_record;
    TypeInfo* m_declaringType;
    uint16_t m_index;
    uint16_t m_unused = 0;
};

class TypeInfo
{
public:
    explicit constexpr TypeInfo(const TypeInfoData* record) : m_record(record) {}
    TypeInfo(const TypeInfo&) = delete;
    TypeInfo& operator=(const TypeInfo&) = delete;

    const TypeInfoData* record() const { return m_record; }
    const char* getName() const { return m_record->name; }
    uint16_t getFlags() const { return m_record->flags; }
    uint32_t getSize() const { return m_record->size; }
    uint32_t getAlignment() const { return m_record->alignment; }
    ReflectionModule* getModule() const { return m_record->module; }
    uint32_t getKind() const { return (m_record->flags >> 4) & 0x1F; }
    uint32_t getCategory() const { return (m_record->flags >> 2) & 3; }
    uint32_t getMemberKind() const { return m_record->flags & 3; }
    uint16_t getRuntimeId() const { return m_runtimeId; }
    uint16_t getRuntimeFlags() const { return m_runtimeFlags; }
    TypeInfo* getNext() const { return m_next; }
    bool isPlainData() const { return (m_record->flags & TypeFlag_PlainData) != 0; }
    // The record's field (or enum value) count.
    uint32_t fieldCount() const { return m_record->fieldCount; }

    static bool isCompositeKind(uint32_t kind) { return kind >= 2 && kind <= 5; }
    static bool isIntegerKind(uint32_t kind) { return kind >= 11 && kind <= 18; }
    static bool isFloatKind(uint32_t kind) { return kind == 19 || kind == 20; }
    static bool isNumberKind(uint32_t kind) { return kind >= 11 && kind <= 20; }

    // Both classes and this one's class id lies in other's range (a class is kind of itself).
    bool isKindOf(const TypeInfo* other) const;
    // May a value of other be stored where this type is declared.
    bool isCompatible(const TypeInfo* other) const;

    // The FieldInfo of the named field (letter case ignored, ancestors first), or null for
    // types without fields.
    const FieldInfo* findFieldInfo(const char* name) const;

    static TypeInfo* fromRuntimeId(uint32_t id);
    // Builds nothing twice: numbers the classes, sets the initialised flag.
    static void initializeAll();
    static bool typesInitialized();
    // The type of that exact name (case-sensitive), or null. Once the indexes are built
    // (TypeLookup.h) the name map answers and module is not consulted; before, the registration
    // list is walked newest first, skipping types of other modules when module is given.
    static TypeInfo* findByName(const char* name, const ReflectionModule* module = nullptr);
    static TypeInfo* findByNameInModule(const char* name, const ReflectionModule* module);
    // The part after the first '.' ("a.b.c" looks up "b.c"), or the whole text without one.
    static TypeInfo* findByQualifiedName(const char* text);
    // The type whose name hashes to hash (typeNameHash); null before the indexes are built.
    static TypeInfo* findByNameHash(uint32_t hash);

    // Static-initialiser steps (ReflectionMacros.h): the TypeInfo "construction" (run-time id and
    // id table) and the link into the registration list.
    void construct();
    void registerInList();

protected:
    const TypeInfoData* m_record;
    TypeInfo* m_next = nullptr;
    uint16_t m_runtimeId = 0;
    uint16_t m_runtimeFlags = 0;

    friend TypeInfo* firstTypeInfo();
    friend void registerTypeInfo(TypeInfo* type);
    friend void unregisterTypeInfo(TypeInfo* type);

public:
    // ---- Values of any kind (dispatch on the kind) ----
    // Copies a value (options bit 0: class-typed values are shared by reference).
    static void copyValue(const TypeInfo* type, void* destination, const void* source,
                          const uint32_t* options);
    // 0 when equal; otherwise the first non-zero field or element result.
    // Class-typed values (reference slots) compare by identity here.
    static int compareValues(const TypeInfo* type, const void* a, const void* b);
    // The filtered comparison (ValueOperations: options non-zero = class values by identity).
    static int compareValues(const TypeInfo* type, const void* a, const void* b,
                             const CompareFilter* filter, uint8_t options);
    // Hands count values to the archive operation of the value's kind (records and arrays walk
    // their fields; enums go through the u32 operation).
    static void writeValueToArchive(const TypeInfo* type, ObjectArchiveWriter& writer,
                                    const void* value, uint32_t count);
    static void readValueFromArchive(const TypeInfo* type, ObjectArchiveReader& reader, void* value,
                                     uint32_t count);
    // The value's text (TextBuffer is BasicTextBuffer<char>).
    static void appendValueText(const TypeInfo* type, void* textBuffer, const void* value,
                                const TextFormatOptions* options);
    static void toString(const TypeInfo* type, String& destination, const void* value,
                         const TextFormatOptions* options);
    // Parses text into the value; false leaves it unchanged (double never fails).
    static bool setValueFromString(const TypeInfo* type, void* value, const char* text,
                                   const TextFormatOptions* options);
    // The value's XML node (XmlForm.h), or null when the value makes none.
    static XmlElement* makeXmlNode(const TypeInfo* type, const void* value,
                                   const TextFormatOptions* options, XmlWriteContext* context);
    // Reads a node into the value; false leaves it unchanged.
    static bool readXmlNode(const TypeInfo* type, void* value, const XmlElement* node,
                            const TextFormatOptions* options, XmlWriteContext* context);
};

// Run-time flag bit 0: DataContainer's class and every class whose super is DataContainer.
constexpr uint16_t kRuntimeFlag_DataContainerLevel = 1;

class ClassInfo : public TypeInfo
{
public:
    explicit constexpr ClassInfo(const ClassInfoData* record) : TypeInfo(record) {}

    const ClassInfoData* classRecord() const { return static_cast<const ClassInfoData*>(m_record); }
    ClassInfo* getSuper() const { return m_super; }
    bool isRoot() const { return m_super == this; }
    DataContainer* getDefaultInstance() const { return m_defaultInstance; }
    uint16_t getClassId() const { return m_classId; }
    uint16_t getLastDescendantId() const { return m_lastDescendantId; }
    ClassInfo* getFirstChild() const { return m_firstChild; }
    ClassInfo* getNextSibling() const { return m_nextSibling; }
    const void* getInstanceVtable() const { return m_instanceVtable; }
    CreateFunction getCreateFunction() const { return classRecord()->create; }
    bool isCreatable() const { return classRecord()->create != nullptr; }
    const FieldInfoData* fieldRecords() const { return classRecord()->fields; }
    // The class's own entity factory of each realm (0 client, 1 server): kept here so a data
    // object finds its factory through its class in constant time. Every class has its own
    // pair; a derived class does not inherit its base's. Typed by the entity framework.
    void* realmFactory(uint32_t realm) const
    {
        return realm < 2 ? m_realmFactories[realm] : nullptr;
    }
    // Stores the factory and answers the one stored before.
    void* swapRealmFactory(uint32_t realm, void* factory)
    {
        if (realm >= 2)
            return nullptr;
        void* previous = m_realmFactories[realm];
        m_realmFactories[realm] = factory;
        return previous;
    }

    // The object's class is this one or a descendant.
    bool isInstance(const DataContainer* object) const;

    uint32_t countFields() const;
    // The all-fields table (ancestors first), built on first use in the "Reflection" heap.
    const FieldInfo* const* getAllFields(uint32_t& count);
    // The field record of that name (letter case ignored; ancestors first, so an ancestor's
    // field hides a namesake below), with its all-fields index; null when there is none.
    const FieldInfoData* findField(const char* name, uint32_t* index = nullptr) const;
    // The address of the named field inside object, and its type; null when there is none.
    void* findFieldAddress(void* object, const char* name, TypeInfo** type) const;
    // Calls visitor(context, field) for each all-fields entry; compositeOnly skips fields whose
    // kind is outside 2-5.
    void forEachField(void (*visitor)(void* context, const FieldInfo* field), void* context,
                      bool compositeOnly);

    // Creates an object through the create function (default heap when allocator is null);
    // unless noNewGuid, stores a new GUID in the prefix (callers then ask for the prefix).
    DataContainer* createInstance(bool noNewGuid, bool withGuid, void* placement,
                                  Allocator* allocator) const;

    // Copies source to destination (options bit 0: both are object-pointer slots, shared).
    static void copy(const ClassInfo* type, void* destination, const void* source,
                     const uint32_t* options);
    // One class level of a copy, the root level first.
    void copyFields(DataContainer* destination, const DataContainer* source,
                    const uint32_t* options, const ClassInfo* destinationType,
                    const ClassInfo* sourceType) const;

    // Makes the default instance of the class and of every descendant.
    static void makeDefaultInstances(ClassInfo* type);
    // Called when an exported object is finally released; does nothing.
    static void onInstanceReleased(DataContainer* object);

    // Static-initialiser step: construct, take the super from the record, join the super's
    // child list, set the DataContainer-level flag, register.
    void constructClass();

    // ---- Value operations (ValueOperations.cpp) ----
    // Root class level first, each level in declaration order.
    static void writeFieldsToArchive(const ClassInfo* type, ObjectArchiveWriter& writer,
                                     const DataContainer* object);
    static void readFieldsFromArchive(const ClassInfo* type, ObjectArchiveReader& reader,
                                      DataContainer* object);
    // 0 when equal. options non-zero: a and b are reference slots compared by identity (-1/0/1
    // by address); else a and b are objects compared field by field, this level first.
    static int compareRecords(const ClassInfo* type, const void* a, const void* b,
                              const CompareFilter* filter, uint8_t options);
    // The field text (no options) of the named field; false when there is none.
    bool getFieldText(DataContainer* object, const char* name, String& destination) const;
    // index counts fields across the class chain, root first; only this level's own fields
    // answer (else null).
    void* getFieldAddressByIndex(void* object, uint32_t index, TypeInfo** type) const;

    // ---- Record texts (RecordText.cpp) ----
    // value is an object slot: with TextFlag_Nested the reference text, else the record text.
    static void appendRecordText(const ClassInfo* type, void* textBuffer, const void* value,
                                 const TextFormatOptions* options);
    static bool parseRecordText(const ClassInfo* type, DataContainer* object, const char* text,
                                const TextFormatOptions* options);
    // "null", "GUID..." (through the options' ReferenceResolver) or "0x..." (a registered live
    // object of this class only). The slot holds one reference.
    static bool parseReferenceText(const ClassInfo* type, void* slot, const char* text,
                                   const TextFormatOptions* options);
    // The console's field setter; failures append a message text.
    static bool setFieldFromText(const ClassInfo* type, DataContainer* object, const char* name,
                                 const char* value, uint32_t* counter = nullptr);

    // ---- Clearing references (ClearReferences.cpp) ----
    // Releases every untagged reference the object holds (root level first) and nulls it;
    // arrays go to 0 elements; nested values are cleared; other fields are kept.
    static void clearObjectReferences(DataContainer* object, const ClassInfo* type);

    // ---- XML form (XmlForm.h) ----
    // value is a reference slot with TextFlag_Nested, else the object itself.
    static XmlElement* makeXmlNode(const ClassInfo* type, const void* value,
                                   const TextFormatOptions* options, XmlWriteContext* context);
    static XmlElement* makeInstanceElement(const DataContainer* object, XmlWriteContext* context);
    XmlElement* makeRecordNode(const DataContainer* object, const TextFormatOptions* options,
                               XmlWriteContext* context, const DataContainer* defaults) const;
    static XmlElement* makeReferenceNode(const ClassInfo* type, const void* slot,
                                         const TextFormatOptions* options,
                                         XmlWriteContext* context);
    static bool readXmlNode(const ClassInfo* type, void* value, const XmlElement* element,
                            const TextFormatOptions* options, XmlWriteContext* context);
    static bool readReferenceNode(const ClassInfo* type, void* slot, const XmlElement* element,
                                  const TextFormatOptions* options, XmlWriteContext* context);

private:
    friend class TypeInfo;
    friend void assignClassIds(ClassInfo* type, uint16_t& counter);

    ClassInfo* m_super = nullptr;
    DataContainer* m_defaultInstance = nullptr;
    uint16_t m_classId = 0;
    uint16_t m_lastDescendantId = 0;
    ClassInfo* m_firstChild = nullptr;
    ClassInfo* m_nextSibling = nullptr;
    const FieldInfo** m_allFields = nullptr;
    uint32_t m_allFieldsCount = 0;
    const void* m_instanceVtable = nullptr;
    void* m_realmFactories[2] = {};
};

// The pre-order numbering of one class tree.
void assignClassIds(ClassInfo* type, uint16_t& counter);

class ValueTypeInfo : public TypeInfo
{
public:
    explicit constexpr ValueTypeInfo(const ValueTypeInfoData* record) : TypeInfo(record) {}

    const ValueTypeInfoData* valueRecord() const
    {
        return static_cast<const ValueTypeInfoData*>(m_record);
    }
    const void* getDefaultValue() const { return valueRecord()->defaultValue; }
    uint32_t getFieldCount() const { return m_record->fieldCount; }
    const FieldInfoData* fieldRecords() const { return valueRecord()->fields; }
    // The field-info table in declaration order, built on first use.
    const FieldInfo* const* getFieldInfos(uint32_t& count);
    const FieldInfo* const* getAllFields(uint32_t& count) { return getFieldInfos(count); }

    // ---- Value-type operations (every field handed back to the per-kind dispatch) ----
    // The first field of that name (letter case ignored) inside value, and its type.
    void* findField(void* value, const char* name, TypeInfo** type) const;
    bool setFieldFromText(void* value, const char* name, const char* text);
    void forEachFieldInfo(void (*visitor)(void* context, const FieldInfo* field), void* context,
                          bool onlyData);
    // Plain data by size, else field by field sharing references.
    void copy(void* destination, const void* source, const uint32_t* options) const;
    int compare(const void* a, const void* b) const;
    // Every non-null object reference inside value (arrays and nested values included).
    void visitReferences(DataContainer* owner, void* value, ObjectReferenceVisitor& visitor) const;
    void forEachReference(void* argument,
                          void (*function)(void* argument, TypeInfo* fieldType, void* fieldAddress),
                          void* value) const;
    // Every non-null class-typed slot (array elements: every slot, null included).
    void visitReferenceSlots(void* value, void* context,
                             void (*method)(void* context, DataContainer** slot)) const;
    // Releases untagged references and nulls them; arrays to 0; nested values recursively.
    void releaseReferences(void* value) const;
    // Bytes held outside the value (array storage, texts).
    uint32_t extraSize(const void* value) const;
    void toText(void* textBuffer, const void* value, const TextFormatOptions* options) const;
    // "(" positional or "{" named. False when the text opens with neither or a known field's
    // text does not parse (the other fields are still read); unknown names are skipped.
    bool parseText(void* value, const char* text, const TextFormatOptions* options) const;
    // The document tree form (XmlForm.cpp): a "complex" element of "field" children named by
    // their "name" attribute, fields equal to the default left out unless always written; with
    // the context's binary flag a built-in plain value is one binary element of 4-byte words.
    XmlElement* writeTree(const void* value, const TextFormatOptions* options,
                          XmlWriteContext* context) const;
    // Reads the children written by writeTree in any order (each search restarts once from the
    // first child); fields without a child keep their value. A binary element must hold exactly
    // the value's bytes.
    bool readTree(void* value, const XmlElement* node, const TextFormatOptions* options,
                  XmlWriteContext* context) const;
    void writeArray(ObjectArchiveWriter& writer, const void* first, uint32_t count) const;
    void readArray(ObjectArchiveReader& reader, void* first, uint32_t count) const;
    // The names the record walks use for the operations above.
    void writeToArchive(ObjectArchiveWriter& writer, const void* first, uint32_t count) const
    {
        writeArray(writer, first, count);
    }
    void readFromArchive(ObjectArchiveReader& reader, void* first, uint32_t count) const
    {
        readArray(reader, first, count);
    }
    int compareFields(const void* a, const void* b) const { return compare(a, b); }
    void clearObjectReferences(void* value) const { releaseReferences(value); }

    void constructValueType();

private:
    const FieldInfo** m_fieldCache = nullptr;
};

class EnumTypeInfo : public TypeInfo
{
public:
    explicit constexpr EnumTypeInfo(const EnumTypeInfoData* record) : TypeInfo(record) {}

    const EnumValueData* values() const
    {
        return static_cast<const EnumTypeInfoData*>(m_record)->values;
    }
    uint32_t valueCount() const { return m_record->fieldCount; }
    // The first value whose name, from character offset on, equals text ignoring case.
    const EnumValueData* findValueByName(const char* text, uint32_t offset) const;

    void constructEnum();

private:
    const void* m_extra = nullptr;
};

// The three operations of an array handler over the address of an array field.
struct ArrayHandler
{
    uint32_t (*count)(const void* field);
    void (*resize)(void* field, uint32_t count);
    void* (*data)(void* field);
};

// The base handler: count 0, resize nothing, data null.
extern const ArrayHandler g_baseArrayHandler;

class ArrayTypeInfo : public TypeInfo
{
public:
    constexpr ArrayTypeInfo(const ArrayTypeInfoData* record, const ArrayHandler* handler)
        : TypeInfo(record), m_handler(handler)
    {
    }

    const ArrayHandler* handler() const { return m_handler; }
    // Installs an element-specific handler (the document library's DbObject arrays).
    void setHandler(const ArrayHandler* handler) { m_handler = handler; }
    TypeInfo* getElementType() const
    {
        return static_cast<const ArrayTypeInfoData*>(m_record)->elementType;
    }
    // 8 bytes (a pointer) for class elements, else the element record's size.
    uint32_t elementStride() const;

    uint32_t count(const void* field) const { return m_handler->count(field); }
    void resize(void* field, uint32_t n) const { m_handler->resize(field, n); }
    void* data(void* field) const { return m_handler->data(field); }

    void constructArray();

    // ---- Value operations (ValueOperations.cpp) ----
    // Resized to the source's count; references: the new one taken before the old released.
    static void copyValue(const ArrayTypeInfo* type, void* destination, const void* source);
    // count(a) - count(b) when the counts differ, else the first non-zero element result.
    static int compareValues(const ArrayTypeInfo* type, const void* a, const void* b,
                             const CompareFilter* filter, uint8_t options);
    // The count (u32), then the elements (one call for plain-data element types).
    static void writeToArchive(const ArrayTypeInfo* type, ObjectArchiveWriter& writer,
                               const void* field);
    static void readFromArchive(const ArrayTypeInfo* type, ObjectArchiveReader& reader,
                                void* field);
    static void visitReferences(const ArrayTypeInfo* type, void* field, DataContainer* owner,
                                ObjectReferenceVisitor& visitor);
    static void visitReferenceSlots(const ArrayTypeInfo* type, void* field, void* context,
                                    void (*callback)(void* context, DataContainer** slot));
    // Bytes of the elements plus the texts and nested storage they hold.
    static uint32_t dataSize(const ArrayTypeInfo* type, void* field);
    static void forEachElement(const ArrayTypeInfo* type, void* field,
                               void (*visitor)(void* context, uint32_t index, void* element,
                                               TypeInfo* elementType),
                               void* context);
    // Removes the elements a list text names, starting at index.
    static void eraseForText(const ArrayTypeInfo* type, void* field, uint32_t index,
                             const char* text);
    // Replaces the contents with the whole elements held in bytes of data (a trailing partial
    // element is dropped); false for element types that are not plain data.
    static bool assignBinaryData(const ArrayTypeInfo* type, void* field, const void* data,
                                 size_t bytes);

    // ---- Array texts (RecordText.cpp) ----
    static void appendArrayText(const ArrayTypeInfo* type, void* textBuffer, const void* field,
                                const TextFormatOptions* options);
    // "[...]" or "{[k]=v,...}"; never shrinks; keys outside 0..kMaxTextArrayIndex fail.
    static bool parseArrayText(const ArrayTypeInfo* type, void* field, const char* text,
                               const TextFormatOptions* options);
    static constexpr int32_t kMaxTextArrayIndex = 1 << 20;

    // ---- XML form (XmlForm.h) ----
    static XmlElement* makeXmlNode(const ArrayTypeInfo* type, const void* field,
                                   const TextFormatOptions* options, XmlWriteContext* context);
    static bool readXmlNode(const ArrayTypeInfo* type, void* field, const XmlElement* element,
                            const TextFormatOptions* options, XmlWriteContext* context);

private:
    const ArrayHandler* m_handler;
};

struct TextFormatOptions;

// The per-kind operations of a primitive type.
struct PrimitiveOps
{
    // Appends the value's text.
    void (*appendText)(const TypeInfo* type, void* buffer /* TextBuffer */, const void* value,
                       const TextFormatOptions* options);
    // Parses text into the value; false leaves it unchanged (see the text forms).
    bool (*parseText)(const TypeInfo* type, void* value, const char* text,
                      const TextFormatOptions* options);
    void (*copy)(void* destination, const void* source);
    // -1, 0 or 1.
    int (*compare)(const void* a, const void* b);
    // The value's XML node, or null for none. A null slot makes a text node of appendText.
    XmlElement* (*makeXmlNode)(const TypeInfo* type, const void* value,
                               const TextFormatOptions* options,
                               XmlWriteContext* context) = nullptr;
    // Reads a node into the value. A null slot parses the node's text (absent: empty) and
    // reports success whatever the parse gives.
    bool (*readXmlNode)(const TypeInfo* type, void* value, const XmlElement* node,
                        const TextFormatOptions* options, XmlWriteContext* context) = nullptr;
    // Hands (value, count) to the archive operation of the kind; null slots do nothing (void,
    // DbObject).
    void (*writeToArchive)(const TypeInfo* type, ObjectArchiveWriter& writer, const void* value,
                           uint32_t count) = nullptr;
    void (*readFromArchive)(const TypeInfo* type, ObjectArchiveReader& reader, void* value,
                            uint32_t count) = nullptr;
};

class PrimitiveTypeHandler : public TypeInfo
{
public:
    constexpr PrimitiveTypeHandler(const TypeInfoData* record, const PrimitiveOps* ops)
        : TypeInfo(record), m_ops(ops)
    {
    }
    const PrimitiveOps* ops() const { return m_ops; }
    // The DbObject kind's operations come from the document library when it is linked.
    void setOps(const PrimitiveOps* ops) { m_ops = ops; }

    void constructPrimitive();

private:
    const PrimitiveOps* m_ops;
};

// Accepts or rejects one field of a record comparison.
class FieldPredicate
{
public:
    virtual bool accept(const ClassInfo* type, const FieldInfoData* field) const = 0;

protected:
    ~FieldPredicate() = default;
};

// The optional argument of record comparison: deep compares referenced objects one level
// down; shallow is the options byte of values compared under this filter.
struct CompareFilter
{
    uint8_t deep = 0;
    uint8_t shallow = 0;
    const FieldPredicate* predicate = nullptr;
};

// A pair of class ids selecting a class (and optionally its descendants).
struct ClassIdRange
{
    uint32_t first = 0;
    uint32_t last = 0;

    ClassIdRange() = default;
    explicit ClassIdRange(const ClassInfo* type)
        : first(type->getClassId()), last(type->getClassId())
    {
    }
    static ClassIdRange ofType(const ClassInfo* type, bool includeDescendants);
    bool contains(uint32_t id) const { return id >= first && id <= last; }
};

// ---- Registry ------------------------------------------------------------------------------

TypeInfo* firstTypeInfo();
uint32_t typeInfoCount();
void registerTypeInfo(TypeInfo* type);
// Unlinks the first list node equal to type; nothing when absent.
void unregisterTypeInfo(TypeInfo* type);
// Prepends the module to the module list; answers 53710 (for a static of the caller).
int registerReflectionModule(ReflectionModule* module);
// Copies at most n module records (list order); answers the number copied.
uint32_t listReflectionModules(ReflectionModule** modules, uint32_t n);
// The id counter and the id table's capacity (diagnostics and tests).
uint32_t runtimeIdCount();
uint32_t runtimeIdTableCapacity();

// The module records of the engine's own types.
extern ReflectionModule g_reflectionModule_Core;

} // namespace km
