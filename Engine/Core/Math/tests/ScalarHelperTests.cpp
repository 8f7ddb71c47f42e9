#include "Engine/Core/Math/Scalar.h"
#include "Engine/Core/Math/ScalarHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace km;

// Every bit pattern in the optimised build; sanitizer builds take a spread sample.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uint64_t kPatternStep = 257;
#else
constexpr uint64_t kPatternStep = 1;
#endif

TEST(ScalarHelpers, FastFloorMatchesFloorOnEveryFloat)
{
    std::atomic<uint64_t> mismatches{0};
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back(
            [&, t]
            {
                uint64_t bad = 0;
                for (uint64_t bits = uint64_t(t) * kPatternStep; bits <= 0xFFFFFFFFull;
                     bits += uint64_t(threads) * kPatternStep)
                {
                    float x;
                    uint32_t b = static_cast<uint32_t>(bits);
                    memcpy(&x, &b, 4);
                    if (std::isnan(x))
                        continue;
                    float expected = std::floor(x);
                    float got = fastFloorf(x);
                    bad += memcmp(&expected, &got, 4) != 0;
                }
                mismatches += bad;
            });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(mismatches.load(), 0u);
}

TEST(ScalarHelpers, BitLength)
{
    struct Case
    {
        uint64_t v;
        int32_t bits;
    } cases[] = {{0, 0}, {1, 1}, {0xFFFFFFFFull, 32}, {0x100000000ull, 33}, {~0ull, 64}, {5, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(bitLength64(c.v), c.bits) << c.v;
}

TEST(ScalarHelpers, UnpackQuat32)
{
    const float stored = static_cast<float>(511.0 / 1023.0 * 2.0 - 1.0);
    Quat w = unpackQuat32(0xDFF7FDFFu);
    EXPECT_EQ(w.x, stored);
    EXPECT_EQ(w.y, stored);
    EXPECT_EQ(w.z, stored);
    EXPECT_NEAR(w.w, 0.99999857f, 1e-7f);
    Quat x = unpackQuat32(0x1FF7FDFFu);
    EXPECT_EQ(x.x, w.w);
    EXPECT_EQ(x.y, stored);
    EXPECT_EQ(x.w, stored);
    Quat over = unpackQuat32(0xFFFFFFFFu); // three stored components of 1: the root clamps at 0
    EXPECT_EQ(over.w, 0.0f);
    EXPECT_EQ(over.x, 1.0f);
}
