// The engine's generator, its three seeding modes and the C library helpers.
#include "Engine/Core/Services/Random.h"

#include "Engine/Core/Serialization/DbObjectId.h"
#include "Engine/Core/Settings/CoreSettings.h"

#include "Engine/Core/Thread/Sync.h"
#include "Engine/Core/Time/Time.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace km
{
namespace
{

// x * factor mod 2^31 - 1 for x < 2^31 and factor < 2^15 + 2^14, with 32-bit products only:
// the product is split at bit 16 and the part above bit 31 folded back (2^31 = 1 mod m).
uint32_t lehmerMultiply(uint32_t x, uint32_t factor)
{
    const uint32_t lo = (x & 0xFFFFu) * factor;
    const uint32_t hi = (x >> 16) * factor + (lo >> 16);
    const int32_t t = static_cast<int32_t>(((hi & 0x7FFFu) << 16) + (hi >> 15) + (lo & 0xFFFFu) -
                                           Random::kModulus);
    return static_cast<uint32_t>(t < 0 ? t + static_cast<int32_t>(Random::kModulus) : t);
}

uint32_t maskSeed(uint32_t value)
{
    return (value & Random::kSeedMask) | 2u;
}

// The shared time-seeded generator and its lock; made once, never destroyed.
struct SharedGenerator
{
    CriticalSection lock{Random::kSharedLockName, 0};
    uint32_t state;

    SharedGenerator()
    {
        const uint32_t now = getUtcMillisecondsOfDay();
        state = maskSeed(now ? now : 1);
    }
};

SharedGenerator& sharedGenerator()
{
    static SharedGenerator* s_shared = new SharedGenerator;
    return *s_shared;
}

std::atomic<RandomTickSource> s_tickSource{nullptr};
std::atomic<uint32_t> s_sessionId{0};

// 2^-24: turns a 24-bit count into (0, 1].
constexpr double kUnitScale = 5.960464477539063e-08;

std::atomic<bool> s_crtSeeded{false};

void crtSeedOnce()
{
    if (!s_crtSeeded.load(std::memory_order_relaxed))
        crtRandomSeed();
}

} // namespace

uint32_t randomStep(uint32_t state)
{
    uint32_t x = state ? state : 1u;
    x = lehmerMultiply(x, 24112u);
    x = lehmerMultiply(x, 26143u);
    return x;
}

Random::Random(int32_t mode, uint32_t seedValue)
{
    m_extra = 0;
    uint32_t value = 0;
    switch (mode)
    {
    case RandomSeed_Explicit:
        value = seedValue - kExplicitSeedOffset;
        break;
    case RandomSeed_Time:
    {
        SharedGenerator& shared = sharedGenerator();
        uint32_t r;
        const int32_t pinned = coreSettings().RandomTimeSeed;
        if (pinned != -1)
        {
            r = static_cast<uint32_t>(pinned);
        }
        else
        {
            shared.lock.lock();
            shared.state = randomStep(shared.state);
            r = shared.state;
            shared.lock.unlock();
        }
        value = seedValue + r;
        break;
    }
    case RandomSeed_Tick:
    {
        uint32_t r;
        const int32_t pinned = coreSettings().RandomTickSeed;
        if (pinned != -1)
        {
            r = static_cast<uint32_t>(pinned);
        }
        else
        {
            const RandomTickSource source = s_tickSource.load(std::memory_order_acquire);
            // Created before the seed sources exist: tick 0 rather than a call through null.
            r = source ? source() : 0u;
        }
        value = s_sessionId.load(std::memory_order_relaxed) * 65536u + r + seedValue;
        break;
    }
    default:
        return;
    }
    m_state = maskSeed(value);
    m_hasCachedGaussian = false;
}

Random& Random::seed(uint32_t seedValue)
{
    m_state = maskSeed(seedValue);
    m_extra = 0;
    m_hasCachedGaussian = false;
    return *this;
}

uint32_t Random::next()
{
    m_state = randomStep(m_state);
    return m_state;
}

int32_t Random::nextInt(int32_t min, int32_t max)
{
    const uint32_t draw = next();
    const int32_t range =
        static_cast<int32_t>(static_cast<uint32_t>(max) - static_cast<uint32_t>(min) + 1u);
    if (range == 0)
    {
        // The range wrapped to 0: either empty (max = min - 1) or all 2^32 values.
        if (max < min)
            return min;
        return static_cast<int32_t>(static_cast<uint32_t>(min) + draw);
    }
    return static_cast<int32_t>(static_cast<uint32_t>(min) +
                                static_cast<uint32_t>(static_cast<int32_t>(draw) % range));
}

float Random::nextFloat()
{
    const uint32_t k = ((next() >> 7) | 1u) + 1u;
    return static_cast<float>(k * kUnitScale);
}

float Random::nextFloatRange(float a, float b)
{
    const float f = nextFloat();
    return static_cast<float>(double(a) + (double(b) - double(a)) * double(f));
}

float Random::nextExponential(float mean)
{
    const float f = nextFloat();
    return static_cast<float>(-double(mean) * std::log(double(f)));
}

float Random::nextGaussian()
{
    if (m_hasCachedGaussian)
    {
        m_hasCachedGaussian = false;
        return m_cachedGaussian;
    }
    m_hasCachedGaussian = true;
    float u, v, s;
    do
    {
        u = static_cast<float>(2.0 * nextFloat() - 1.0);
        v = static_cast<float>(2.0 * nextFloat() - 1.0);
        s = static_cast<float>(double(u) * u + double(v) * v);
        // s = 0 (both draws exactly at the centre) would give 0 x infinity: draw again.
    } while (s > 1.0f || s == 0.0f);
    const float logS = static_cast<float>(std::log(double(s)));
    const float ratio = static_cast<float>(double(logS) * -2.0 / double(s));
    const float t = static_cast<float>(std::sqrt(double(ratio)));
    m_cachedGaussian = t * v;
    return t * u;
}

float Random::nextByDistribution(int32_t kind, float a, float b)
{
    switch (kind)
    {
    case 0:
        return a;
    case 1:
        return nextFloatRange(a, b);
    case 2:
        return nextExponential(a);
    case 3:
        return a + b * nextGaussian();
    default:
        return 0.0f;
    }
}

void Random::initSeedSources(RandomTickSource tickSource)
{
    s_tickSource.store(tickSource, std::memory_order_release);
    const int32_t pinned = coreSettings().RandomSessionId;
    s_sessionId.store(pinned != -1 ? static_cast<uint32_t>(pinned) : getUtcMillisecondsOfDay(),
                      std::memory_order_relaxed);
}

uint32_t Random::sessionId()
{
    return s_sessionId.load(std::memory_order_relaxed);
}

uint32_t Random::sharedState()
{
    SharedGenerator& shared = sharedGenerator();
    shared.lock.lock();
    const uint32_t state = shared.state;
    shared.lock.unlock();
    return state;
}

// ---- C library generator ------------------------------------------------------------------

void crtRandomSeed()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    s_crtSeeded.store(true, std::memory_order_relaxed);
}

int32_t crtRandom15()
{
    crtSeedOnce();
    return std::rand() >> 16;
}

float crtRandomUnit()
{
    return static_cast<float>(crtRandom15() / 32767.0);
}

bool crtRandomChance(float probability)
{
    crtSeedOnce();
    if (probability <= 0.00001f)
        return false;
    return double(probability) >= crtRandom15() / 32767.0;
}

int32_t crtRandomIntRange(int32_t a, int32_t b)
{
    const double span = double(int64_t(b) - int64_t(a));
    return static_cast<int32_t>(int64_t(a) +
                                static_cast<int64_t>(std::trunc(crtRandom15() / 32767.0 * span)));
}

float crtRandomFloatRange(float a, float b)
{
    return static_cast<float>(double(a) + crtRandom15() / 32767.0 * (double(b) - double(a)));
}

bool crtRandomBytes(uint8_t* buffer, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
        buffer[i] = static_cast<uint8_t>(std::trunc(crtRandom15() / 32767.0 * 255.0));
    return true;
}

bool initSystemRandom()
{
    return DbObjectId::initSystemRandom();
}

} // namespace km
