// The type registry: run-time ids and the id table, the registration list, class numbering,
// type tests, field tables and lookups, modules.
//
// All of it is built on the main thread during start-up (static initialisers, then
// initializeAll) and read without locks afterwards. The id table's vector object is on the
// global heap and its storage in the "Reflection" heap; neither is ever freed.
#include "Engine/Core/Reflection/TypeInfo.h"

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/TypeLookup.h"
#include "Engine/Core/Text/TextUtil.h"
#include "External/Qv/qvstl/Vector.h"
#include "Platform/System/System.h"

#include <cstring>
#include <new>

namespace km
{
namespace
{

using IdTable = qvstl::vector<TypeInfo*, ContainerAllocator>;

constexpr uint32_t kInitialIdTableCapacity = 1024;

constinit TypeInfo* s_listHead = nullptr;
constinit uint16_t s_runtimeIdCounter = 0;
constinit IdTable* s_idTable = nullptr;
constinit bool s_typesInitialized = false;
constinit ReflectionModule* s_moduleHead = nullptr;
constinit ReflectionModule* s_lastFoundModule = nullptr;

const char* const s_kindNames[TypeKind_Count] = {
    "void", "DbObject", "ValueType", "Class", "Array",  "FixedArray", "String", "CString",
    "enum", "file",     "bool",      "s8",    "u8",     "s16",        "u16",    "s32",
    "u32",  "s64",      "u64",       "float", "double", "Guid",       "SHA1"};

IdTable& idTable()
{
    if (!s_idTable)
    {
        memoryStartup();
        s_idTable = new IdTable(ContainerAllocator(&g_reflectionAllocator));
        s_idTable->reserve(kInitialIdTableCapacity);
        s_idTable->push_back(nullptr); // entry 0: no type has id 0
    }
    return *s_idTable;
}

// One FieldInfo per record, 16-byte aligned, in the "Reflection" heap.
const FieldInfo* makeFieldInfo(const FieldInfoData* record, TypeInfo* declaringType, uint32_t index)
{
    void* memory = g_reflectionAllocator.alloc(sizeof(FieldInfo), 16);
    if (!memory)
        Platform::fatal("reflection: no memory for a field table");
    return ::new (memory) FieldInfo(record, declaringType, uint16_t(index));
}

const FieldInfo** allocFieldTable(uint32_t count)
{
    if (!count)
        return nullptr;
    void* memory = g_reflectionAllocator.alloc(uint32_t(count * sizeof(FieldInfo*)), 4);
    if (!memory)
        Platform::fatal("reflection: no memory for a field table");
    return static_cast<const FieldInfo**>(memory);
}

} // namespace

// ---- Names -----------------------------------------------------------------------------------

const char* typeKindName(uint32_t kind)
{
    return kind < TypeKind_Count ? s_kindNames[kind] : "Unknown";
}

const char* memberKindName(uint32_t memberKind)
{
    return memberKind == 0 ? "Field" : memberKind == 1 ? "TypeInfo" : "Unknown";
}

const char* typeCategoryName(uint32_t category)
{
    switch (category)
    {
    case 0:
        return "NotApplicable";
    case 1:
        return "Class";
    case 2:
        return "ValueType";
    case 3:
        return "PrimitiveType";
    default:
        return "Unknown";
    }
}

// ---- Construction and registration -------------------------------------------------------------

void TypeInfo::construct()
{
    m_runtimeFlags = 0;
    if (s_runtimeIdCounter == 0xFFFF)
        Platform::fatal("reflection: more than 65535 types");
    m_runtimeId = ++s_runtimeIdCounter;
    idTable().push_back(this);
}

void TypeInfo::registerInList()
{
    registerTypeInfo(this);
}

void registerTypeInfo(TypeInfo* type)
{
    type->m_next = s_listHead;
    s_listHead = type;
}

void unregisterTypeInfo(TypeInfo* type)
{
    for (TypeInfo** link = &s_listHead; *link; link = &(*link)->m_next)
    {
        if (*link == type)
        {
            *link = type->m_next;
            type->m_next = nullptr;
            return;
        }
    }
}

TypeInfo* firstTypeInfo()
{
    return s_listHead;
}

uint32_t typeInfoCount()
{
    uint32_t n = 0;
    for (TypeInfo* t = s_listHead; t; t = t->getNext())
        ++n;
    return n;
}

uint32_t runtimeIdCount()
{
    return s_runtimeIdCounter;
}

uint32_t runtimeIdTableCapacity()
{
    return s_idTable ? uint32_t(s_idTable->capacity()) : 0;
}

void ClassInfo::constructClass()
{
    construct();
    m_super = classRecord()->super;
    m_classId = 0;
    m_lastDescendantId = 0;
    m_nextSibling = nullptr;
    m_allFields = nullptr;
    m_allFieldsCount = 0;
    if (m_super && m_super != this)
    {
        m_nextSibling = m_super->m_firstChild;
        m_super->m_firstChild = this;
    }
    if (this == &DataContainer::s_typeInfo || m_super == &DataContainer::s_typeInfo)
        m_runtimeFlags |= kRuntimeFlag_DataContainerLevel;
    registerTypeInfo(this);
}

void ValueTypeInfo::constructValueType()
{
    construct();
    m_fieldCache = nullptr;
    registerTypeInfo(this);
}

void EnumTypeInfo::constructEnum()
{
    construct();
    m_extra = nullptr;
    registerTypeInfo(this);
}

void ArrayTypeInfo::constructArray()
{
    construct();
    registerTypeInfo(this);
}

void PrimitiveTypeHandler::constructPrimitive()
{
    construct();
    registerTypeInfo(this);
}

int registerReflectionModule(ReflectionModule* module)
{
    module->next = s_moduleHead;
    s_moduleHead = module;
    return 53710;
}

ReflectionModule* ReflectionModule::find(const char* name)
{
    if (!name)
        return nullptr;
    if (s_lastFoundModule && std::strcmp(s_lastFoundModule->name, name) == 0)
        return s_lastFoundModule;
    for (ReflectionModule* m = s_moduleHead; m; m = m->next)
    {
        if (std::strcmp(m->name, name) == 0)
        {
            s_lastFoundModule = m;
            return m;
        }
    }
    return nullptr;
}

uint32_t listReflectionModules(ReflectionModule** modules, uint32_t n)
{
    uint32_t copied = 0;
    for (ReflectionModule* m = s_moduleHead; m && copied < n; m = m->next)
        modules[copied++] = m;
    return copied;
}

// ---- Start-up and lookups ----------------------------------------------------------------------

TypeInfo* TypeInfo::fromRuntimeId(uint32_t id)
{
    if (!s_idTable || id == 0 || id > s_runtimeIdCounter)
        return nullptr;
    return (*s_idTable)[id];
}

void assignClassIds(ClassInfo* type, uint16_t& counter)
{
    type->m_classId = counter++;
    for (ClassInfo* child = type->m_firstChild; child; child = child->m_nextSibling)
        assignClassIds(child, counter);
    type->m_lastDescendantId = uint16_t(counter - 1);
}

void TypeInfo::initializeAll()
{
    if (s_typesInitialized || !s_listHead)
        return;
    buildTypeIndexes();
    s_typesInitialized = true;
    uint16_t counter = 1;
    for (TypeInfo* t = s_listHead; t; t = t->m_next)
    {
        if (t->getKind() != TypeKind_Class)
            continue;
        ClassInfo* c = static_cast<ClassInfo*>(t);
        if (c->isRoot())
            assignClassIds(c, counter);
    }
}

bool TypeInfo::typesInitialized()
{
    return s_typesInitialized;
}

// ---- Type tests --------------------------------------------------------------------------------

bool TypeInfo::isKindOf(const TypeInfo* other) const
{
    if (!other || getKind() != TypeKind_Class || other->getKind() != TypeKind_Class)
        return false;
    const ClassInfo* self = static_cast<const ClassInfo*>(this);
    const ClassInfo* base = static_cast<const ClassInfo*>(other);
    return uint16_t(self->getClassId() - base->getClassId()) <=
           uint16_t(base->getLastDescendantId() - base->getClassId());
}

bool TypeInfo::isCompatible(const TypeInfo* other) const
{
    if (!other)
        return false;
    if (other->m_record == m_record)
        return true;
    return getKind() == TypeKind_Class && other->getKind() == TypeKind_Class &&
           other->isKindOf(this);
}

bool ClassInfo::isInstance(const DataContainer* object) const
{
    if (!object)
        return false;
    const ClassInfo* type = object->getType();
    return type == this || type->isKindOf(this);
}

ClassIdRange ClassIdRange::ofType(const ClassInfo* type, bool includeDescendants)
{
    ClassIdRange range(type);
    if (includeDescendants)
        range.last = type->getLastDescendantId();
    return range;
}

// ---- Fields ------------------------------------------------------------------------------------

uint32_t ClassInfo::countFields() const
{
    uint32_t n = m_record->fieldCount;
    if (m_super && m_super != this)
        n += m_super->countFields();
    return n;
}

const FieldInfo* const* ClassInfo::getAllFields(uint32_t& count)
{
    if (!m_allFields)
    {
        const uint32_t n = countFields();
        const FieldInfo** table = allocFieldTable(n);
        // Levels from the root down: collect the chain, then walk it backwards.
        const ClassInfo* chain[256];
        uint32_t depth = 0;
        for (const ClassInfo* c = this; depth < 256; c = c->m_super)
        {
            chain[depth++] = c;
            if (!c->m_super || c->m_super == c)
                break;
        }
        uint32_t index = 0;
        while (depth-- > 0)
        {
            const ClassInfo* level = chain[depth];
            const FieldInfoData* fields = level->fieldRecords();
            for (uint32_t i = 0; i < level->m_record->fieldCount; ++i, ++index)
                table[index] = makeFieldInfo(&fields[i], const_cast<ClassInfo*>(level), index);
        }
        m_allFieldsCount = n;
        m_allFields = table;
    }
    count = m_allFieldsCount;
    return m_allFields;
}

const FieldInfoData* ClassInfo::findField(const char* name, uint32_t* index) const
{
    uint32_t base = 0;
    if (m_super && m_super != this)
    {
        uint32_t superIndex = 0;
        if (const FieldInfoData* found = m_super->findField(name, &superIndex))
        {
            if (index)
                *index = superIndex;
            return found;
        }
        base = m_super->countFields();
    }
    const FieldInfoData* fields = fieldRecords();
    for (uint32_t i = 0; i < m_record->fieldCount; ++i)
    {
        if (equalsNoCase(fields[i].name, name))
        {
            if (index)
                *index = base + i;
            return &fields[i];
        }
    }
    if (index)
        *index = base + m_record->fieldCount;
    return nullptr;
}

void* ClassInfo::findFieldAddress(void* object, const char* name, TypeInfo** type) const
{
    const FieldInfoData* field = object && name ? findField(name) : nullptr;
    if (!field)
        return nullptr;
    if (type)
        *type = field->type;
    return static_cast<char*>(object) + field->offset;
}

void ClassInfo::forEachField(void (*visitor)(void*, const FieldInfo*), void* context,
                             bool compositeOnly)
{
    uint32_t count = 0;
    const FieldInfo* const* fields = getAllFields(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (compositeOnly && !isCompositeKind(fields[i]->type()->getKind()))
            continue;
        visitor(context, fields[i]);
    }
}

const FieldInfo* const* ValueTypeInfo::getFieldInfos(uint32_t& count)
{
    count = m_record->fieldCount;
    if (!m_fieldCache && count)
    {
        const FieldInfo** table = allocFieldTable(count);
        for (uint32_t i = 0; i < count; ++i)
            table[i] = makeFieldInfo(&fieldRecords()[i], this, i);
        m_fieldCache = table;
    }
    return m_fieldCache;
}

const FieldInfo* TypeInfo::findFieldInfo(const char* name) const
{
    if (!name)
        return nullptr;
    uint32_t count = 0;
    const FieldInfo* const* fields = nullptr;
    if (getKind() == TypeKind_Class)
        fields = const_cast<ClassInfo*>(static_cast<const ClassInfo*>(this))->getAllFields(count);
    else if (getKind() == TypeKind_ValueType)
        fields = const_cast<ValueTypeInfo*>(static_cast<const ValueTypeInfo*>(this))
                     ->getFieldInfos(count);
    for (uint32_t i = 0; i < count; ++i)
        if (equalsNoCase(fields[i]->name(), name))
            return fields[i];
    return nullptr;
}

const EnumValueData* EnumTypeInfo::findValueByName(const char* text, uint32_t offset) const
{
    const EnumValueData* v = values();
    for (uint32_t i = 0; i < valueCount(); ++i)
    {
        const char* name = v[i].name;
        if (std::strlen(name) < offset)
            continue;
        if (equalsNoCase(name + offset, text))
            return &v[i];
    }
    return nullptr;
}

uint32_t ArrayTypeInfo::elementStride() const
{
    const TypeInfo* element = getElementType();
    if (!element)
        return 0;
    return element->getKind() == TypeKind_Class ? uint32_t(sizeof(void*)) : element->getSize();
}

// ---- Handlers ----------------------------------------------------------------------------------

namespace
{
uint32_t baseCount(const void*)
{
    return 0;
}
void baseResize(void*, uint32_t) {}
void* baseData(void*)
{
    return nullptr;
}
} // namespace

const ArrayHandler g_baseArrayHandler{&baseCount, &baseResize, &baseData};

} // namespace km
