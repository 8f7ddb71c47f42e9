// The one registry of settings objects (reflected DataContainers registered under a short name)
// and named variables (a reflected value at an address). Names compare without regard to ASCII
// case; a dotted name ("Render.Enable") addresses a field of an object or of a value-type
// variable. Text values come from one pluggable value provider.
//
// Registrations only add: nothing is removed, so the pointers handed out stay valid for the
// manager's life. Every operation holds the "SettingsManager" lock, except that the provider is
// always asked with the lock released: the provider (the script context) calls into the manager
// under its own lock, so asking it under ours would order the two locks both ways. The names to
// query are copied first, the provider is asked, and the answers are applied under the lock again.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Memory/Linear/BlockLinearAllocator.h"
#include "Engine/Core/Thread/Sync.h"
#include "External/Qv/qvstl/HashMap.h"
#include "External/Qv/qvstl/Hashtable.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstddef>
#include <cstdint>

namespace km
{

class Allocator;
class DataContainer;
class TypeInfo;

// Writes the provider's value for name into text and answers true, or answers false when it has
// none. For a settings object the text is the object's record text, for a variable one value.
using SettingsValueProvider = bool (*)(void* userData, const char* name, String& text);

// Which entries a listing visits: name, metadata (null when none) and tag (0 for variables).
using SettingsFilter = bool (*)(void* context, const char* name, const char* metadata,
                                uint32_t tag);

// A text field that a reflected value type holds as a plain `const char*` with a literal default
// (types below the engine's string types cannot hold a String, so reflection does not see the
// field). Listed beside the type's reflection so that every manager reaches it by name: set,
// read, listed and filled from record texts like a CString field.
struct StaticTextField
{
    const char* name;
    uint32_t offset;
};

struct StaticTextFieldList
{
    const TypeInfo* type;
    const StaticTextField* fields;
    uint32_t count;
    StaticTextFieldList* next;
};

// Adds list to the process's static text fields (from a static initialiser; never removed).
void registerStaticTextFields(StaticTextFieldList& list);
// The static text fields of type, or null.
const StaticTextFieldList* findStaticTextFields(const TypeInfo* type);

enum class SettingsListMode : int32_t
{
    Script = 0, // Lua table constructors
    Print = 1,  // "name(type) = value"
};

class SettingsManager
{
public:
    explicit SettingsManager(Allocator* allocator = nullptr);
    ~SettingsManager();
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

    // Registers object under name and answers it; when the name is taken the registered object
    // is answered and object is released once (destroying it when nobody else holds it).
    DataContainer* addSettings(const char* name, DataContainer* object, uint32_t tag = 0);
    DataContainer* findByName(const char* name);
    // The object registered last with exactly this type, or null.
    DataContainer* findByType(const TypeInfo* type);
    template <class T> T* findByType() { return static_cast<T*>(findByType(&T::s_typeInfo)); }

    // Adds or replaces the variable over the caller's storage.
    void registerVariable(const char* name, const TypeInfo* type, void* address,
                          const char* metadata = nullptr);
    // Storage in the manager's pool holding a copy of size default bytes (the existing
    // address when the name is taken).
    void* registerOwnedVariable(const char* name, const TypeInfo* type, uint32_t size,
                                const void* defaultBytes, const char* metadata = nullptr);
    String* registerStringVariable(const char* name, const char* defaultText,
                                   const char* metadata = nullptr);
    // Storage of the type's size initialised as a copy of source.
    void* registerTypedVariable(const char* name, const TypeInfo* type, const void* source,
                                const char* metadata = nullptr);

    bool setValue(const char* name, const char* text);
    // Appends the value's text to out.
    bool getValueText(const char* name, String& out);
    // Copies at most length characters of the text into out, as strncpy does.
    bool getValueText(const char* name, char* out, size_t length);
    void* getValueAddress(const char* name, const TypeInfo** type);
    bool hasValue(const char* name);

    // Stores the provider, then applyAll.
    void setValueProvider(void* userData, SettingsValueProvider provider);
    // Asks the provider for name and reads its answer into the object or variable of that name.
    void applyProviderValues(const char* name);
    // applyProviderValues for every settings object, then for every variable.
    void applyAll();

    // One line per visited entry (filter null: all), sorted byte-wise, each followed by "\n".
    void listSettings(String& output, SettingsFilter filter, void* filterContext,
                      SettingsListMode mode, bool recurse);

    struct VariableInfo
    {
        const char* name;
        const TypeInfo* type;
        void* address;
        const char* metadata;
    };
    // Calls visit(context, info) for every variable.
    void forEachVariable(void (*visit)(void* context, const VariableInfo& info), void* context);

private:
    struct SettingsEntry
    {
        const char* name;
        DataContainer* object;
        uint32_t tag;
    };
    struct PointerHash
    {
        uint32_t operator()(const TypeInfo* type) const { return uint32_t(uintptr_t(type)); }
    };
    struct PointerEqual
    {
        bool operator()(const TypeInfo* a, const TypeInfo* b) const { return a == b; }
    };

    struct Lookup;
    bool lookup(const char* name, Lookup& out);
    VariableInfo* addVariable(const char* name, const TypeInfo* type, void* address,
                              const char* metadata);
    void applyText(const char* name, const char* text);
    // Stores an owned copy of the text read from text (String rules) in the static text field of
    // a value-type value; false when type has no such field.
    bool setStaticText(const TypeInfo* type, void* value, const char* field, const char* text);
    void storeStaticText(const char** slot, const char* text);
    // Fills the static text fields named in a "{name=value,...}" record text.
    void applyStaticTextRecord(const TypeInfo* type, void* value, const char* text);

    // A copy this manager made for a static text field, and what the field held before the
    // manager first wrote it (put back at destruction when the field still shows the copy).
    struct OwnedText
    {
        const char** slot;
        char* copy;
        const char* original;
    };

    Allocator* m_allocator;
    BlockLinearAllocator m_pool;
    CriticalSection m_lock{"SettingsManager"};
    void* m_providerData = nullptr;
    SettingsValueProvider m_provider = nullptr;
    qvstl::hash_map<const char*, SettingsEntry, qvstl::NameHash, qvstl::NameEqual> m_settings;
    qvstl::hash_map<const TypeInfo*, DataContainer*, PointerHash, PointerEqual> m_types;
    qvstl::hash_map<const char*, VariableInfo, qvstl::NameHash, qvstl::NameEqual> m_variables;
    // The string variables built in the pool: their texts are released with the manager.
    qvstl::vector<String*> m_ownedStrings;
    qvstl::vector<OwnedText> m_ownedTexts;
};

// The process's manager, created on first use (once, from any thread) and never destroyed.
SettingsManager& getSettingsManager();
// applyAll on the process's manager.
void globalApplySettings();

// Appends text to out quoted as Lua's %q does, so it reads back as the same string.
void appendLuaQuoted(String& out, const char* text);

} // namespace km
