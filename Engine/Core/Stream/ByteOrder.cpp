// Byte-order conversion.
#include "Engine/Core/Stream/ByteOrder.h"

namespace km
{

void mirrorRows(void* data, size_t elementSize, size_t count)
{
    uint8_t* element = static_cast<uint8_t*>(data);
    for (size_t e = 0; e < count; ++e, element += elementSize)
    {
        for (size_t i = 0; i < elementSize / 2; ++i)
        {
            const uint8_t t = element[i];
            element[i] = element[elementSize - 1 - i];
            element[elementSize - 1 - i] = t;
        }
    }
}

void mirrorRowsCopy(void* dst, const void* src, size_t elementSize, size_t count)
{
    uint8_t* out = static_cast<uint8_t*>(dst);
    const uint8_t* in = static_cast<const uint8_t*>(src);
    for (size_t e = 0; e < count; ++e, out += elementSize, in += elementSize)
        for (size_t i = 0; i < elementSize; ++i)
            out[i] = in[elementSize - 1 - i];
}

} // namespace km
