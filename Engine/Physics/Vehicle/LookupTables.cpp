#include "Engine/Physics/Vehicle/LookupTables.h"

#include <cmath>

namespace km
{

// ---- Uniform table
// -------------------------------------------------------------------------------

void UniformTable::set(uint32_t newCount, float newFirst, float newLast)
{
    count = newCount;
    first = newFirst;
    last = newLast;
    setScale();
}

int32_t UniformTable::setScale()
{
    step = (float(count) - 1.0f) / (last - first);
    return int32_t(count) - 1;
}

float UniformTable::evaluate(float x) const
{
    if (count == 0 || values == nullptr)
        return 0.0f;
    const float f = (x - first) * step;
    if (!(f >= 0.0f))
        return values[0];
    if (f >= float(count - 1))
        return values[count - 1];
    const int32_t i = int32_t(f);
    const float t = f - float(i);
    return (1.0f - t) * values[i] + t * values[i + 1];
}

float UniformTable::inverse(float y) const
{
    if (count == 0 || values == nullptr)
        return first;
    if (std::fabs(y - values[0]) < kTableEpsilon)
        return first;
    bool above = y > values[0];
    for (uint32_t i = 1; i < count; ++i)
    {
        if (std::fabs(y - values[i]) < kTableEpsilon)
            return first + float(i) / step;
        const bool nowAbove = y > values[i];
        if (nowAbove != above)
        {
            const float fraction = (y - values[i - 1]) / (values[i] - values[i - 1]);
            return first + (float(i - 1) + fraction) / step;
        }
        above = nowAbove;
    }
    return first + float(count - 1) / step;
}

TableSample UniformTable::floorSample(float x) const
{
    if (count == 0 || values == nullptr)
        return {0, 0.0f};
    if (x < values[0])
        return {0, values[0]};
    for (uint32_t i = 1; i < count; ++i)
    {
        if (x < values[i])
            return {int32_t(i - 1), values[i - 1]};
    }
    return {int32_t(count - 1), values[count - 1]};
}

TableSample UniformTable::ceilSample(float x) const
{
    if (count == 0 || values == nullptr)
        return {0, 0.0f};
    if (x > values[count - 1])
        return {int32_t(count - 1), values[count - 1]};
    for (uint32_t i = count - 1; i-- > 0;)
    {
        if (x > values[i])
            return {int32_t(i + 1), values[i + 1]};
    }
    return {0, values[0]};
}

// ---- Sampled curves, grids and pair tables
// -------------------------------------------------------

float SampledCurve::evaluate(float x) const
{
    if (count == 0 || xs == nullptr || ys == nullptr)
        return 0.0f;
    if (count == 1 || x <= xs[0])
        return ys[0];
    if (x >= xs[count - 1])
        return ys[count - 1];
    for (uint32_t i = 0; i + 1 < count; ++i)
    {
        if (xs[i] <= x && x < xs[i + 1])
        {
            const float width = xs[i + 1] - xs[i];
            const float t = width <= kTableEpsilon ? 0.5f : (x - xs[i]) / width;
            return ys[i] + (ys[i + 1] - ys[i]) * t;
        }
    }
    return ys[count - 1]; // unordered x: the last value
}

float TableGrid::evaluate(float a, float b) const
{
    if (rows == nullptr || keys == nullptr || keys->count == 0)
        return 0.0f;
    const TableSample lower = keys->floorSample(a);
    const TableSample upper = keys->ceilSample(a);
    const float atLower = rows[lower.index].evaluate(b);
    if (lower.index == upper.index || upper.value == lower.value)
        return atLower;
    const float h = (a - lower.value) / (upper.value - lower.value);
    return (1.0f - h) * atLower + h * rows[upper.index].evaluate(b);
}

namespace
{
float pairLookup(const Vec4* points, uint32_t count, float at, bool inverse)
{
    if (points == nullptr || count == 0)
        return 0.0f;
    auto key = [&](uint32_t i) { return inverse ? points[i].y : points[i].x; };
    auto value = [&](uint32_t i) { return inverse ? points[i].x : points[i].y; };
    if (count < 2 || at < key(0))
        return value(0);
    if (at >= key(count - 1))
        return value(count - 1);
    for (uint32_t i = 0; i + 1 < count; ++i)
    {
        if (key(i) <= at && at < key(i + 1))
        {
            const float width = key(i + 1) - key(i);
            if (std::fabs(width) < kTableEpsilon)
                return (value(i) + value(i + 1)) * 0.5f;
            return value(i) + (value(i + 1) - value(i)) * (at - key(i)) / width;
        }
    }
    return value(count - 1);
}
} // namespace

float PairTable::lookup(float x) const
{
    return pairLookup(points, count, x, false);
}

float PairTable::inverseLookup(float y) const
{
    return pairLookup(points, count, y, true);
}

void findBracket(float x, const float* values, uint32_t n, uint32_t& lo, uint32_t& hi)
{
    lo = 0;
    hi = n == 0 ? 0 : n - 1;
    while (hi - lo > 1)
    {
        const uint32_t mid = (lo + hi) / 2;
        if (values[mid] > x)
            hi = mid;
        else
            lo = mid;
    }
}

void findBracketNormalised(float x, float low, float high, const float* values, uint32_t n,
                           uint32_t& lo, uint32_t& hi)
{
    findBracket((x - low) / (high - low), values, n, lo, hi);
}

// ---- Ramps and windows
// ---------------------------------------------------------------------------

float squaredWindow(float x, float start, float fullStart, float fullEnd, float end)
{
    if (x < start || x > end)
        return 0.0f;
    if (fullStart - kTableEpsilon < x && x < fullEnd + kTableEpsilon)
        return 1.0f;
    if (x < fullStart)
    {
        const float r = (x - start) / (fullStart - start);
        return r * r;
    }
    const float r = (end - x) / (end - fullEnd);
    return r * r;
}

float squaredFall(float x, float full, float zero)
{
    if (x < full + kTableEpsilon)
        return 1.0f;
    if (x >= zero)
        return 0.0f;
    const float r = (zero - x) / (zero - full);
    return r * r;
}

float squaredRise(float x, float zero, float full)
{
    if (x > full - kTableEpsilon)
        return 1.0f;
    if (x < zero)
        return 0.0f;
    const float r = (x - zero) / (full - zero);
    return r * r;
}

float fadeInOut(float x, float fadeIn, float start, float end, float fadeOut)
{
    if (x < start - fadeIn || x > end + fadeOut)
        return 0.0f;
    if (start - kTableEpsilon < x && x < end + kTableEpsilon)
        return 1.0f;
    if (x < start)
    {
        const float r = (x - (start - fadeIn)) / fadeIn;
        return r * r;
    }
    const float r = (end + fadeOut - x) / fadeOut;
    return r * r;
}

float fadeBelow(float x, float start, float width)
{
    if (start + kTableEpsilon > x)
        return 1.0f;
    if (x >= start + width)
        return 0.0f;
    const float r = (start + width - x) / width;
    return r * r;
}

float fadeAbove(float x, float end, float width)
{
    if (x > end - kTableEpsilon)
        return 1.0f;
    if (x < end - width)
        return 0.0f;
    const float r = (x - (end - width)) / width;
    return r * r;
}

float approach(float value, float target, float step)
{
    if (value > target + step)
        return value - step;
    if (value < target - step)
        return value + step;
    return target;
}

// ---- Noise
// ---------------------------------------------------------------------------------------

namespace
{
// Perlin's reference permutation of 0..255, repeated so lookups of index + 1 need no wrap.
constexpr uint8_t kPermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103,
    30,  69,  142, 8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,
    197, 62,  94,  252, 219, 203, 117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174,
    20,  125, 136, 171, 168, 68,  175, 74,  165, 71,  134, 139, 48,  27,  166, 77,  146, 158, 231,
    83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,  55,  46,  245, 40,  244, 102, 143,
    54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,  18,  169, 200, 196,
    135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250, 124,
    123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,
    182, 189, 28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101,
    155, 167, 43,  172, 9,   129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185,
    112, 104, 218, 246, 97,  228, 251, 34,  242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,
    51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,  181, 199, 106, 157, 184, 84,  204, 176,
    115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114, 67,  29,  24,  72,  243,
    141, 128, 195, 78,  66,  215, 61,  156, 180};

struct DoubledPermutation
{
    uint8_t p[512];
    constexpr DoubledPermutation() : p()
    {
        for (int i = 0; i < 512; ++i)
            p[i] = kPermutation[i & 255];
    }
};
constexpr DoubledPermutation kDoubled;
} // namespace

