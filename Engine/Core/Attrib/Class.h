// Attribute classes: a key, the sorted attribute definitions, the table of layout attributes,
// the collections of the class (a pointer table with probe limit 96) and the layout: the block of
// per-collection values at fixed offsets. A class is deleted only by the database's flush once
// its reference count (one per collection, one per vault handler reference) is 0.
#pragma once

#include "Engine/Core/Attrib/KeyTable.h"
#include "Engine/Core/Attrib/Types.h"

#include <atomic>

namespace km::Attrib
{

class Collection;

constexpr uint32_t kCollectionProbeLimit = 96;
constexpr Key kDefaultCollectionKey = 0xeec2271au; // hash32("default")

class Class
{
public:
    // Registers itself with the current database. Definitions whose values would lie outside the
    // layout, or share bytes with another value, are left out with a warning.
    // staticSize bounds the static block when it is smaller than the record's static data.
    Class(const ClassLoadData& data, VaultOwner* owner, uint8_t* staticData,
          uint32_t staticSize = UINT32_MAX);
    virtual ~Class();
    Class(const Class&) = delete;
    Class& operator=(const Class&) = delete;

    virtual const Definition* findDefinition(Key key) const;
    virtual uint32_t definitionCount() const { return m_definitionCount; }
    virtual Key firstDefinitionKey() const;
    virtual Key nextDefinitionKey(Key key) const;
    virtual void relocate(ptrdiff_t delta, const void* oldBegin, const void* oldEnd,
                          VaultOwner* vault);
    virtual Collection* getCollection(Key key) const;
    virtual Collection* getCollectionOrDefault(Key key) const;
    virtual Collection* findCollection(Key key) const;
    virtual Collection* findCollectionOrDefault(Key key) const;
    virtual uint32_t collectionCount() const;
    virtual Key firstCollectionKey() const;
    virtual Key nextCollectionKey(Key key) const;
    virtual bool reserveCollections(uint32_t n);
    virtual bool useCollectionBuffer(void* memory, size_t bytes);
    virtual uint32_t collectionSlotSize() const { return sizeof(PointerSlot); }
    virtual uint8_t* staticData() const { return m_staticData; }
    virtual uint32_t touch() const { return 0; }
    virtual void releasePrivate();
    virtual bool addCollection(Collection* collection);
    virtual bool removeCollection(Collection* collection);
    virtual uint8_t* createDefaultLayout() const;
    virtual uint8_t* createLayout(const uint8_t* source) const;
    virtual void copyLayout(const uint8_t* source, uint8_t* destination) const;
    virtual void freeLayout(uint8_t* layout) const;

    // Whether a layout array header agrees with its definition (element size, capacity, count);
    // an unsound one is reset to an empty array of the definition's capacity (warned) and false.
    bool checkLayoutArray(const AttributeSlot& slot, uint8_t* layout, Key collectionKey) const;

    Key key() const { return m_key; }
    uint16_t layoutSize() const { return m_layoutSize; }
    uint32_t staticSize() const { return m_staticSize; }
    const AttributeTable& attributeTable() const { return m_attributes; }
    VaultOwner* owner() const { return m_owner; }
    void addReference() { m_references.fetch_add(1); }
    // Defers the class's deletion to the database's flush when the count reaches 0.
    void releaseReference();
    uint32_t referenceCount() const { return m_references.load(); }

    static void* operator new(size_t bytes);
    static void operator delete(void* block, size_t bytes);

private:
    Key m_key;
    AttributeTable m_attributes;
    std::atomic<uint32_t> m_references{0};
    PointerTable m_collections;
    uint16_t m_layoutSize;
    uint16_t m_definitionCount;
    const Definition* m_definitions;
    VaultOwner* m_owner;
    uint8_t* m_staticData;
    uint32_t m_staticSize;
    uint8_t* m_inLayout = nullptr; // per definition: 1 when its layout value is laid out

    void markLayoutDefinitions();
};

} // namespace km::Attrib
