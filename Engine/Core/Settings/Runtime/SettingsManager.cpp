// The settings registry: tables, dotted-name lookup, provider application and listings.
#include "Engine/Core/Settings/Runtime/SettingsManager.h"
#include "Engine/Core/Thread/Sync.h"

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Reflection/ValueText.h"
#include "Engine/Core/Text/TextUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace km
{

namespace
{

constexpr uint32_t kMaxNameParts = 16;
constexpr uint32_t kPoolBlockSize = 256;

// A dotted name cut at '.' into at most 16 non-empty parts (copies in one buffer).
struct NameParts
{
    String storage;
    const char* parts[kMaxNameParts];
    uint32_t count = 0;

    explicit NameParts(const char* name)
    {
        storage.assignCString(name ? name : "");
        char* p = storage.data();
        while (*p && count < kMaxNameParts)
        {
            while (*p == '.')
                ++p;
            if (!*p)
                break;
            parts[count++] = p;
            while (*p && *p != '.')
                ++p;
            if (*p)
                *p++ = 0;
        }
    }
};

bool isValueType(const TypeInfo* type)
{
    return type && type->getKind() == TypeKind_ValueType;
}

// The address and type of a field of a value-type value, or null.
void* valueField(const TypeInfo* type, void* value, const char* field, TypeInfo** fieldType)
{
    return static_cast<const ValueTypeInfo*>(type)->findField(value, field, fieldType);
}

constinit StaticTextFieldList* g_staticTextFields = nullptr;

const StaticTextField* findStaticTextField(const TypeInfo* type, const char* name)
{
    const StaticTextFieldList* list = findStaticTextFields(type);
    if (!list || !name)
        return nullptr;
    for (uint32_t i = 0; i < list->count; ++i)
    {
        if (equalsNoCase(list->fields[i].name, name))
            return &list->fields[i];
    }
    return nullptr;
}

const char** staticTextSlot(void* value, const StaticTextField& field)
{
    return reinterpret_cast<const char**>(static_cast<char*>(value) + field.offset);
}

} // namespace

void registerStaticTextFields(StaticTextFieldList& list)
{
    list.next = g_staticTextFields;
    g_staticTextFields = &list;
}

const StaticTextFieldList* findStaticTextFields(const TypeInfo* type)
{
    for (const StaticTextFieldList* list = g_staticTextFields; list; list = list->next)
    {
        if (list->type == type)
            return list;
    }
    return nullptr;
}

// What a dotted name resolves to: a variable (with the part after its prefix, if any) or a
// settings object (with its second part, if any).
struct SettingsManager::Lookup
{
    VariableInfo* variable = nullptr;
    const char* field = nullptr;
    DataContainer* object = nullptr;
    const char* objectField = nullptr;
    uint32_t partCount = 0;
    bool prefixTakesAll = false;
};

SettingsManager::SettingsManager(Allocator* allocator)
    : m_allocator(allocator ? allocator : &g_settingsAllocator), m_pool(kPoolBlockSize, m_allocator)
{
}

SettingsManager::~SettingsManager()
{
    for (auto& item : m_settings)
        item.second.object->release();
    m_settings.clear();
    m_types.clear();
    m_variables.clear();
    for (String* text : m_ownedStrings)
        text->~String();
    for (OwnedText& owned : m_ownedTexts)
    {
        if (*owned.slot == owned.copy)
            *owned.slot = owned.original;
        m_allocator->freeBlock(owned.copy);
    }
}

void SettingsManager::storeStaticText(const char** slot, const char* text)
{
    char* copy = Allocator::strdupText(m_allocator, text);
    if (!copy)
        return;
    for (OwnedText& owned : m_ownedTexts)
    {
        if (owned.slot != slot)
            continue;
        // Our previous copy is freed whether or not the field still shows it: once replaced by
        // its owner's code it is referenced nowhere. Literal defaults are never ours to free.
        if (*slot != owned.copy)
            owned.original = *slot;
        m_allocator->freeBlock(owned.copy);
        owned.copy = copy;
        *slot = copy;
        return;
    }
    m_ownedTexts.push_back(OwnedText{slot, copy, *slot});
    *slot = copy;
}

bool SettingsManager::setStaticText(const TypeInfo* type, void* value, const char* field,
                                    const char* text)
{
    const StaticTextField* found = findStaticTextField(type, field);
    if (!found)
        return false;
    // Read by the rules of the engine's text values, as a String variable reads it.
    String parsed;
    if (!TypeInfo::setValueFromString(typeInfoOf<String>(), &parsed, text, nullptr))
        return false;
    storeStaticText(staticTextSlot(value, *found), parsed.c_str());
    return true;
}

void SettingsManager::applyStaticTextRecord(const TypeInfo* type, void* value, const char* text)
{
    if (!findStaticTextFields(type) || !text || text[0] != '{')
        return;
    ValueTextScanner scanner(text);
    scanner.advance();
    String key;
    String token;
    TextFormatOptions nested;
    nested.flags = TextFlag_Nested;
    for (;;)
    {
        scanner.skipSpaces();
        if (scanner.atValueEnd())
            break;
        const char* before = scanner.position();
        token.clear();
        key.clear();
        scanner.readKeyValue(token, key);
        if (const StaticTextField* field = findStaticTextField(type, key.c_str()))
        {
            String parsed;
            if (token.empty() || token[0] != '"')
                parsed.assignCString(token.c_str());
            else if (!readQuotedText(parsed, token.c_str(), &nested))
                parsed.clear();
            storeStaticText(staticTextSlot(value, *field), parsed.c_str());
        }
        if (!scanner.expectChar(',') || scanner.position() == before)
            break;
    }
}

bool SettingsManager::lookup(const char* name, Lookup& out)
{
    NameParts parts(name);
    out.partCount = parts.count;
    if (!parts.count)
        return false;
    // The shortest registered variable prefix wins.
    String prefix;
    for (uint32_t i = 0; i < parts.count; ++i)
    {
        if (i)
            prefix.append(".");
        prefix.append(parts.parts[i]);
        auto found = m_variables.find(prefix.c_str());
        if (found != m_variables.end())
        {
            out.variable = &found->second;
            out.prefixTakesAll = i + 1 == parts.count;
            out.field =
                out.prefixTakesAll ? nullptr : name + (parts.parts[i + 1] - parts.storage.data());
            break;
        }
    }
    auto object = m_settings.find(parts.parts[0]);
    if (object != m_settings.end())
    {
        out.object = object->second.object;
        out.objectField =
            parts.count >= 2 ? name + (parts.parts[1] - parts.storage.data()) : nullptr;
    }
    return out.variable || out.object;
}

DataContainer* SettingsManager::addSettings(const char* name, DataContainer* object, uint32_t tag)
{
    if (!name || !object)
        return nullptr;
    {
        ScopedLock lock(m_lock);
        auto found = m_settings.find(name);
        if (found != m_settings.end())
        {
            DataContainer* registered = found->second.object;
            if (registered != object)
            {
                object->addRef();
                object->release();
            }
            return registered;
        }
        const char* copy = m_pool.copyText(name);
        object->addRef();
        m_settings.insert({copy, SettingsEntry{copy, object, tag}});
        m_types[object->getType()] = object;
    }
    applyProviderValues(name);
    return object;
}

DataContainer* SettingsManager::findByName(const char* name)
{
    ScopedLock lock(m_lock);
    auto found = m_settings.find(name);
    return found == m_settings.end() ? nullptr : found->second.object;
}

DataContainer* SettingsManager::findByType(const TypeInfo* type)
{
    ScopedLock lock(m_lock);
    auto found = m_types.find(type);
    return found == m_types.end() ? nullptr : found->second;
}

SettingsManager::VariableInfo* SettingsManager::addVariable(const char* name, const TypeInfo* type,
                                                            void* address, const char* metadata)
{
    auto found = m_variables.find(name);
    if (found != m_variables.end())
    {
        found->second.type = type;
        found->second.address = address;
        found->second.metadata = metadata;
        return &found->second;
    }
    const char* copy = m_pool.copyText(name);
    auto inserted = m_variables.insert({copy, VariableInfo{copy, type, address, metadata}});
    return &inserted.first->second;
}

void SettingsManager::registerVariable(const char* name, const TypeInfo* type, void* address,
                                       const char* metadata)
{
    if (!name || !type || !address)
        return;
    {
        ScopedLock lock(m_lock);
        addVariable(name, type, address, metadata);
    }
    applyProviderValues(name);
}

void* SettingsManager::registerOwnedVariable(const char* name, const TypeInfo* type, uint32_t size,
                                             const void* defaultBytes, const char* metadata)
{
    if (!name || !type)
        return nullptr;
    void* address;
    {
        ScopedLock lock(m_lock);
        auto found = m_variables.find(name);
        if (found != m_variables.end())
            return found->second.address;
        uint32_t alignment = std::max<uint32_t>(16, type->getAlignment());
        address = m_pool.alloc(size ? size : 1, alignment);
        if (!address)
            return nullptr;
        if (defaultBytes)
            std::memcpy(address, defaultBytes, size);
        else
            std::memset(address, 0, size);
        addVariable(name, type, address, metadata);
    }
    applyProviderValues(name);
    return address;
}

String* SettingsManager::registerStringVariable(const char* name, const char* defaultText,
                                                const char* metadata)
{
    if (!name)
        return nullptr;
    String* text;
    {
        ScopedLock lock(m_lock);
        auto found = m_variables.find(name);
        if (found != m_variables.end())
            return static_cast<String*>(found->second.address);
        void* memory = m_pool.alloc(sizeof(String), alignof(String));
        if (!memory)
            return nullptr;
        text = ::new (memory) String(defaultText ? defaultText : "");
        m_ownedStrings.push_back(text);
        addVariable(name, typeInfoOf<String>(), text, metadata);
    }
    applyProviderValues(name);
    return text;
}

void* SettingsManager::registerTypedVariable(const char* name, const TypeInfo* type,
                                             const void* source, const char* metadata)
{
    if (!name || !type)
        return nullptr;
    void* address;
    {
        ScopedLock lock(m_lock);
        auto found = m_variables.find(name);
        if (found != m_variables.end())
            return found->second.address;
        uint32_t alignment = std::max<uint32_t>(16, type->getAlignment());
        address = m_pool.alloc(type->getSize() ? type->getSize() : 1, alignment);
        if (!address)
            return nullptr;
        std::memset(address, 0, type->getSize());
        if (source)
            TypeInfo::copyValue(type, address, source, nullptr);
        addVariable(name, type, address, metadata);
    }
    applyProviderValues(name);
    return address;
}

bool SettingsManager::setValue(const char* name, const char* text)
{
    if (!name || !text)
        return false;
    ScopedLock lock(m_lock);
    Lookup found;
    lookup(name, found);
    if (found.object && found.partCount >= 2)
    {
        NameParts parts(name);
        if (ClassInfo::setFieldFromText(found.object->getType(), found.object, parts.parts[1],
                                        text))
            return true;
    }
    if (!found.variable)
        return false;
    VariableInfo& variable = *found.variable;
    if (isValueType(variable.type) && !found.prefixTakesAll)
    {
        NameParts field(found.field);
        if (setStaticText(variable.type, variable.address, field.parts[0], text))
            return true;
        return const_cast<ValueTypeInfo*>(static_cast<const ValueTypeInfo*>(variable.type))
            ->setFieldFromText(variable.address, field.parts[0], text);
    }
    const bool set = TypeInfo::setValueFromString(variable.type, variable.address, text, nullptr);
    applyStaticTextRecord(variable.type, variable.address, text);
    return set;
}

bool SettingsManager::getValueText(const char* name, String& out)
{
    if (!name)
        return false;
    ScopedLock lock(m_lock);
    Lookup found;
    lookup(name, found);
    if (found.variable)
    {
        VariableInfo& variable = *found.variable;
        String text;
        if (isValueType(variable.type) && !found.prefixTakesAll)
        {
            NameParts field(found.field);
            if (const StaticTextField* staticField =
                    findStaticTextField(variable.type, field.parts[0]))
            {
                const char* value = *staticTextSlot(variable.address, *staticField);
                out.append(value ? value : "");
                return true;
            }
            TypeInfo* fieldType = nullptr;
            void* address = valueField(variable.type, variable.address, field.parts[0], &fieldType);
            if (!address)
                return false;
            TypeInfo::toString(fieldType, text, address, nullptr);
        }
        else
        {
            TypeInfo::toString(variable.type, text, variable.address, nullptr);
        }
        out.append(text.c_str());
        return true;
    }
    if (found.object && found.partCount == 2)
    {
        NameParts parts(name);
        String text;
        if (!found.object->getType()->getFieldText(found.object, parts.parts[1], text))
            return false;
        out.append(text.c_str());
        return true;
    }
    return false;
}

bool SettingsManager::getValueText(const char* name, char* out, size_t length)
{
    String text;
    if (!getValueText(name, text))
        return false;
    if (out && length)
        std::strncpy(out, text.c_str(), length);
    return true;
}

void* SettingsManager::getValueAddress(const char* name, const TypeInfo** type)
{
    if (!name)
        return nullptr;
    ScopedLock lock(m_lock);
    Lookup found;
    lookup(name, found);
    TypeInfo* fieldType = nullptr;
    void* address = nullptr;
    if (found.variable)
    {
        if (found.prefixTakesAll)
        {
            if (type)
                *type = found.variable->type;
            return found.variable->address;
        }
        if (isValueType(found.variable->type))
        {
            NameParts field(found.field);
            address = valueField(found.variable->type, found.variable->address, field.parts[0],
                                 &fieldType);
        }
    }
    else if (found.object && found.partCount >= 2)
    {
        NameParts parts(name);
        address = found.object->findFieldAddress(parts.parts[1], &fieldType);
    }
    if (address && type)
        *type = fieldType;
    return address;
}

bool SettingsManager::hasValue(const char* name)
{
    if (!name)
        return false;
    ScopedLock lock(m_lock);
    Lookup found;
    return lookup(name, found);
}

void SettingsManager::setValueProvider(void* userData, SettingsValueProvider provider)
{
    {
        ScopedLock lock(m_lock);
        m_providerData = userData;
        m_provider = provider;
    }
    applyAll();
}

void SettingsManager::applyText(const char* name, const char* text)
{
    ScopedLock lock(m_lock);
    auto object = m_settings.find(name);
    if (object != m_settings.end())
    {
        DataContainer* target = object->second.object;
        ClassInfo::parseRecordText(target->getType(), target, text, nullptr);
        return;
    }
    auto variable = m_variables.find(name);
    if (variable != m_variables.end())
    {
        TypeInfo::setValueFromString(variable->second.type, variable->second.address, text,
                                     nullptr);
        applyStaticTextRecord(variable->second.type, variable->second.address, text);
    }
}

void SettingsManager::applyProviderValues(const char* name)
{
    if (!name)
        return;
    void* userData;
    SettingsValueProvider provider;
    {
        ScopedLock lock(m_lock);
        userData = m_providerData;
        provider = m_provider;
    }
    if (!provider)
        return;
    // Asked without our lock (see the file comment); the answer is applied under it.
    String text;
    if (provider(userData, name, text))
        applyText(name, text.c_str());
}

void SettingsManager::applyAll()
{
    // Pool copies of the names: they live as long as the manager.
    Array<const char*> names;
    {
        ScopedLock lock(m_lock);
        if (!m_provider)
            return;
        for (auto& item : m_settings)
            names.insertOne(names.end(), item.second.name);
        for (auto& item : m_variables)
            names.insertOne(names.end(), item.second.name);
    }
    for (const char* name : names)
        applyProviderValues(name);
}

namespace
{

void appendLine(Array<String>& lines, SettingsListMode mode, const char* name, const char* typeName,
                const char* value, const char* metadata)
{
    String line;
    if (mode != SettingsListMode::Script)
    {
        line.append(name).append("(").append(typeName).append(")");
        if (value)
            line.append(" = ").append(value);
    }
    else
    {
        line.append("{name=");
        appendLuaQuoted(line, name);
        line.append(",type=");
        appendLuaQuoted(line, typeName);
        line.append(",value=").append(value ? value : "").append(",meta=");
        String meta(metadata ? metadata : "");
        if (const char* dot = std::strchr(name, '.'))
        {
            if (!meta.empty())
                meta.append(",");
            meta.append("category='").append(name, size_t(dot - name)).append("'");
        }
        appendLuaQuoted(line, meta.c_str());
        line.append("},");
    }
    lines.insertOne(lines.end(), line);
}

void appendFieldLines(Array<String>& lines, SettingsListMode mode, const char* owner,
                      const FieldInfo* const* fields, uint32_t count, void* base,
                      DataContainer* object)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const FieldInfo* field = fields[i];
        TypeInfo* fieldType = nullptr;
        void* address = object ? object->findFieldAddress(field->name(), &fieldType)
                               : static_cast<char*>(base) + field->offset();
        if (!object)
            fieldType = field->type();
        if (!address || !fieldType)
            continue;
        String value;
        TypeInfo::toString(fieldType, value, address, nullptr);
        String name(owner);
        name.append(".").append(field->name());
        appendLine(lines, mode, name.c_str(), fieldType->getName(), value.c_str(), nullptr);
    }
}

