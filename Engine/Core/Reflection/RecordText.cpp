// Text forms of class-typed values and arrays: the positional "(a,b)", Lua "{['A']=a}" and
// JSON-like "{"A":a}" record forms, array lists "[a,b]" (braces under the Lua flag) and keyed
// arrays "{[3]=a}", reference texts, and the console's field setter with its two messages.
//
// Reading takes outside text (settings, console): shape errors fail and leave the target
// unchanged; inside a well-formed text a value that does not parse is skipped. Keyed array
// indexes are bounded, and an address text resolves only to a registered live object of the
// expected class.
#include "Engine/Core/Reflection/RecordText.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/PrimitiveTypes.h"
#include "Engine/Core/Reflection/ValueText.h"
#include "Engine/Core/Reflection/XmlForm.h"
#include "Engine/Core/Settings/MessageText.h"
#include "Engine/Core/Text/TextUtil.h"
#include "External/Qv/qvstl/HashMap.h"
#include "External/Qv/qvstl/Map.h"
#include "Platform/System/System.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace km
{
namespace
{

// ---- Addressable objects -----------------------------------------------------------------------

using AddressSet = qvstl::hash_set<const DataContainer*, qvstl::hash<const DataContainer*>,
                                   std::equal_to<const DataContainer*>, ContainerAllocator>;

// Registered objects leave the set when their last reference goes (DataContainer::release), so
// a "0x..." text can only ever reach a live object.
struct AddressRegistry
{
    AddressRegistry()
        : objects(3, qvstl::hash<const DataContainer*>(), std::equal_to<const DataContainer*>(),
                  ContainerAllocator(&g_reflectionAllocator))
    {
    }
    Platform::CriticalSection lock;
    AddressSet objects;
};

// Lets releases skip the lock while nothing was ever registered.
std::atomic<bool> s_anyRegistered{false};

AddressRegistry& addressRegistry()
{
    memoryStartup();
    static AddressRegistry s_registry;
    return s_registry;
}

DataContainer* loadSlot(const void* slot)
{
    DataContainer* p;
    std::memcpy(&p, slot, sizeof(p));
    return p;
}

// Stores object in the slot (its reference already taken) and gives up the old one.
void replaceSlot(void* slot, DataContainer* object)
{
    DataContainer* old = loadSlot(slot);
    std::memcpy(slot, &object, sizeof(object));
    if (old && !isTaggedReference(old))
        old->release();
}

TextFormatOptions nestedOptions(const TextFormatOptions* options)
{
    TextFormatOptions nested;
    nested.flags = textFlags(options) | TextFlag_Nested;
    nested.extra = options ? options->extra : 0;
    return nested;
}

bool startsWithNoCase(const char* text, const char* prefix)
{
    return equalsNoCaseN(text, prefix, std::strlen(prefix));
}

// "0x" then 1-16 hex digits and nothing else.
bool parseAddressText(const char* text, uintptr_t& out)
{
    uintptr_t value = 0;
    size_t digits = 0;
    for (const char* p = text; *p; ++p, ++digits)
    {
        const uint8_t nibble = hexDigitTable[uint8_t(*p)];
        if (nibble & 0x40 || digits >= sizeof(uintptr_t) * 2)
            return false;
        value = (value << 4) | nibble;
    }
    if (digits == 0)
        return false;
    out = value;
    return true;
}

// ---- Named record form -------------------------------------------------------------------------

// Named values of one record text, ordered by name with letter case ignored (later entries
// replace earlier ones). The first 16 names need no heap block.
struct NoCaseLess
{
    bool operator()(const String& a, const String& b) const
    {
        return compareNoCase(a.c_str(), b.c_str()) < 0;
    }
};

class NamedValueMap
{
public:
    void set(const String& name, const String& value) { m_entries.insert_or_assign(name, value); }
    const String* find(const char* name) const
    {
        const auto it = m_entries.find(String(name));
        return it == m_entries.end() ? nullptr : &it->second;
    }

private:
    qvstl::fixed_map<String, String, 16, true, NoCaseLess, ContainerAllocator> m_entries;
};

struct RecordParseState
{
    ValueTextScanner scanner;
    NamedValueMap map;
    bool named = false;
};

bool isTextKind(uint32_t kind)
{
    return kind == TypeKind_String || kind == TypeKind_CString;
}

bool parseRecordLevel(const ClassInfo* level, DataContainer* object, const char* text,
                      RecordParseState& state, const TextFormatOptions* options)
{
    if (level->isRoot())
    {
        if (text[0] != '(' && text[0] != '{')
            return false;
        state.scanner.advance();
        state.named = text[0] == '{';
        if (state.named)
        {
            String key;
            String value;
            for (;;)
            {
                state.scanner.skipSpaces();
                if (state.scanner.atValueEnd())
                    break;
                const char* before = state.scanner.position();
                value.clear();
                state.scanner.readKeyValue(value, key);
                state.map.set(key, value);
                if (!state.scanner.expectChar(',') || state.scanner.position() == before)
                    break;
            }
        }
    }
    else
    {
        TextFormatOptions super;
        super.flags = textFlags(options) | TextFlag_SuperPart;
        super.extra = options ? options->extra : 0;
        if (!parseRecordLevel(level->getSuper(), object, text, state, &super))
            return false;
    }
    TextFormatOptions fieldOptions = nestedOptions(options);
    fieldOptions.flags &= ~uint32_t(TextFlag_SuperPart);
    const FieldInfoData* fields = level->fieldRecords();
    char* base = reinterpret_cast<char*>(object);
    String token;
    for (uint32_t i = 0; i < level->fieldCount(); ++i)
    {
        void* field = base + fields[i].offset;
        if (state.named)
        {
            const String* value = state.map.find(fields[i].name);
            if (!value)
                continue;
            token.assignRange(value->data(), value->data() + value->size());
            if (!isTextKind(fields[i].type->getKind()) && token.size() >= 2 && token[0] == '"' &&
                token[token.size() - 1] == '"')
                token.assignRange(value->data() + 1, value->data() + value->size() - 1);
            TypeInfo::setValueFromString(fields[i].type, field, token.c_str(), &fieldOptions);
        }
        else
        {
            token.clear();
            state.scanner.readToken(token);
            TypeInfo::setValueFromString(fields[i].type, field, token.c_str(), &fieldOptions);
            state.scanner.expectChar(',');
        }
    }
    return true;
}

} // namespace

void registerAddressableObject(DataContainer* object)
{
    if (!object)
        return;
    AddressRegistry& r = addressRegistry();
    r.lock.enter();
    r.objects.insert(object);
    s_anyRegistered.store(true, std::memory_order_release);
    r.lock.leave();
}

void unregisterAddressableObject(DataContainer* object)
{
    AddressRegistry& r = addressRegistry();
    r.lock.enter();
    r.objects.erase(object);
    r.lock.leave();
}

void leaveAddressRegistryOnRelease(DataContainer* object)
{
    if (s_anyRegistered.load(std::memory_order_acquire))
        unregisterAddressableObject(object);
}

bool isAddressableObject(const DataContainer* object)
{
    AddressRegistry& r = addressRegistry();
    r.lock.enter();
    const bool found = r.objects.count(object) != 0;
    r.lock.leave();
    return found;
}

void appendReferenceText(TextBuffer& buffer, const DataContainer* object)
{
    if (!object)
    {
        buffer.appendCString("null");
        return;
    }
    // A tagged value (a deferred reference) is no object: its value is written as it is.
    if (const Guid* guid = isTaggedReference(object) ? nullptr : object->getInstanceGuid())
    {
        buffer.appendCString("GUID");
        TypeInfo::appendValueText(&g_guidType, &buffer, guid, nullptr);
        return;
    }
    char text[128];
    std::snprintf(text, sizeof(text), "0x%08" PRIXPTR, reinterpret_cast<uintptr_t>(object));
    buffer.appendCString(text);
}

// ---- Records -----------------------------------------------------------------------------------

void ClassInfo::appendRecordText(const ClassInfo* type, void* textBuffer, const void* value,
                                 const TextFormatOptions* options)
{
    TextBuffer& buffer = *static_cast<TextBuffer*>(textBuffer);
    const uint32_t flags = textFlags(options);
    const DataContainer* object = loadSlot(value);
    if (flags & TextFlag_Nested)
    {
        appendReferenceText(buffer, object);
        return;
    }
    const bool braces = (flags & (TextFlag_LuaTable | TextFlag_Json)) != 0;
    const size_t before = buffer.length();
    if (type->isRoot())
        buffer.appendChar(braces ? '{' : '(');
    else
    {
        TextFormatOptions super;
        super.flags = flags | TextFlag_SuperPart;
        super.extra = options ? options->extra : 0;
        appendRecordText(type->getSuper(), &buffer, value, &super);
        // The inherited part wrote a value when it wrote more than its opening bracket.
        if (buffer.length() > before + 1 && type->fieldCount() > 0)
            buffer.appendChar(',');
    }
    TextFormatOptions fieldOptions = nestedOptions(options);
    fieldOptions.flags &= ~uint32_t(TextFlag_SuperPart);
    const FieldInfoData* fields = type->fieldRecords();
    const char* base = reinterpret_cast<const char*>(object);
    for (uint32_t i = 0; object && i < type->fieldCount(); ++i)
    {
        if (flags & TextFlag_LuaTable)
            buffer.appendCString("['").appendCString(fields[i].name).appendCString("']=");
        else if (flags & TextFlag_Json)
            buffer.appendChar('"').appendCString(fields[i].name).appendCString("\":");
        TypeInfo::appendValueText(fields[i].type, &buffer, base + fields[i].offset, &fieldOptions);
        if (i + 1 < type->fieldCount())
            buffer.appendChar(',');
    }
    if (flags & TextFlag_SuperPart)
        return;
    buffer.appendChar(braces ? '}' : ')');
}

bool ClassInfo::parseRecordText(const ClassInfo* type, DataContainer* object, const char* text,
                                const TextFormatOptions* options)
{
    if (!type || !text)
        return false;
    if (textFlags(options) & TextFlag_Nested)
        return false; // a reference text goes to parseReferenceText with a slot
    if (!object || (text[0] != '(' && text[0] != '{'))
        return false;
    RecordParseState state{ValueTextScanner(text), {}, false};
    return parseRecordLevel(type, object, text, state, options);
}

bool ClassInfo::parseReferenceText(const ClassInfo* type, void* slot, const char* text,
                                   const TextFormatOptions* options)
{
    if (!type || !slot || !text || type->getKind() == TypeKind_Array)
        return false;
    if (std::strcmp(text, "null") == 0)
    {
        replaceSlot(slot, nullptr);
        return true;
    }
    if (startsWithNoCase(text, "GUID"))
    {
        ReferenceResolver* resolver =
            options ? reinterpret_cast<ReferenceResolver*>(options->extra) : nullptr;
        if (!resolver)
            return true; // nothing to resolve with: the slot stays as it was
        ReferenceInfo info{text + 4, 0, type, nullptr, nullptr, nullptr};
        auto** target = static_cast<DataContainer**>(slot);
        const int32_t result = resolver->resolve(target, info);
        // Only a resolved object of the expected class stays; anything else leaves null.
        const DataContainer* resolved = loadSlot(slot);
        if (result != ReferenceResolve_Resolved ||
            (resolved && !isTaggedReference(resolved) && !resolved->getType()->isKindOf(type)))
            replaceSlot(slot, nullptr);
        return true;
    }
    if (startsWithNoCase(text, "0x"))
    {
        uintptr_t address = 0;
        if (!parseAddressText(text + 2, address))
            return false;
        auto* object = reinterpret_cast<DataContainer*>(address);
        AddressRegistry& r = addressRegistry();
        r.lock.enter();
        // A registered object stays valid while the lock is held; one whose count has reached 0
        // is being destroyed (its release waits for this lock) and is not revived.
        const bool live = address != 0 && r.objects.count(object) != 0 &&
                          object->getType()->isKindOf(type) && object->tryAddRef();
        r.lock.leave();
        if (!live)
            return false;
        replaceSlot(slot, object);
        return true;
    }
    return false;
}

bool ClassInfo::setFieldFromText(const ClassInfo* type, DataContainer* object, const char* name,
                                 const char* value, uint32_t* counter)
{
    if (!type || !object || !name || !value)
        return false;
    // Root level first.
    const ClassInfo* chain[64];
    uint32_t depth = 0;
    for (const ClassInfo* level = type; depth < 64; level = level->getSuper())
    {
        chain[depth++] = level;
        if (level->isRoot())
            break;
    }
    const char* className = object->getType()->getName();
    while (depth--)
    {
        const ClassInfo* level = chain[depth];
        const FieldInfoData* fields = level->fieldRecords();
        for (uint32_t i = 0; i < level->fieldCount(); ++i)
        {
            if (!equalsNoCase(fields[i].name, name))
            {
                if (counter)
                    ++*counter;
                continue;
            }
            void* field = reinterpret_cast<char*>(object) + fields[i].offset;
            const size_t length = std::strlen(value);
            bool ok;
            if (length >= 2 && value[0] == '"' && value[length - 1] == '"')
            {
                const String inner(value + 1, length - 2);
                ok = TypeInfo::setValueFromString(fields[i].type, field, inner.c_str(), nullptr);
            }
            else
            {
                TextFormatOptions nested;
                nested.flags = TextFlag_Nested;
                ok = TypeInfo::setValueFromString(fields[i].type, field, value, &nested);
            }
            if (!ok)
                appendMessageText("Parse error '%s.%s', value = '%s'", className, name, value);
            return ok;
        }
    }
    appendMessageText("Field '%s' not found in class '%s'", name, className);
    return false;
}

// ---- Arrays ------------------------------------------------------------------------------------

void ArrayTypeInfo::appendArrayText(const ArrayTypeInfo* type, void* textBuffer, const void* field,
                                    const TextFormatOptions* options)
{
    TextBuffer& buffer = *static_cast<TextBuffer*>(textBuffer);
    const bool lua = (textFlags(options) & TextFlag_LuaTable) != 0;
    buffer.appendChar(lua ? '{' : '[');
    const TypeInfo* element = type->getElementType();
    void* f = const_cast<void*>(field);
    const uint32_t count = element ? type->count(f) : 0;
    const char* data = count ? static_cast<const char*>(type->data(f)) : nullptr;
    const uint32_t stride = type->elementStride();
    TextFormatOptions nested = nestedOptions(options);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (i)
            buffer.appendChar(',');
        const char* e = data + size_t(i) * stride;
        GrowableTextBuffer<128> scratch;
        if (element->getKind() == TypeKind_Class)
            appendReferenceText(scratch, loadSlot(e));
        else
            TypeInfo::appendValueText(element, &static_cast<TextBuffer&>(scratch), e, &nested);
        buffer.appendRange(scratch.c_str(), scratch.c_str() + scratch.length());
    }
    buffer.appendChar(lua ? '}' : ']');
}

