#include "Engine/Core/Attrib/Types.h"

#include "Engine/Core/Attrib/Memory.h"

#include <cstring>

namespace km::Attrib
{

void TypeRecord::constructValue(void* value) const
{
    if (constructs())
        handler->construct(value, 0);
}

void TypeRecord::destroyValue(void* value) const
{
    if (destroys())
        handler->destroy(value);
}

void TypeRecord::copyValue(void* destination, const void* source) const
{
    if (handler)
        handler->copy(destination, source);
    else if (destination != source)
        std::memcpy(destination, source, size());
}

bool AttributeArray::setCount(uint32_t n)
{
    if (n > capacity)
        return false;
    count = uint16_t(n);
    return true;
}

void AttributeArray::init(uint16_t size, uint16_t n, uint16_t cap, uint16_t typeIndex, bool aligned)
{
    capacity = cap;
    count = n;
    elementSize = size;
    typeWord = uint16_t((typeIndex & 0x7fff) | (aligned && size ? kArrayAlignedBit : 0));
    std::memset(elements(), 0, size_t(cap) * size);
}

void AttributeArray::writeElement(uint32_t i, const void* source, const TypeRecord& type)
{
    void* target = element(i);
    if (!target)
        return;
    if (source)
        type.copyValue(target, source);
    else
        type.destroyValue(target);
}

ArrayShape arrayShape(uint32_t elementSize, uint32_t n)
{
    uint32_t header = elementSize < 16 ? 8 : 16;
    uint64_t z = elementSize ? elementSize : 4;
    uint64_t rounded = (uint64_t(n) * z + header + 63) & ~uint64_t(63);
    uint64_t capacity = (rounded - header) / z;
    if (n > 0xffff || capacity > 0xffff)
        return {header, 0, 0}; // 16-bit counts would wrap
    return {header, uint32_t(capacity), uint32_t(header + capacity * z)};
}

AttributeArray* createArray(const TypeRecord& type, uint16_t typeIndex, uint32_t n)
{
    uint32_t s = type.size();
    if (s > 0xffff)
        return nullptr;
    ArrayShape shape = arrayShape(s, n);
    if (shape.bytes == 0)
        return nullptr;
    auto* array = static_cast<AttributeArray*>(allocate(shape.bytes, "Attrib::AttributeArray"));
    if (!array)
        return nullptr;
    array->init(uint16_t(s), uint16_t(n), uint16_t(shape.capacity), typeIndex, s >= 16);
    if (type.constructs())
        for (uint32_t i = 0; i < n; ++i)
            type.constructValue(array->element(i));
    return array;
}

void destroyArray(AttributeArray* array, const TypeRecord& type, bool owned)
{
    if (!array)
        return;
    if (type.destroys())
        for (uint32_t i = 0; i < array->count; ++i)
            type.destroyValue(array->element(i));
    if (owned)
        release(array, arrayShape(array->elementSize, 0).header +
                           size_t(array->capacity) * (array->elementSize ? array->elementSize : 4));
}

} // namespace km::Attrib
