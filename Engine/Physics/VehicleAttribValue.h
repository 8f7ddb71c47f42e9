// The vehicle value held in attribute data (type key 0xd9c0b602): a flag word, five words and
// three counted arrays of 32-bit values. Vehicle dynamics extends it; the attribute type library
// destroys and copies it through the operations here.
#pragma once

#include <cstdint>

namespace km
{

struct VehicleCountedArray
{
    uint32_t count = 0;
    uint32_t* values = nullptr;
};

class VehicleAttribValue
{
public:
    VehicleAttribValue() = default;
    // Frees the three arrays.
    ~VehicleAttribValue();
    VehicleAttribValue(const VehicleAttribValue& other) { *this = other; }
    // Copies the five words, deep-copies the arrays and sets the flag word to 1. On a failed
    // allocation the array is left empty.
    VehicleAttribValue& operator=(const VehicleAttribValue& other);

    // Replaces array i (0 to 2) with a copy of count values; false on a failed allocation.
    bool setArray(uint32_t i, const uint32_t* values, uint32_t count);

    uint32_t flags = 0;
    uint32_t words[5] = {};
    VehicleCountedArray arrays[3];
};

} // namespace km
