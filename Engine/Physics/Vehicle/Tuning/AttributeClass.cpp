#include "Engine/Physics/Vehicle/Tuning/AttributeClass.h"

#include "Engine/Core/Attrib/Class.h"
#include "Engine/Core/Attrib/Collection.h"
#include "Engine/Core/Attrib/TypeLibrary.h"

#include <cassert>
#include <cstring>

namespace km
{

uint32_t attributeValueSize(AttributeValue value)
{
    switch (value)
    {
    case AttributeValue::None:
        return 0;
    case AttributeValue::Bool:
        return 1;
    case AttributeValue::Float:
        return 4;
    case AttributeValue::Float2:
        return 8;
    case AttributeValue::Vec3:
        return 12;
    case AttributeValue::Vec4:
        return 16;
    case AttributeValue::Curve:
        return 80;
    case AttributeValue::Curve2:
        return 160;
    case AttributeValue::Ref:
        return sizeof(Attrib::CollectionKeyValue);
    case AttributeValue::TypedRef:
        return sizeof(Attrib::CollectionReference);
    }
    return 0;
}

AttributeClass::AttributeClass(Attrib::Key classKey, uint32_t layoutSize,
                               Attrib::Collection* collection, uint32_t port)
    : m_instance(collection, port), m_classKey(classKey), m_layoutSize(layoutSize)
{
    const Attrib::Key actual = m_instance.getClassKey();
    if (actual != 0 && m_classKey != 0 && actual != m_classKey)
        Attrib::Instance::checkCollectionClass(actual, m_classKey, m_instance.getCollectionKey());
}

void AttributeClass::changeCollectionFromKey(Attrib::Key collectionKey)
{
    changeCollection(Attrib::findCollection(m_classKey, collectionKey));
}

void AttributeClass::changeCollectionFromRef(Attrib::CollectionKeyValue* ref)
{
    changeCollection(ref ? Attrib::resolveCollectionKeyValue(*ref, m_classKey) : nullptr);
}

void AttributeClass::changeCollectionFromRef(Attrib::CollectionReference* ref)
{
    changeCollection(ref ? ref->resolve() : nullptr);
}

uint8_t* AttributeClass::ownLayout() const
{
    const Attrib::Collection* c = m_instance.collection();
    if (!c || m_layoutSize == 0 || !c->layout())
        return nullptr;
    const Attrib::Class* cls = c->getClass();
    return cls && cls->layoutSize() >= m_layoutSize ? c->layout() : nullptr;
}

const uint8_t* AttributeClass::layout() const
{
    if (uint8_t* own = ownLayout())
        return own;
    return static_cast<const uint8_t*>(Attrib::getDefaultData(m_layoutSize));
}

float AttributeClass::layoutFloat(uint32_t offset) const
{
    assert(offset + 4 <= m_layoutSize);
    float value;
    std::memcpy(&value, layout() + offset, 4);
    return value;
}

void* AttributeClass::findValue(Attrib::Key key, uint32_t size, uint32_t index) const
{
    const Attrib::Attribute a = m_instance.findAttribute(key);
    if (!a.found() || index >= a.count() || a.elementSize() < size)
        return nullptr;
    return a.element(index);
}

const void* AttributeClass::read(Attrib::Key key, uint32_t size, uint32_t index) const
{
    if (const void* value = findValue(key, size, index))
        return value;
    return Attrib::getDefaultData(size);
}

uint32_t AttributeClass::count(Attrib::Key key) const
{
    return m_instance.findAttribute(key).count();
}

Attrib::CollectionKeyValue* AttributeClass::findCollectionKeyValue(Attrib::Key key) const
{
    return static_cast<Attrib::CollectionKeyValue*>(
        findValue(key, sizeof(Attrib::CollectionKeyValue), 0));
}

Attrib::CollectionReference* AttributeClass::findCollectionReference(Attrib::Key key) const
{
    return static_cast<Attrib::CollectionReference*>(
        findValue(key, sizeof(Attrib::CollectionReference), 0));
}

} // namespace km
