// Round trips through a scratch stream: one implementation of each codec, never a copy of its
// quantisation rule.
#include "Engine/Core/Stream/BitRequantize.h"

#include "Engine/Core/Stream/BitStream.h"

namespace km
{

float requantizeScaledFloat(float value, uint32_t n, float scale)
{
    alignas(8) uint32_t words[4] = {};
    BitStreamUntraced stream;
    stream.attachForWriting(words, sizeof(words));
    stream.writer().writeClampedUnitFloat(value, n, scale);
    stream.writer().flush();
    const uint32_t bits = stream.bitPosition();
    stream.attachForReading(words, bits);
    return stream.reader().readScaledFloat(n, scale);
}

} // namespace km
