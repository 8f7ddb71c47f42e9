// Attrib::Instance: gameplay code's handle on a collection. It holds one reference on its
// collection and reads values through it; a missing collection or value reads as the shared zero
// block (getDefaultData). An instance may give itself a private child collection made at run
// time (modify) and edit it; unmodify returns to the parent.
#pragma once

#include "Engine/Core/Attrib/Key.h"
#include "Engine/Core/Attrib/KeyTable.h"

#include <cstdint>

namespace km::Attrib
{

class Collection;
class Instance;

// The collection of a class by keys, without a reference; null when either is missing.
Collection* findCollection(Key classKey, Key collectionKey);
// Warns about an attribute read with a type of another size than its own.
void checkAttributeType(Key typeKey, const AttributeSlot* slot);

class Attribute
{
public:
    Key key() const { return m_slot ? m_slot->key : 0; }
    Key typeKey() const;
    uint32_t elementSize() const;
    uint32_t count() const;
    void* element(uint32_t i) const;
    bool found() const { return m_slot != nullptr; }
    bool isInherited() const;
    bool isDynamic() const;
    bool needsConstruction() const { return m_slot && (m_slot->flags & kSlotConstruct); }

private:
    friend class Instance;
    const Instance* m_instance = nullptr;
    const Collection* m_in = nullptr;
    const AttributeSlot* m_slot = nullptr;
    void* m_value = nullptr;
};

class Instance
{
public:
    static constexpr uint16_t kDynamic = 0x0001;

    Instance() = default;
    explicit Instance(Collection* collection, uint32_t userWord = 0);
    Instance(const Instance& other);
    Instance& operator=(const Instance& other);
    ~Instance();

    static void checkCollectionClass(Key actualClassKey, Key expectedClassKey, Key collectionKey);
    static Key GenerateUniqueKey(Key classKey, const char* name);
    Key GenerateUniqueKey(const char* name) const { return GenerateUniqueKey(getClassKey(), name); }

    void setCollection(Collection* collection);
    void* getAttribute(Key key, uint32_t index = 0) const;
    Attribute findAttribute(Key key) const;
    bool tryFindAttribute(Key key, Attribute& out) const;
    bool hasAttribute(Key key) const;
    Key getClassKey() const;
    Key getCollectionKey() const;
    Key getParentKey() const;

    bool modify(Key classKey, Key newKey, uint32_t extra);
    bool modify(Key newKey, uint32_t extra);
    bool unmodify();
    bool addAttribute(Key key, uint32_t count = 1);
    bool removeAttribute(Key key);
    bool setParent(Key key);
    bool reserve(uint32_t n);
    bool flattenParents();
    bool copyFrom(const Instance& other);

    Collection* collection() const { return m_collection; }
    const void* layout() const { return m_layout; }
    uint32_t userWord() const { return m_userWord; }
    uint16_t flags() const { return m_flags; }
    bool isDynamic() const { return (m_flags & kDynamic) != 0; }

private:
    void take(Collection* collection);
    void drop();
    // Copies the source collection's attributes (its parents' first when recursive) into ours.
    void copyAttributesFrom(const Collection& source, bool recursive);

    Collection* m_collection = nullptr;
    const void* m_layout = nullptr;
    uint32_t m_userWord = 0;
    uint16_t m_flags = 0;
};

} // namespace km::Attrib
