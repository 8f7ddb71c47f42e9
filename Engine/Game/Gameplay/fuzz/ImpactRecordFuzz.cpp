// Impact records from the wire: a read magnitude is never negative nor above the maximum, and
// the table positions keep to 15 bits.
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Game/Gameplay/GameplayRecords.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    if (size > 4096)
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    bytes.resize((size + 3) / 4 * 4 + 8, 0);
    BitStream stream;
    stream.attachForReading(bytes.data(), uint32_t(size * 8));
    ImpactRecord record;
    record.read(stream.reader(), {1.0f, 2.0f, 3.0f, 0.0f});
    if (record.m_valid &&
        (!(record.m_magnitude >= 0.0f) || record.m_magnitude > kImpactMaxMagnitude ||
         record.m_indexA > 0x7fff || record.m_indexB > 0x7fff))
        __builtin_trap();
    return 0;
}
