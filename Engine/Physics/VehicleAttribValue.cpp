#include "Engine/Physics/VehicleAttribValue.h"

#include "Engine/Core/Memory/EngineHeap.h"

#include <cstring>

namespace km
{

VehicleAttribValue::~VehicleAttribValue()
{
    for (VehicleCountedArray& a : arrays)
    {
        generalHeapFree(a.values);
        a.values = nullptr;
        a.count = 0;
    }
}

bool VehicleAttribValue::setArray(uint32_t i, const uint32_t* values, uint32_t count)
{
    if (i >= 3)
        return false;
    VehicleCountedArray& a = arrays[i];
    uint32_t* fresh = nullptr;
    if (count)
    {
        fresh = static_cast<uint32_t*>(engineAlloc(size_t(count) * sizeof(uint32_t)));
        if (!fresh)
            return false;
        std::memcpy(fresh, values, size_t(count) * sizeof(uint32_t));
    }
    generalHeapFree(a.values);
    a.values = fresh;
    a.count = count;
    return true;
}

VehicleAttribValue& VehicleAttribValue::operator=(const VehicleAttribValue& other)
{
    if (this == &other)
        return *this;
    std::memcpy(words, other.words, sizeof(words));
    for (uint32_t i = 0; i < 3; ++i)
        if (!setArray(i, other.arrays[i].values, other.arrays[i].count))
            setArray(i, nullptr, 0);
    flags = 1;
    return *this;
}

} // namespace km
