// AttributeClass: the common part of the generated car-tuning attribute classes. It wraps one
// Attrib::Instance with the class key and fixed layout size of its class; the generated classes
// add one accessor per keyed attribute.
//
// Reads never fail: without a collection, without the attribute, past the attribute's element
// count, or where the value stored is smaller than the size asked for (a collection of another
// class), a read gives the database's shared default block of the asked size. Likewise the fixed
// layout is the collection's own only when its class lays out at least the layout size.
#pragma once

#include "Engine/Core/Attrib/Instance.h"
#include "Engine/Core/Attrib/Key.h"
#include "Engine/Core/Attrib/References.h"

#include <cstdint>

namespace km
{

// The value types of keyed attributes; the generated classes list theirs in kValues.
enum class AttributeValue : uint8_t
{
    None,
    Bool,     // 1 byte, 0 or 1
    Float,    // 4 bytes
    Float2,   // two floats, one per axle
    Vec3,     // x, y, z
    Vec4,     // four floats of which x, y and z are read
    Curve,    // TuningCurve, 80 bytes
    Curve2,   // two TuningCurve, one per axle
    Ref,      // Attrib::CollectionKeyValue
    TypedRef, // Attrib::CollectionReference
};

// The bytes one element of the value type takes (the size of its default block).
uint32_t attributeValueSize(AttributeValue value);

class AttributeClass
{
public:
    AttributeClass(const AttributeClass&) = delete;
    AttributeClass& operator=(const AttributeClass&) = delete;

    // The instance's collection operations, unchanged.
    void changeCollection(Attrib::Collection* collection) { m_instance.setCollection(collection); }
    // Attrib::findCollection(class key, key), possibly none.
    void changeCollectionFromKey(Attrib::Key collectionKey);
    // The collection the reference resolves to within this class (none for a null reference).
    void changeCollectionFromRef(Attrib::CollectionKeyValue* ref);
    void changeCollectionFromRef(Attrib::CollectionReference* ref);

    Attrib::Collection* collection() const { return m_instance.collection(); }
    bool found() const { return m_instance.collection() != nullptr; }
    void classKey(Attrib::Key& out) const { out = m_classKey; }
    Attrib::Key getCollectionKey() const { return m_instance.getCollectionKey(); }
    const Attrib::Instance& instance() const { return m_instance; }

    // The fixed layout: the collection's, or the default block of the layout size. Never null.
    const uint8_t* layout() const;
    // The collection's own layout when it is used (for the references cached inside it), else null.
    uint8_t* ownLayout() const;
    // A float of the fixed layout at a byte offset inside it.
    float layoutFloat(uint32_t offset) const;

    // Element `index` of attribute `key`, at least `size` bytes; the default block otherwise.
    const void* read(Attrib::Key key, uint32_t size, uint32_t index) const;
    // The element count of attribute `key`, 0 when absent.
    uint32_t count(Attrib::Key key) const;

    // Reference values found in the collection, null when absent or too small: a reference read
    // from the shared default block would have nowhere to cache its collection.
    Attrib::CollectionKeyValue* findCollectionKeyValue(Attrib::Key key) const;
    Attrib::CollectionReference* findCollectionReference(Attrib::Key key) const;

protected:
    // Constructs the instance; reports a collection of another class (and reads it all the same).
    AttributeClass(Attrib::Key classKey, uint32_t layoutSize, Attrib::Collection* collection,
                   uint32_t port);
    ~AttributeClass() = default;

private:
    void* findValue(Attrib::Key key, uint32_t size, uint32_t index) const;

    Attrib::Instance m_instance;
    Attrib::Key m_classKey;
    uint32_t m_layoutSize;
};

} // namespace km