const uint8_t* perlinPermutation()
{
    return kDoubled.p;
}

float fade(float t)
{
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

float noiseLerp(float t, float a, float b)
{
    return a + (b - a) * t;
}

float noiseGradient(uint32_t hash, float x, float y)
{
    const float v = (hash & 8) != 0 ? y : x;
    return (hash & 1) != 0 ? -v : v;
}

float perlinNoise2(float x, float y)
{
    const uint8_t* p = kDoubled.p;
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    // Out-of-range or NaN coordinates land on cell 0 rather than converting undefinedly.
    const int32_t X = std::fabs(fx0) < 1e9f ? int32_t(int64_t(fx0) & 255) : 0;
    const int32_t Y = std::fabs(fy0) < 1e9f ? int32_t(int64_t(fy0) & 255) : 0;
    const float fx = x - fx0, fy = y - fy0;
    const int32_t A = p[X], B = p[X + 1];
    const int32_t AA = p[A + Y], AB = p[A + Y + 1], BA = p[B + Y], BB = p[B + Y + 1];
    const float u = fade(fx), v = fade(fy);
    return noiseLerp(
        v, noiseLerp(u, noiseGradient(p[AA], fx, fy), noiseGradient(p[BA], fx - 1, fy)),
        noiseLerp(u, noiseGradient(p[AB], fx, fy - 1), noiseGradient(p[BB], fx - 1, fy - 1)));
}

float fractalNoise(float frequency, int32_t octaves, float x, float y)
{
    float sum = 0.0f;
    for (int32_t i = 0; i < octaves; ++i)
    {
        sum += perlinNoise2(frequency * x, frequency * y) / frequency;
        frequency *= 2.0f;
    }
    return sum;
}

// ---- Conversions and measures
// --------------------------------------------------------------------

float torqueToNewtonMetres(float torque)
{
    return torque * 1.3558f;
}

float horsepower(float torque, float rpm)
{
    return torque * 0.7376f * rpm / 5252.0f;
}

float radiansPerSecondToRpm(float w)
{
    return w * 60.0f / 6.2831855f;
}

float turnsToDegrees(float x)
{
    return x * 360.0f;
}

void scaleFirstComponent(Vec4& v, float k)
{
    v.x *= k;
}

Vec4 normalise2(const Vec4& v)
{
    const float lengthSquared = v.x * v.x + v.y * v.y;
    // Reciprocal square root refined by one Newton step.
    float r = 1.0f / std::sqrt(lengthSquared);
    r = r * (1.5f - 0.5f * lengthSquared * r * r);
    return {v.x * r, v.y * r, v.z * r, v.w * r};
}

float dot2Clamped(const Vec4& a, const Vec4& b)
{
    const float d = a.x * b.x + a.y * b.y;
    return d < -1.0f ? -1.0f : (d > 1.0f ? 1.0f : d);
}

float angleBetween2(const Vec4& a, const Vec4& b)
{
    return std::acos(dot2Clamped(normalise2(a), normalise2(b)));
}

void LineFit::fit(float x0, float y0, float x1, float y1)
{
    slope = (y1 - y0) / (x1 - x0);
    intercept = y0 - slope * x0;
}

float LineFit::inverse(float y) const
{
    if (std::fabs(slope) < kTableEpsilon)
        return intercept;
    return (y - intercept) / slope;
}

float GearShiftTable::value(int32_t target, int32_t current) const
{
    if (target <= 0 || current <= 1 || target == current || target >= kEntries)
        return 0.0f;
    return target < current ? down[target] : up[target];
}

} // namespace km
