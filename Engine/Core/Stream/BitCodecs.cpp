// The value codecs: every encoder of BitStreamWriter and its decoder in BitStreamReader, the
// unit-vector grid, the pure quantisers, loopbacks and 16-bit normals. The layouts are the wire
// format: both ends produce and consume exactly these bits in this order. Codecs never fail by
// themselves: a short buffer shows as the overflow flag and the zero bits read then decode as
// the all-zero pattern of the form; malformed input that no writer produces (a position width
// index beyond the table) sets the flag and decodes to the reference point.
#include "Engine/Core/Stream/BitCodecs.h"

#include "Engine/Core/Math/Quaternion.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace km
{

namespace
{

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

bool s_lossless = false;
bool s_gridBuilt = false;
UnitVectorGridEntry s_grid[32];

inline uint32_t floatBits(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

inline float bitsFloat(uint32_t bits)
{
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

inline uint32_t signOf(float v)
{
    return floatBits(v) >> 31;
}

inline float withSign(float v, uint32_t sign)
{
    return sign ? bitsFloat(floatBits(v) | 0x80000000u) : v;
}

inline float clampf(float v, float lo, float hi)
{
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}

// The unit-float clamp, in double precision; NaN counts as 0.
inline double clampUnit(double v)
{
    if (!(v >= 0.0))
        return 0.0;
    return v > 1.0 ? 1.0 : v;
}

inline int32_t signExtend(uint32_t v, uint32_t bits)
{
    if (bits == 0)
        return 0;
    if (bits >= 32)
        return int32_t(v);
    const uint32_t shift = 32 - bits;
    return int32_t(v << shift) >> shift;
}

inline uint32_t maxCode(uint32_t n)
{
    return uint32_t((uint64_t(1) << n) - 1);
}

inline uint32_t clampBits(uint32_t n)
{
    return n > 32 ? 32 : n;
}

// Truncation toward zero of v x 2^precision, cut to its low 32 bits.
inline uint32_t fixedPoint(double v, uint32_t precision)
{
    const double scaled = std::trunc(v * std::ldexp(1.0, int(precision)));
    // The position forms only pass values that fit; anything else stays defined.
    if (!(scaled > -9.2e18 && scaled < 9.2e18))
        return 0;
    return uint32_t(uint64_t(int64_t(scaled)));
}

// What the unit-float form of n bits decodes v to.
float unitFloatValue(double v, uint32_t n)
{
    if (n == 0)
        return 0.0f;
    const double d = clampUnit(v);
    if (n < 24)
    {
        const uint32_t top = maxCode(n);
        const uint32_t k = uint32_t(d * double(top) + 0.5);
        return float(k) / float(top);
    }
    const float f = float(d + 1.0);
    if (f == 1.0f)
        return 0.0f;
    const uint32_t m = floatBits(f) & 0x7FFFFFu;
    if (m == 0)
        return 1.0f;
    return bitsFloat(0x3F800000u | m) - 1.0f;
}

// The index of the first width that holds m (1-based), or 0 when none does.
uint32_t positionWidthIndex(const BitPositionWidths& widths, float m)
{
    for (uint32_t i = 0; i < widths.count; ++i)
        if (std::ldexp(1.0f, int(widths.table[i]) - 1) > m)
            return i + 1;
    return 0;
}

inline Vec3 makeVec3(float x, float y, float z)
{
    return Vec3{x, y, z, 0.0f};
}

inline Vec3 directionFromAngles(float polar, float azimuth)
{
    const float s = std::sin(polar);
    return makeVec3(std::cos(azimuth) * s, std::cos(polar), std::sin(azimuth) * s);
}

} // namespace

// ---- Process-wide ------------------------------------------------------------------------

void setLosslessMode(bool lossless)
{
    s_lossless = lossless;
}

bool isLosslessMode()
{
    return s_lossless;
}

void buildUnitVectorGrid()
{
    if (s_gridBuilt)
        return;
    for (uint32_t n = 3; n <= 32; ++n)
    {
        const float t = float(std::ldexp(1.0, int(n) - 1) - 0.75);
        const float f = float(double(float(std::sqrt(double(t)))) + 0.5);
        const uint64_t g = uint64_t(f);
        const uint64_t c = uint64_t(2.0f * f);
        const uint64_t limit = uint64_t(1) << n;
        uint64_t rows;
        uint64_t columns;
        if (g * c + 2 <= limit)
        {
            rows = g;
            columns = c;
        }
        else
        {
            rows = g - 1;
            columns = (g - 1) * (c + 1) + 2 <= limit ? c + 1 : c;
        }
        UnitVectorGridEntry& entry = s_grid[n - 1];
        entry.rows = uint32_t(rows);
        entry.columns = uint32_t(columns);
        entry.polarStep = kPi / float(rows + 1);
        entry.azimuthStep = kTwoPi / float(columns);
    }
    s_gridBuilt = true;
}

const UnitVectorGridEntry& getUnitVectorGrid(uint32_t n)
{
    buildUnitVectorGrid();
    uint32_t index = n == 0 ? 0 : n - 1;
    if (index < 2)
        index = 2;
    if (index > 31)
        index = 31;
    return s_grid[index];
}

uint32_t unitVectorIndex(const Vec3& v, uint32_t n)
{
    n = clampBits(n);
    const UnitVectorGridEntry& grid = getUnitVectorGrid(n);
    float y = v.y;
    if (!(y >= -1.0f))
        y = -1.0f;
    if (y > 1.0f)
        y = 1.0f;
    const uint32_t band = uint32_t(std::acos(y) / grid.polarStep + 0.5f);
    const uint32_t up = maxCode(n);
    if (band == 0)
        return up;
    if (band > grid.rows)
        return up - 1;
    float h = std::atan2(v.z, v.x) + kPi;
    if (!(h >= 0.0f))
        h = 0.0f;
    if (h > kTwoPi)
        h = kTwoPi;
    uint32_t column = uint32_t(h / grid.azimuthStep + 0.5f);
    if (column >= grid.columns)
        column = 0;
    return column + grid.columns * (band - 1);
}

Vec3 unitVectorFromIndex(uint32_t code, uint32_t n)
{
    n = clampBits(n);
    const UnitVectorGridEntry& grid = getUnitVectorGrid(n);
    const uint32_t up = maxCode(n);
    if (code == up)
        return makeVec3(0.0f, 1.0f, 0.0f);
    if (code == up - 1)
        return makeVec3(0.0f, -1.0f, 0.0f);
    const float polar = float(code / grid.columns + 1) * grid.polarStep;
    const float azimuth = float(code % grid.columns) * grid.azimuthStep - kPi;
    return directionFromAngles(polar, azimuth);
}

// ---- Pure quantisers ----------------------------------------------------------------------

float quantiseUnitFloat(float v, uint32_t n)
{
    return unitFloatValue(v, n);
}

float quantiseSignedUnitFloat(float v, uint32_t n)
{
    const float s = v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
    return s * quantiseUnitFloat(std::fabs(v), n == 0 ? 0 : n - 1);
}

float quantiseScaledFloat(float v, uint32_t n, float scale)
{
    return quantiseUnitFloat(v / scale, n) * scale;
}

float quantiseSignedScaledFloat(float v, uint32_t n, float scale)
{
    return quantiseSignedUnitFloat(v / scale, n) * scale;
}

Vec3 quantiseToStep(const Vec3& v, uint32_t precision)
{
    const float up = std::ldexp(1.0f, int(precision));
    const float down = std::ldexp(1.0f, -int(precision));
    return makeVec3(std::trunc(v.x * up) * down, std::trunc(v.y * up) * down,
                    std::trunc(v.z * up) * down);
}

Vec3 snapFraction(const Vec3& v, uint32_t n)
{
    const float up = std::ldexp(1.0f, int(n));
    const float down = std::ldexp(1.0f, -int(n));
    auto snap = [&](float c)
    {
        const float a = std::fabs(c);
        const float whole = std::floor(a);
        const float fraction = std::trunc((a - whole) * up) * down;
        return std::copysign(whole + fraction, c);
    };
    return makeVec3(snap(v.x), snap(v.y), snap(v.z));
}

// ---- Scalar codecs ------------------------------------------------------------------------

bool BitStreamWriter::writeBoolTraced(bool value)
{
    endValueTrace();
    m_buffer.writeBits(value ? 1 : 0, 1);
    beginValueTrace(value ? 1 : 0);
    return value;
}

bool BitStreamReader::readBoolTraced()
{
    endValueTrace();
    const bool value = m_buffer.readBits(1) != 0;
    beginValueTrace(value ? 1 : 0);
    return value;
}

bool BitStreamWriter::writeScopeFlag(bool value)
{
    endValueTrace();
    endScopeTrace();
    m_buffer.writeBits(value ? 1 : 0, 1);
    beginScopeTrace(value ? 1 : 0);
    return value;
}

bool BitStreamReader::readScopeFlag()
{
    endValueTrace();
    endScopeTrace();
    const bool value = m_buffer.readBits(1) != 0;
    beginScopeTrace(value ? 1 : 0);
    return value;
}

void BitStreamWriter::beginScope()
{
    endValueTrace();
    endScopeTrace();
    beginScopeTrace(1);
}

void BitStreamReader::beginScope()
{
    endValueTrace();
    endScopeTrace();
    beginScopeTrace(1);
}

void BitStreamWriter::endScope()
{
    endScopeTrace();
}

void BitStreamReader::endScope()
{
    endScopeTrace();
}

int32_t BitStreamReader::readSignedBits(uint32_t n)
{
    n = clampBits(n);
    return signExtend(m_buffer.readBits(n), n);
}

void BitStreamWriter::writeRangedInt(int32_t value, int32_t min, int32_t max)
{
    const uint32_t width = bitWidth32(uint32_t(max) - uint32_t(min));
    m_buffer.writeBits(uint32_t(value) - uint32_t(min), width);
}

int32_t BitStreamReader::readRangedInt(int32_t min, int32_t max)
{
    const uint32_t width = bitWidth32(uint32_t(max) - uint32_t(min));
    return int32_t(uint32_t(min) + m_buffer.readBits(width));
}

void BitStreamWriter::writeRangedUInt(uint32_t value, uint32_t min, uint32_t max)
{
    m_buffer.writeBits(value - min, bitWidth32(max - min));
}

uint32_t BitStreamReader::readRangedUInt(uint32_t min, uint32_t max)
{
    return min + m_buffer.readBits(bitWidth32(max - min));
}

void BitStreamWriter::writeBits64(uint64_t value, uint32_t n)
{
    if (n > 64)
        n = 64;
    m_buffer.writeBits(uint32_t(value), n < 32 ? n : 32);
    if (n > 32)
        m_buffer.writeBits(uint32_t(value >> 32), n - 32);
}

uint64_t BitStreamReader::readBits64(uint32_t n)
{
    if (n > 64)
        n = 64;
    uint64_t value = m_buffer.readBits(n < 32 ? n : 32);
    if (n > 32)
        value |= uint64_t(m_buffer.readBits(n - 32)) << 32;
    return value;
}

void BitStreamWriter::writeRangedUInt64(uint64_t value, uint64_t min, uint64_t max)
{
    writeBits64(value - min, bitWidth64(max - min));
}

uint64_t BitStreamReader::readRangedUInt64(uint64_t min, uint64_t max)
{
    return min + readBits64(bitWidth64(max - min));
}

void BitStreamWriter::writeString(const char* text, uint32_t length)
{
    if (!text)
        length = 0;
    if (length > 1023)
        length = 1023;
    m_buffer.writeBits(length, 10);
    m_buffer.writeBytes(text, length);
}

void BitStreamReader::readString(TextBuffer& out)
{
    char staged[1024];
    const uint32_t length = m_buffer.readBits(10);
    m_buffer.readBytes(staged, length);
    out.clear();
    out.appendRange(staged, staged + length);
}

void BitStreamWriter::writeWideString(const char16_t* text, uint32_t count)
{
    if (!text)
        count = 0;
    if (count > 1023)
        count = 1023;
    m_buffer.writeBits(count, 10);
    for (uint32_t i = 0; i < count; ++i)
    {
        m_buffer.writeBits(uint32_t(text[i]) >> 8, 8);
        m_buffer.writeBits(uint32_t(text[i]) & 0xFFu, 8);
    }
}

void BitStreamReader::readWideString(WTextBuffer& out)
{
    char16_t staged[1024];
    const uint32_t count = m_buffer.readBits(10);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t high = m_buffer.readBits(8);
        staged[i] = char16_t((high << 8) | m_buffer.readBits(8));
    }
    out.clear();
    out.appendRange(staged, staged + count);
}

void BitStreamWriter::writeFloat(float value)
{
    m_buffer.writeBits(floatBits(value), 32);
}

float BitStreamReader::readFloat()
{
    return bitsFloat(m_buffer.readBits(32));
}

void BitStreamWriter::writeFloat31(float value)
{
    m_buffer.writeBits(floatBits(value) & 0x7FFFFFFFu, 31);
}

float BitStreamReader::readFloat31()
{
    return bitsFloat(m_buffer.readBits(31));
}

void BitStreamWriter::writeUnitFloatBits(float value, uint32_t n)
{
    if (n == 0)
        return;
    const double d = clampUnit(value);
    if (n < 24)
    {
        m_buffer.writeBits(uint32_t(d * double(maxCode(n)) + 0.5), n);
        return;
    }
    const float f = float(d + 1.0);
    if (f == 1.0f)
    {
        m_buffer.writeBits(1, 1);
        return;
    }
    m_buffer.writeBits(0, 1);
    m_buffer.writeBits(floatBits(f) & 0x7FFFFFu, 23);
}

float BitStreamReader::readUnitFloatBits(uint32_t n)
{
    if (n == 0)
        return 0.0f;
    if (n < 24)
        return float(m_buffer.readBits(n)) / float(maxCode(n));
    if (m_buffer.readBits(1))
        return 0.0f;
    const uint32_t m = m_buffer.readBits(23);
    if (m == 0)
        return 1.0f;
    return bitsFloat(0x3F800000u | m) - 1.0f;
}

void BitStreamWriter::writeSignedUnitFloat(float value, uint32_t n)
{
    const float v = clampf(value, -1.0f, 1.0f);
    m_buffer.writeBits(signOf(v), 1);
    writeUnitFloatBits(std::fabs(v), n == 0 ? 0 : n - 1);
}

float BitStreamReader::readSignedUnitFloat(uint32_t n)
{
    const uint32_t sign = m_buffer.readBits(1);
    return withSign(readUnitFloatBits(n == 0 ? 0 : n - 1), sign);
}

void BitStreamWriter::writeClampedUnitFloat(float value, uint32_t n, float scale)
{
    float v = value < 0.0f ? 0.0f : value;
    if (v > scale)
        v = scale;
    writeUnitFloatBits(v / scale, n);
}

float BitStreamReader::readScaledFloat(uint32_t n, float scale)
{
    return readUnitFloatBits(n) * scale;
}

void BitStreamWriter::writeSignedScaledFloat(float value, uint32_t n, float scale)
{
    const float e = clampf(clampf(value, -scale, scale) / scale, -1.0f, 1.0f);
    m_buffer.writeBits(signOf(e), 1);
    writeUnitFloatBits(std::fabs(e), n == 0 ? 0 : n - 1);
}

float BitStreamReader::readSignedScaledFloat(uint32_t n, float scale)
{
    return readSignedUnitFloat(n) * scale;
}

void BitStreamWriter::writeTime()
{
    BitStreamTimeProvider* provider = getTimeProvider();
    writeFloat(provider ? float(provider->currentTime()) : 0.0f);
}

float BitStreamReader::readTimeAge()
{
    const float stamp = readFloat();
    BitStreamTimeProvider* provider = getTimeProvider();
    const float now = provider ? float(provider->currentTime()) : 0.0f;
    return now - stamp;
}

void BitStreamWriter::copyBitsFrom(BitStreamReader& source, uint32_t n)
{
    m_buffer.copyBits(source.buffer(), n);
}

// ---- Vector codecs ------------------------------------------------------------------------

void BitStreamWriter::writeVec3Raw(const Vec3& v)
{
    writeFloat(v.x);
    writeFloat(v.y);
    writeFloat(v.z);
}

Vec3 BitStreamReader::readVec3Raw()
{
    const float x = readFloat();
    const float y = readFloat();
    const float z = readFloat();
    return makeVec3(x, y, z);
}

void BitStreamWriter::writeVec4Raw(const Vec4& v)
{
    writeFloat(v.x);
    writeFloat(v.y);
    writeFloat(v.z);
    writeFloat(v.w);
}

Vec4 BitStreamReader::readVec4Raw()
{
    Vec4 v;
    v.x = readFloat();
    v.y = readFloat();
    v.z = readFloat();
    v.w = readFloat();
    return v;
}

void BitStreamWriter::writeSparseVec3Raw(const Vec3& v)
{
    for (const float c : {v.x, v.y, v.z})
    {
        m_buffer.writeBits(c != 0.0f ? 1 : 0, 1);
        if (c != 0.0f)
            writeFloat(c);
    }
}

Vec3 BitStreamReader::readSparseVec3Raw()
{
    float c[3];
    for (float& component : c)
        component = m_buffer.readBits(1) ? readFloat() : 0.0f;
    return makeVec3(c[0], c[1], c[2]);
}

void BitStreamWriter::writeSignedScaledVec3(const Vec3& v, uint32_t n, float scale)
{
    writeSignedScaledFloat(v.x, n, scale);
    writeSignedScaledFloat(v.y, n, scale);
    writeSignedScaledFloat(v.z, n, scale);
}

Vec3 BitStreamReader::readSignedScaledVec3(uint32_t n, float scale)
{
    const float x = readSignedScaledFloat(n, scale);
    const float y = readSignedScaledFloat(n, scale);
    const float z = readSignedScaledFloat(n, scale);
    return makeVec3(x, y, z);
}

void BitStreamWriter::writeScaledUnitVec3(const Vec3& v, uint32_t n, float scale)
{
    writeClampedUnitFloat(v.x, n, scale);
    writeClampedUnitFloat(v.y, n, scale);
    writeClampedUnitFloat(v.z, n, scale);
}

Vec3 BitStreamReader::readScaledUnitVec3(uint32_t n, float scale)
{
    const float x = readScaledFloat(n, scale);
    const float y = readScaledFloat(n, scale);
    const float z = readScaledFloat(n, scale);
    return makeVec3(x, y, z);
}

void BitStreamWriter::writeVec3InRange(const Vec3& v, uint32_t n, float lo, float hi)
{
    const float range = hi - lo;
    for (const float c : {v.x, v.y, v.z})
        writeUnitFloatBits(clampf(c - lo, 0.0f, range) / range, n);
}

Vec3 BitStreamReader::readVec3InRange(uint32_t n, float lo, float hi)
{
    const float range = hi - lo;
    const float x = lo + readUnitFloatBits(n) * range;
    const float y = lo + readUnitFloatBits(n) * range;
    const float z = lo + readUnitFloatBits(n) * range;
    return makeVec3(x, y, z);
}

void BitStreamWriter::writeSparseScaledVec3(const Vec3& v, uint32_t n, float scale)
{
    for (const float c : {v.x, v.y, v.z})
    {
        if (n < 25)
        {
            m_buffer.writeBits(c != 0.0f ? 1 : 0, 1);
            if (c == 0.0f)
                continue;
        }
        writeSignedScaledFloat(c, n, scale);
    }
}

Vec3 BitStreamReader::readSparseScaledVec3(uint32_t n, float scale)
{
    float c[3];
    for (float& component : c)
    {
        if (n < 25 && !m_buffer.readBits(1))
            component = 0.0f;
        else
            component = readSignedScaledFloat(n, scale);
    }
    return makeVec3(c[0], c[1], c[2]);
}

void BitStreamWriter::writeDirection(const Vec3& v, uint32_t n)
{
    const float y = clampf(v.y, -1.0f, 1.0f);
    const float polar = std::acos(y);
    const float azimuth = std::atan2(v.z, v.x);
    writeUnitFloatBits(clampf(polar / kPi, 0.0f, 1.0f), n);
    const float a = clampf(azimuth / kPi, -1.0f, 1.0f);
    m_buffer.writeBits(signOf(a), 1);
    writeUnitFloatBits(std::fabs(a), n == 0 ? 0 : n - 1);
}

Vec3 BitStreamReader::readDirection(uint32_t n)
{
    const float u = readUnitFloatBits(n);
    const float a = readSignedUnitFloat(n);
    return directionFromAngles(u * kPi, a * kPi);
}

void BitStreamWriter::writeUnitVector(const Vec3& v, uint32_t n)
{
    if (isLosslessMode())
    {
        writeVec3Raw(v);
        return;
    }
    n = clampBits(n);
    m_buffer.writeBits(unitVectorIndex(v, n), n);
}

Vec3 BitStreamReader::readUnitVector(uint32_t n)
{
    if (isLosslessMode())
        return readVec3Raw();
    n = clampBits(n);
    return unitVectorFromIndex(m_buffer.readBits(n), n);
}

// ---- Position codecs ----------------------------------------------------------------------

void BitStreamWriter::writeQuantisedPosition(const Vec3& p, const Vec3& reference,
                                             uint32_t precision)
{
    if (isLosslessMode())
    {
        writeVec3Raw(p);
        return;
    }
    const BitPositionWidths widths = getPositionWidths();
    const float d[3] = {p.x - reference.x, p.y - reference.y, p.z - reference.z};
    const float m = std::fmax(std::fmax(std::fabs(d[0]), std::fabs(d[1])), std::fabs(d[2]));
    const uint32_t index = std::isnan(d[0]) || std::isnan(d[1]) || std::isnan(d[2])
                               ? 0
                               : positionWidthIndex(widths, m);
    m_buffer.writeBits(index, bitWidth32(widths.count));
    if (index == 0)
    {
        writeVec3Raw(p);
        return;
    }
    const uint32_t bits = clampBits(precision + widths.table[index - 1]);
    for (const float c : d)
        m_buffer.writeBits(fixedPoint(c, precision), bits);
}

Vec3 BitStreamReader::readQuantisedPosition(const Vec3& reference, uint32_t precision)
{
    if (isLosslessMode())
        return readVec3Raw();
    const BitPositionWidths widths = getPositionWidths();
    const uint32_t index = m_buffer.readBits(bitWidth32(widths.count));
    if (index == 0)
        return readVec3Raw();
    if (index > widths.count)
    {
        // No writer sends an index beyond the table: the input is malformed.
        m_buffer.setOverflow();
        return makeVec3(reference.x, reference.y, reference.z);
    }
    const uint32_t bits = clampBits(precision + widths.table[index - 1]);
    const float step = std::ldexp(1.0f, -int(precision));
    float c[3];
    for (float& component : c)
        component = float(signExtend(m_buffer.readBits(bits), bits)) * step;
    return makeVec3(reference.x + c[0], reference.y + c[1], reference.z + c[2]);
}

void BitStreamWriter::writePositionInFrame(const Vec3& p, const Vec3& reference, uint32_t precision)
{
    if (isLosslessMode())
    {
        writeSparseVec3Raw(p);
        return;
    }
    const BitPositionWidths widths = getPositionWidths();
    const uint32_t indexBits = bitWidth32(widths.count);
    const float d[3] = {p.x - reference.x, p.y - reference.y, p.z - reference.z};
    const float m = std::fmax(std::fmax(std::fabs(d[0]), std::fabs(d[1])), std::fabs(d[2]));
    const uint32_t index = std::isnan(d[0]) || std::isnan(d[1]) || std::isnan(d[2])
                               ? 0
                               : positionWidthIndex(widths, m);
    if (index == 0)
    {
        m_buffer.writeBits(1, 1);
        m_buffer.writeBits(0, indexBits);
        writeVec3Raw(p);
        return;
    }
    const uint32_t bits = clampBits(precision + widths.table[index - 1]);
    bool indexWritten = false;
    for (const float c : d)
    {
        const uint32_t k = fixedPoint(double(c), precision);
        m_buffer.writeBits(k != 0 ? 1 : 0, 1);
        if (k == 0)
            continue;
        if (!indexWritten)
        {
            m_buffer.writeBits(index, indexBits);
            indexWritten = true;
        }
        m_buffer.writeBits(k, bits);
    }
}

Vec3 BitStreamReader::readPositionInFrame(const Vec3& reference, uint32_t precision)
{
    if (isLosslessMode())
        return readSparseVec3Raw();
    const BitPositionWidths widths = getPositionWidths();
    const uint32_t indexBits = bitWidth32(widths.count);
    const float step = std::ldexp(1.0f, -int(precision));
    uint32_t index = 0;
    uint32_t bits = 0;
    float c[3] = {0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < 3; ++i)
    {
        if (!m_buffer.readBits(1))
            continue;
        if (index == 0)
        {
            index = m_buffer.readBits(indexBits);
            if (index == 0 && i == 0)
                return readVec3Raw();
            if (index == 0 || index > widths.count)
            {
                // The writer sends index 0 only on x, and never one beyond the table.
                m_buffer.setOverflow();
                return makeVec3(reference.x, reference.y, reference.z);
            }
            bits = clampBits(precision + widths.table[index - 1]);
        }
        c[i] = float(signExtend(m_buffer.readBits(bits), bits)) * step;
    }
    return makeVec3(reference.x + c[0], reference.y + c[1], reference.z + c[2]);
}

void BitStreamWriter::writePosition(const Vec3& p, uint32_t precision)
{
    writeQuantisedPosition(p, getReferencePoint(), precision);
}

Vec3 BitStreamReader::readPosition(uint32_t precision)
{
    return readQuantisedPosition(getReferencePoint(), precision);
}

void BitStreamWriter::writeSparsePosition(const Vec3& p, uint32_t precision)
{
    writePositionInFrame(p, getReferencePoint(), precision);
}

Vec3 BitStreamReader::readSparsePosition(uint32_t precision)
{
    return readPositionInFrame(getReferencePoint(), precision);
}

// ---- Rotation codecs ----------------------------------------------------------------------

Quat BitStreamReader::finishQuat(uint32_t sign, float x, float y, float z)
{
    double sum = double(x) * x + double(y) * y + double(z) * z;
    if (sum > 1.0)
        sum = 1.0;
    const float w = float(std::sqrt(1.0 - sum));
    return Quat{x, y, z, withSign(w, sign)};
}

void BitStreamWriter::writeQuatCompressed(const Quat& q, uint32_t n)
{
    float x = q.x;
    float y = q.y;
    float z = q.z;
    if (std::fabs(x) > 1.0f || std::fabs(y) > 1.0f || std::fabs(z) > 1.0f)
    {
        const float length = std::sqrt(x * x + y * y + z * z + q.w * q.w);
        x /= length;
        y /= length;
        z /= length;
    }
    m_buffer.writeBits(signOf(q.w), 1);
    writeSignedUnitFloat(x, n);
    writeSignedUnitFloat(y, n);
    writeSignedUnitFloat(z, n);
}

Quat BitStreamReader::readQuatCompressed(uint32_t n)
{
    const uint32_t sign = m_buffer.readBits(1);
    const float x = readSignedUnitFloat(n);
    const float y = readSignedUnitFloat(n);
    const float z = readSignedUnitFloat(n);
    return finishQuat(sign, x, y, z);
}

void BitStreamWriter::writeQuat(const Quat& q, uint32_t n)
{
    if (isLosslessMode())
    {
        writeVec4Raw(Vec4{q.x, q.y, q.z, q.w});
        return;
    }
    writeQuatCompressed(q, n);
}

Quat BitStreamReader::readQuat(uint32_t n)
{
    if (isLosslessMode())
    {
        const Vec4 v = readVec4Raw();
        return Quat{v.x, v.y, v.z, v.w};
    }
    return readQuatCompressed(n);
}

void BitStreamWriter::writeQuatShort(const Quat& q, uint32_t n)
{
    n = clampBits(n);
    m_buffer.writeBits(signOf(q.w), 1);
    const double top = n == 0 ? 0.0 : double(maxCode(n - 1));
    for (const float component : {q.x, q.y, q.z})
    {
        const double c = clampf(component, -1.0f, 1.0f);
        const double scaled = c * top + (c < 0.0 ? -0.5 : 0.5);
        const int32_t k = std::isnan(scaled) ? 0 : int32_t(std::trunc(scaled));
        m_buffer.writeBits(k != 0 ? 1 : 0, 1);
        if (k != 0)
            m_buffer.writeBits(uint32_t(k), n);
    }
}

void BitStreamReader::readShortComponents(uint32_t n, float scale, float* out)
{
    n = clampBits(n);
    for (uint32_t i = 0; i < 3; ++i)
        out[i] = m_buffer.readBits(1) ? float(signExtend(m_buffer.readBits(n), n)) * scale : 0.0f;
}

void BitStreamWriter::writeQuatAdaptive(const Quat& q, uint32_t n)
{
    if (isLosslessMode())
        writeVec4Raw(Vec4{q.x, q.y, q.z, q.w});
    else if (n < 25)
        writeQuatShort(q, n);
    else
        writeQuatCompressed(q, n);
}

Quat BitStreamReader::readQuatAdaptive(uint32_t n)
{
    if (isLosslessMode())
        return readQuat(n);
    if (n >= 25)
        return readQuatCompressed(n);
    const uint32_t sign = m_buffer.readBits(1);
    float c[3];
    const uint32_t top = n == 0 ? 0 : maxCode(n - 1);
    readShortComponents(n, top == 0 ? 0.0f : 1.0f / float(top), c);
    return finishQuat(sign, c[0], c[1], c[2]);
}

void BitStreamWriter::writeQuatDelta(const Quat& q, const Quat& reference, uint32_t n)
{
    if (isLosslessMode())
    {
        writeVec4Raw(Vec4{q.x, q.y, q.z, q.w});
        return;
    }
    const Quat e{(q.x - reference.x) / 2.0f, (q.y - reference.y) / 2.0f, (q.z - reference.z) / 2.0f,
                 q.w};
    if (n < 25)
    {
        writeQuatShort(e, n);
        return;
    }
    m_buffer.writeBits(signOf(q.w), 1);
    writeSignedUnitFloat(e.x, n);
    writeSignedUnitFloat(e.y, n);
    writeSignedUnitFloat(e.z, n);
}

Quat BitStreamReader::readQuatDelta(const Quat& reference, uint32_t n)
{
    if (isLosslessMode())
        return readQuat(n);
    const uint32_t sign = m_buffer.readBits(1);
    float e[3];
    if (n < 25)
    {
        const uint32_t top = n == 0 ? 0 : maxCode(n - 1);
        readShortComponents(n, top == 0 ? 0.0f : 2.0f / float(top), e);
    }
    else
    {
        for (float& component : e)
            component = readSignedUnitFloat(n) * 2.0f;
    }
    return finishQuat(sign, e[0] + reference.x, e[1] + reference.y, e[2] + reference.z);
}

void BitStreamWriter::writeTransform(const LinearTransform& m, uint32_t n)
{
    writeVec3Raw(m.trans);
    writeQuatCompressed(Quat::fromMatrix(m), n);
}

LinearTransform BitStreamReader::readTransform(uint32_t n)
{
    const Vec3 trans = readVec3Raw();
    LinearTransform m = quatToRows(readQuatCompressed(n));
    m.trans = trans;
    return m;
}

void BitStreamWriter::writeScaledTransform(const LinearTransform& m, uint32_t translationBits,
                                           float scale, uint32_t n)
{
    writeSignedScaledVec3(m.trans, translationBits, scale);
    writeQuatCompressed(Quat::fromMatrix(m), n);
}

LinearTransform BitStreamReader::readScaledTransform(uint32_t translationBits, float scale,
                                                     uint32_t n)
{
    const Vec3 trans = readSignedScaledVec3(translationBits, scale);
    LinearTransform m = quatToRows(readQuatCompressed(n));
    m.trans = trans;
    return m;
}

// ---- Loopbacks ------------------------------------------------------------------------------

namespace
{

enum class PositionForm
{
    Full,
    Sparse,
};

Vec3 loopbackPositionForm(BitStream& scratch, const Vec3& p, const Vec3& reference,
                          uint32_t precision, PositionForm form)
{
    uint32_t block[256] = {};
    scratch.attachForWriting(block, sizeof(block));
    if (form == PositionForm::Full)
        scratch.writer().writeQuantisedPosition(p, reference, precision);
    else
        scratch.writer().writePositionInFrame(p, reference, precision);
    scratch.writeBuffer().flush();
    scratch.attachForReading(block, scratch.writeBuffer().position());
    const Vec3 result = form == PositionForm::Full
                            ? scratch.reader().readQuantisedPosition(reference, precision)
                            : scratch.reader().readPositionInFrame(reference, precision);
    // The block dies with this frame: leave nothing pointing at it.
    scratch.readBuffer().reset();
    scratch.writeBuffer().reset();
    return result;
}

Vec3 loopbackIntoTarget(BitStream& scratch, BitStreamWriter& target, const Vec3& p,
                        const Vec3& reference, uint32_t precision, PositionForm form)
{
    const BitPositionWidths widths = target.getPositionWidths();
    scratch.setPositionWidths(widths.table, widths.count);
    const Vec3 result = loopbackPositionForm(scratch, p, reference, precision, form);
    if (form == PositionForm::Full)
        target.writeQuantisedPosition(p, reference, precision);
    else
        target.writePositionInFrame(p, reference, precision);
    return result;
}

} // namespace

Vec3 loopbackPosition(BitStream& scratch, BitStreamWriter& target, const Vec3& p,
                      uint32_t precision)
{
    return loopbackIntoTarget(scratch, target, p, target.getReferencePoint(), precision,
                              PositionForm::Full);
}

Vec3 loopbackPosition(BitStream& scratch, BitStreamWriter& target, const Vec3& p,
                      const Vec3& reference, uint32_t precision)
{
    return loopbackIntoTarget(scratch, target, p, reference, precision, PositionForm::Full);
}

Vec3 loopbackSparsePosition(BitStream& scratch, BitStreamWriter& target, const Vec3& p,
                            uint32_t precision)
{
    return loopbackIntoTarget(scratch, target, p, target.getReferencePoint(), precision,
                              PositionForm::Sparse);
}

Vec3 loopbackSparsePosition(BitStream& scratch, BitStreamWriter& target, const Vec3& p,
                            const Vec3& reference, uint32_t precision)
{
    return loopbackIntoTarget(scratch, target, p, reference, precision, PositionForm::Sparse);
}

Vec3 loopbackPositionInFrame(BitStream& scratch, const Vec3& p, const Vec3& reference,
                             uint32_t precision)
{
    return loopbackPositionForm(scratch, p, reference, precision, PositionForm::Sparse);
}

Quat loopbackQuatDelta(BitStream& scratch, const Quat& q, const Quat& reference, uint32_t n)
{
    uint32_t block[256] = {};
    scratch.attachForWriting(block, sizeof(block));
    scratch.writer().writeQuatDelta(q, reference, n);
    scratch.writeBuffer().flush();
    scratch.attachForReading(block, scratch.writeBuffer().position());
    const Quat result = scratch.reader().readQuatDelta(reference, n);
    scratch.readBuffer().reset();
    scratch.writeBuffer().reset();
    return result;
}

Quat loopbackQuatAdaptive(BitStream& scratch, const Quat& q, uint32_t n)
{
    uint32_t block[256] = {};
    scratch.attachForWriting(block, sizeof(block));
    scratch.writer().writeQuatAdaptive(q, n);
    scratch.writeBuffer().flush();
    scratch.attachForReading(block, scratch.writeBuffer().position());
    const Quat result = scratch.reader().readQuatAdaptive(n);
    scratch.readBuffer().reset();
    scratch.writeBuffer().reset();
    return result;
}

// ---- 16-bit normals -------------------------------------------------------------------------

namespace
{

const float s_normalScale = 126.0f * std::sqrt(0.5f);

} // namespace

uint16_t packUnitNormal16(const Vec3& v)
{
    const uint32_t signs = (signOf(v.x) << 15) | (signOf(v.y) << 14) | (signOf(v.z) << 13);
    // Unit normals keep |x|, |y| <= 1; anything else is clamped so the index stays defined.
    const float ax = clampf(std::fabs(v.x), 0.0f, 1.0f);
    const float ay = clampf(std::fabs(v.y), 0.0f, 1.0f);
    const int32_t row = int32_t(std::floor(s_normalScale * (std::isnan(ay) ? 0.0f : ay)));
    const int32_t column = int32_t(std::floor(s_normalScale * (std::isnan(ax) ? 0.0f : ax)));
    const uint32_t index = uint32_t(column + (255 - row) * row / 2);
    return uint16_t(signs | (index & 0x1FFFu));
}

Vec3 unpackUnitNormal16(uint16_t packed)
{
    const int32_t index = packed & 0x1FFF;
    const int32_t row =
        int32_t(std::floor((255.0f - std::sqrt(std::fabs(65025.0f - 8.0f * float(index)))) / 2.0f));
    const int32_t column = index - (255 - row) * row / 2;
    const float x = float(column) / s_normalScale;
    const float y = float(row) / s_normalScale;
    const float z = std::sqrt(std::fabs(1.0f - x * x - y * y));
    return makeVec3(withSign(x, (packed >> 15) & 1), withSign(y, (packed >> 14) & 1),
                    withSign(z, (packed >> 13) & 1));
}

} // namespace km