void appendStaticTextLines(Array<String>& lines, SettingsListMode mode, const char* owner,
                           const TypeInfo* type, void* value)
{
    const StaticTextFieldList* list = findStaticTextFields(type);
    if (!list)
        return;
    for (uint32_t i = 0; i < list->count; ++i)
    {
        const char* text = *staticTextSlot(value, list->fields[i]);
        String name(owner);
        name.append(".").append(list->fields[i].name);
        appendLine(lines, mode, name.c_str(), typeInfoOf<CString>()->getName(), text ? text : "",
                   nullptr);
    }
}

} // namespace

void SettingsManager::listSettings(String& output, SettingsFilter filter, void* filterContext,
                                   SettingsListMode mode, bool recurse)
{
    Array<String> lines;
    {
        ScopedLock lock(m_lock);
        for (auto& item : m_variables)
        {
            VariableInfo& variable = item.second;
            if (filter && !filter(filterContext, variable.name, variable.metadata, 0))
                continue;
            if (!isValueType(variable.type))
            {
                String value;
                TypeInfo::toString(variable.type, value, variable.address, nullptr);
                appendLine(lines, mode, variable.name, variable.type->getName(), value.c_str(),
                           variable.metadata);
                continue;
            }
            if (!recurse)
                continue;
            appendLine(lines, mode, variable.name, variable.type->getName(), nullptr,
                       variable.metadata);
            uint32_t count = 0;
            const FieldInfo* const* fields =
                const_cast<ValueTypeInfo*>(static_cast<const ValueTypeInfo*>(variable.type))
                    ->getFieldInfos(count);
            appendFieldLines(lines, mode, variable.name, fields, count, variable.address, nullptr);
            appendStaticTextLines(lines, mode, variable.name, variable.type, variable.address);
        }
        for (auto& item : m_settings)
        {
            SettingsEntry& entry = item.second;
            if (filter && !filter(filterContext, entry.name, nullptr, entry.tag))
                continue;
            ClassInfo* type = entry.object->getType();
            // The registration tag is the object's metadata (none when 0).
            char tag[12];
            std::snprintf(tag, sizeof(tag), "%u", entry.tag);
            appendLine(lines, mode, entry.name, type->getName(), nullptr,
                       entry.tag ? tag : nullptr);
            if (!recurse)
                continue;
            uint32_t count = 0;
            const FieldInfo* const* fields = type->getAllFields(count);
            appendFieldLines(lines, mode, entry.name, fields, count, nullptr, entry.object);
        }
    }
    std::sort(lines.begin(), lines.end(),
              [](const String& a, const String& b)
              { return std::strcmp(a.c_str(), b.c_str()) < 0; });
    for (const String& line : lines)
        output.append(line.c_str()).append("\n");
}

void SettingsManager::forEachVariable(void (*visit)(void* context, const VariableInfo& info),
                                      void* context)
{
    ScopedLock lock(m_lock);
    for (auto& item : m_variables)
        visit(context, item.second);
}

SettingsManager& getSettingsManager()
{
    static std::once_flag s_once;
    static SettingsManager* s_manager = nullptr;
    std::call_once(s_once, [] { s_manager = new SettingsManager(); });
    return *s_manager;
}

void globalApplySettings()
{
    getSettingsManager().applyAll();
}

void appendLuaQuoted(String& out, const char* text)
{
    out.append("\"");
    for (const char* p = text ? text : ""; *p; ++p)
    {
        switch (*p)
        {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        default:
            out.append(p, 1);
            break;
        }
    }
    out.append("\"");
}

} // namespace km
