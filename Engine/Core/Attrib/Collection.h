// Attribute collections: one named set of values of a class. A collection holds its own table of
// attributes, the class's layout values in its layout block, and may inherit from a parent of the
// same class. Lookup walks the own tables up the parent chain, then the class's layout table.
// A collection is deleted only by the database's flush once its reference count is 0.
#pragma once

#include "Engine/Core/Attrib/KeyTable.h"
#include "Engine/Core/Attrib/Types.h"

#include <atomic>

namespace km::Attrib
{

class Class;

class Collection
{
public:
    struct Found
    {
        AttributeSlot* slot = nullptr;
        const Collection* in = nullptr;
    };

    // A run-time collection with room for n attributes (class null: the parent's class).
    Collection(Class* cls, Collection* parent, Key key, uint32_t n);
    // A collection exported by a vault (null class: none of that key in the current database).
    Collection(const CollectionLoadData& data, VaultOwner* owner);
    ~Collection();
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;

    // A new collection of the source's class and parent with copies of its layout and own values.
    static Collection* clone(Collection& source, Key key);

    Found lookup(Key key) const;
    void* getAttribute(Key key, uint32_t index) const;
    bool hasAttribute(Key key) const;
    bool addAttribute(Key key, uint32_t count);
    bool copyAttribute(Key key, const Collection& source);
    bool removeAttribute(Key key);
    bool reserveAttributes(uint32_t n);
    void clearAttributes();
    void releaseReferences();
    Key firstKey() const;
    // The next key after `key`; fromClass says the walk is already in the class's table.
    Key nextKey(Key key, bool& fromClass) const;
    void setParent(Key key);
    void relocate(ptrdiff_t delta, const void* oldBegin, const void* oldEnd);

    // The address of a used slot's value against a found-in collection's layout.
    void* valueAddress(const AttributeSlot& slot, const Collection& in) const;
    uint32_t elementCount(const AttributeSlot& slot, const Collection& in) const;
    uint32_t elementSize(const AttributeSlot& slot, const Collection& in) const;

    Key key() const { return m_key; }
    Class* getClass() const { return m_class; }
    Collection* parent() const { return m_parent; }
    uint8_t* layout() const { return m_layout; }
    VaultOwner* owner() const { return m_owner; }
    const AttributeTable& table() const { return m_table; }
    AttributeTable& table() { return m_table; }
    void addReference() { m_references.fetch_add(1); }
    // Takes a reference on a collection found without one: on the loading thread always (flush
    // cannot run meanwhile), elsewhere only while the count is above 0, as a collection at 0 may
    // be deleted by the flush at any moment. False when refused.
    bool tryAcquire();
    void releaseReference();
    uint32_t referenceCount() const { return m_references.load(); }

    static void* operator new(size_t bytes);
    static void operator delete(void* block, size_t bytes);

private:
    void attach(Collection* layoutSource);
    void freeOwnValue(const AttributeSlot& slot, void* value);

    AttributeTable m_table;
    std::atomic<uint32_t> m_references{1};
    Collection* m_parent = nullptr;
    Key m_key = 0;
    Class* m_class = nullptr;
    uint8_t* m_layout = nullptr;
    VaultOwner* m_owner = nullptr;
};

} // namespace km::Attrib
