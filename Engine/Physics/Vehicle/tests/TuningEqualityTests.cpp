// Equality of the tuning block and its curves: every compared byte matters, the gaps, the padding
// and the fourth word of each vector do not; floats compare by value.
#include "Engine/Physics/Vehicle/TuningData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace km
{
namespace
{

struct Ignored
{
    size_t offset, size;
};

// The bytes the comparison skips, named by offset and size rather than through the field list.
std::vector<Ignored> ignoredBytes()
{
    return {
        {offsetof(TuningData, vector868dffdd) + 12, 4},
        {offsetof(TuningData, inertiaBoxDriving) + 12, 4},
        {offsetof(TuningData, inertiaBoxNormal) + 12, 4},
        {offsetof(TuningData, inertiaBoxCrashed) + 12, 4},
        {offsetof(TuningData, vector6a4ec862) + 12, 4},
        {offsetof(TuningData, constantVector) + 12, 4},
        {offsetof(TuningData, m_gap4016), sizeof(TuningData::m_gap4016)},
        {offsetof(TuningData, m_gap4878), sizeof(TuningData::m_gap4878)},
        {offsetof(TuningData, m_gap5882), sizeof(TuningData::m_gap5882)},
        {offsetof(TuningData, m_gap8888), sizeof(TuningData::m_gap8888)},
        {offsetof(TuningData, m_gap9093), sizeof(TuningData::m_gap9093)},
        {offsetof(TuningData, m_padding), sizeof(TuningData::m_padding)},
    };
}

bool isIgnored(size_t offset)
{
    for (const Ignored& r : ignoredBytes())
    {
        if (offset >= r.offset && offset < r.offset + r.size)
        {
            return true;
        }
    }
    return false;
}

std::unique_ptr<TuningData> defaultTuning()
{
    auto block = std::make_unique<TuningData>();
    std::memset(static_cast<void*>(block.get()), 0x5a, sizeof(TuningData));
    setTuningDefaults(*block);
    return block;
}

TEST(TuningDataEquality, EveryComparedByteMattersAndNoOtherDoes)
{
    const auto base = defaultTuning();
    ASSERT_TRUE(*base == *base);
    auto changed = std::make_unique<TuningData>(*base);
    auto* bytes = reinterpret_cast<uint8_t*>(changed.get());
    size_t compared = 0;
    for (size_t i = 0; i < sizeof(TuningData); ++i)
    {
        bytes[i] ^= 0x01; // a float gains or loses its lowest bit of mantissa or exponent
        const bool equal = *changed == *base;
        EXPECT_EQ(equal, isIgnored(i)) << "byte " << i;
        compared += isIgnored(i) ? 0 : 1;
        bytes[i] ^= 0x01;
    }
    EXPECT_GT(compared, 10000u - 200u);
    EXPECT_TRUE(*changed == *base);
}

TEST(TuningDataEquality, NaNNeverEqualsAndSignedZerosDo)
{
    const auto base = defaultTuning();
    auto other = std::make_unique<TuningData>(*base);
    other->driveSplit = 0.0f;
    auto negative = std::make_unique<TuningData>(*other);
    negative->driveSplit = -0.0f;
    EXPECT_TRUE(*other == *negative);

    other->curvedc965a0c.y[7] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(*other == *other);
    EXPECT_TRUE(*other != *base);
}

TEST(TuningCurveEquality, HeaderAndPointsCount)
{
    TuningCurve a{};
    for (int i = 0; i < 8; ++i)
    {
        a.x[i] = static_cast<float>(i);
        a.y[i] = static_cast<float>(i * i);
    }
    a.header[2] = 7.0f;
    a.header[3] = 49.0f;

    TuningCurve b = a;
    EXPECT_TRUE(a == b);
    b.header[0] = 1.0f; // same points, another header
    EXPECT_FALSE(a == b);
    b = a;
    b.y[5] = -b.y[5];
    EXPECT_FALSE(a == b);
    b = a;
    b.x[0] = -0.0f;
    EXPECT_TRUE(a == b);
    b.x[3] = std::nanf("");
    EXPECT_FALSE(b == b);
}

} // namespace
} // namespace km