namespace
{

// A keyed entry's index: no key (or no number) answers fallback; a number outside
// 0..kMaxTextArrayIndex is refused.
bool keyIndex(const String& key, int32_t fallback, int32_t& index)
{
    if (key.empty())
    {
        index = fallback;
        return true;
    }
    int64_t value = 0;
    if (!parseSigned64Text(key.c_str(), value))
    {
        index = 0;
        return true;
    }
    if (value < 0 || value > ArrayTypeInfo::kMaxTextArrayIndex)
        return false;
    index = int32_t(value);
    return true;
}

} // namespace

bool ArrayTypeInfo::parseArrayText(const ArrayTypeInfo* type, void* field, const char* text,
                                   const TextFormatOptions* options)
{
    if (!type || !field || !text || (text[0] != '[' && text[0] != '{'))
        return false;
    TypeInfo* element = type->getElementType();
    if (!element)
        return false;
    const bool keyed = text[0] == '{';
    TextFormatOptions nested = nestedOptions(options);
    String key;
    String value;
    uint32_t size;
    if (keyed)
    {
        // Validate every key before anything changes.
        ValueTextScanner check(text + 1);
        uint32_t entries = 0;
        int32_t largest = -1;
        int32_t next = 0;
        while (!check.atValueEnd())
        {
            const char* before = check.position();
            value.clear();
            check.readKeyValue(value, key);
            int32_t index = 0;
            if (!keyIndex(key, next, index))
                return false;
            if (index > largest)
                largest = index;
            next = index + 1;
            ++entries;
            if (!check.expectChar(',') && check.position() == before)
                break;
            if (entries > uint32_t(kMaxTextArrayIndex))
                return false;
        }
        size = entries > uint32_t(largest + 1) ? entries : uint32_t(largest + 1);
        if (size > uint32_t(kMaxTextArrayIndex) + 1)
            return false;
    }
    else
    {
        size = countListElements(text + 1);
    }
    if (size > type->count(field))
        type->resize(field, size);
    const uint32_t count = type->count(field);
    char* data = count ? static_cast<char*>(type->data(field)) : nullptr;
    const uint32_t stride = type->elementStride();
    ValueTextScanner scanner(text + 1);
    int32_t next = 0;
    while (!scanner.atValueEnd())
    {
        const char* before = scanner.position();
        value.clear();
        int32_t index = next;
        if (keyed)
        {
            scanner.readKeyValue(value, key);
            keyIndex(key, next, index);
        }
        else
            scanner.readToken(value);
        next = index + 1;
        if (index >= 0 && uint32_t(index) < count)
        {
            char* e = data + size_t(index) * stride;
            if (element->getKind() == TypeKind_Class)
                ClassInfo::parseReferenceText(static_cast<const ClassInfo*>(element), e,
                                              value.c_str(), &nested);
            else
                TypeInfo::setValueFromString(element, e, value.c_str(), &nested);
        }
        if (!scanner.expectChar(',') && scanner.position() == before)
            break;
    }
    return true;
}

} // namespace km
