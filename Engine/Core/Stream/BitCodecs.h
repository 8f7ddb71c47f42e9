// Process-wide parts of the bit-stream value codecs and their stream-free forms: the lossless
// debug switch, the unit-vector grid table, the pure quantisers that predict what a receiver
// decodes, the loopbacks that run a codec through a scratch stream, and 16-bit normal packing.
// The encoders and decoders themselves are members of BitStreamWriter and BitStreamReader.
//
// The grid table is filled once, by the first bit stream constructed, and only read afterwards;
// the lossless switch is set at start-up. Both ends must agree on both.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Stream/BitStream.h"

#include <cstdint>

namespace km
{

// While set, the position, unit-vector and quaternion codecs send raw 32-bit floats.
void setLosslessMode(bool lossless);
bool isLosslessMode();

struct UnitVectorGridEntry
{
    uint32_t rows;
    uint32_t columns;
    float polarStep;
    float azimuthStep;
};

// Fills the grid for 3 to 32 bits (once; later calls return at once).
void buildUnitVectorGrid();
// The grid for n bits; n is clamped to 3 .. 32.
const UnitVectorGridEntry& getUnitVectorGrid(uint32_t n);
// The n-bit grid code of a unit direction: 2^n - 1 up, 2^n - 2 down.
uint32_t unitVectorIndex(const Vec3& v, uint32_t n);
// The direction of a grid code.
Vec3 unitVectorFromIndex(uint32_t code, uint32_t n);

// What the unit-float codec of n bits decodes v to.
float quantiseUnitFloat(float v, uint32_t n);
float quantiseSignedUnitFloat(float v, uint32_t n);
float quantiseScaledFloat(float v, uint32_t n, float scale);
float quantiseSignedScaledFloat(float v, uint32_t n, float scale);
// Each of x, y, z truncated to steps of 2^-precision.
Vec3 quantiseToStep(const Vec3& v, uint32_t precision);
// Each of x, y, z with the fraction of its magnitude truncated to n bits.
Vec3 snapFraction(const Vec3& v, uint32_t n);

// Loopbacks: encode into a local block through the scratch stream, decode and return what the
// receiver will see. The scratch stream is left attached to that block; attach it again before
// other use. The position forms copy the target's widths, use its reference point unless one is
// given, and then write the value into the target too.
Vec3 loopbackPosition(BitStream& scratch, BitStreamWriter& target, const Vec3& p,
                      uint32_t precision);
Vec3 loopbackPosition(BitStream& scratch, BitStreamWriter& target, const Vec3& p,
                      const Vec3& reference, uint32_t precision);
Vec3 loopbackSparsePosition(BitStream& scratch, BitStreamWriter& target, const Vec3& p,
                            uint32_t precision);
Vec3 loopbackSparsePosition(BitStream& scratch, BitStreamWriter& target, const Vec3& p,
                            const Vec3& reference, uint32_t precision);
Vec3 loopbackPositionInFrame(BitStream& scratch, const Vec3& p, const Vec3& reference,
                             uint32_t precision);
Quat loopbackQuatDelta(BitStream& scratch, const Quat& q, const Quat& reference, uint32_t n);
Quat loopbackQuatAdaptive(BitStream& scratch, const Quat& q, uint32_t n);

// 16-bit unit normals: bits 15, 14, 13 the signs of x, y, z; the low 13 bits a triangular index
// of the magnitudes of x and y; z is rebuilt from unit length.
uint16_t packUnitNormal16(const Vec3& v);
Vec3 unpackUnitNormal16(uint16_t packed);

// Number of significant bits (0 for 0).
inline uint32_t bitWidth32(uint32_t v)
{
    return v == 0 ? 0 : 32 - uint32_t(__builtin_clz(v));
}
inline uint32_t bitWidth64(uint64_t v)
{
    return v == 0 ? 0 : 64 - uint32_t(__builtin_clzll(v));
}

} // namespace km
