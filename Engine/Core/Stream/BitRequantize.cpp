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

Quat roundTripQuatDelta(const Quat& q, const Quat& reference, uint32_t n)
{
    // 1024 words, as wide as any budget the codec takes.
    static thread_local uint32_t words[1024];
    BitStreamUntraced stream;
    stream.attachForWriting(words, sizeof(words));
    stream.writer().writeQuatDelta(q, reference, n);
    stream.writer().flush();
    const uint32_t bits = stream.bitPosition();
    stream.attachForReading(words, bits);
    return stream.reader().readQuatDelta(reference, n);
}

Vec3 requantizePositionInFrame(const Vec3& p, const Vec3& reference, uint32_t n)
{
    static thread_local uint32_t words[1024];
    BitStreamUntraced stream;
    stream.attachForWriting(words, sizeof(words));
    stream.writer().writePositionInFrame(p, reference, n);
    stream.writer().flush();
    const uint32_t bits = stream.bitPosition();
    stream.attachForReading(words, bits);
    return stream.reader().readPositionInFrame(reference, n);
}

Vec3 requantizePosition(const Vec3& p, const Vec3& reference, uint32_t n)
{
    static thread_local uint32_t words[1024];
    BitStreamUntraced stream;
    stream.attachForWriting(words, sizeof(words));
    stream.writer().writeQuantisedPosition(p, reference, n);
    stream.writer().flush();
    const uint32_t bits = stream.bitPosition();
    stream.attachForReading(words, bits);
    return stream.reader().readQuantisedPosition(reference, n);
}

} // namespace km
