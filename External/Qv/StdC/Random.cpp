// The generators. The Twister keeps its position as an index into its own state, so a copy of
// the object continues exactly where the original stands.
#include "External/Qv/StdC/Random.h"

#include "External/Qv/StdC/TimeStamp.h"

#include <atomic>

namespace Qv::Support
{
namespace
{

uint32_t TimeStampSeed()
{
    return uint32_t(ReadTimeStampCounter());
}

std::atomic<uint32_t> s_seedMixCounter{0};

uint32_t MixBytes(uint32_t v)
{
    uint32_t h = v & 0xFF;
    h = h * 257u + ((v >> 8) & 0xFF);
    h = h * 257u + ((v >> 16) & 0xFF);
    h = h * 257u + (v >> 24);
    return h;
}

constexpr double kTwoToMinus32 = 1.0 / 4294967296.0;

} // namespace

// ---- RandomLcg -------------------------------------------------------------------------------

void RandomLcg::Seed(uint32_t s)
{
    m_state = (s == 0 || s == 0xFFFFFFFFu) ? TimeStampSeed() : s;
}

uint32_t RandomLcg::Next()
{
    const uint64_t v = uint64_t(m_state) * 1103515245u + 12345u;
    m_state = uint32_t(v);
    return uint32_t(v >> 16);
}

// ---- RandomFloatFast -------------------------------------------------------------------------

double RandomFloatFast::Next()
{
    if (m_state == 0)
        m_state = TimeStampSeed();
    m_state *= 663608941u;
    const float rounded = float(int32_t(m_state));
    const double r = double(rounded) * kTwoToMinus32 + 0.5;
    return r >= 1.0 ? 0.0 : r;
}

// ---- RandomMersenneTwister -------------------------------------------------------------------

RandomMersenneTwister::RandomMersenneTwister(uint32_t seed)
{
    Seed(seed);
}

RandomMersenneTwister::RandomMersenneTwister(const uint32_t* words, uint32_t count)
{
    for (uint32_t& w : m_state)
        w = 0;
    SetState(words, count);
}

void RandomMersenneTwister::Seed(uint32_t s)
{
    if (s == 0xFFFFFFFFu)
        s = TimeStampSeed();
    s |= 1;
    for (uint32_t& w : m_state)
    {
        w = (s & 0xFFFF0000u) | ((s * 69069u) >> 16);
        s = s * 69069u * 69069u + 69070u;
    }
    Reload();
}

void RandomMersenneTwister::Reload()
{
    for (int i = 0; i < kStateWords; ++i)
    {
        const uint32_t y =
            (m_state[i] & 0x80000000u) | (m_state[(i + 1) % kStateWords] & 0x7FFFFFFFu);
        m_state[i] = m_state[(i + 397) % kStateWords] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0u);
    }
    m_remaining = kStateWords;
    m_next = 0;
}

uint32_t RandomMersenneTwister::Next()
{
    if (--m_remaining < 0)
    {
        Reload();
        --m_remaining;
    }
    uint32_t y = m_state[m_next++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

double RandomMersenneTwister::NextDouble()
{
    const double r = double(int32_t(Next())) * kTwoToMinus32 + 0.5;
    return r >= 1.0 ? 0.0 : r;
}

uint32_t RandomMersenneTwister::GetState(uint32_t* out, uint32_t count) const
{
    if (count == 0 || !out)
        return 0;
    out[0] = uint32_t(m_remaining);
    const uint32_t n = count - 1 < uint32_t(kStateWords) ? count - 1 : uint32_t(kStateWords);
    for (uint32_t i = 0; i < n; ++i)
        out[1 + i] = m_state[i];
    for (uint32_t i = 1 + n; i < count; ++i)
        out[i] = 0;
    return n + 1;
}

void RandomMersenneTwister::SetState(const uint32_t* words, uint32_t count)
{
    if (count == 0 || !words)
        return;
    m_remaining = int32_t(words[0] < uint32_t(kStateWords) ? words[0] : uint32_t(kStateWords));
    m_next = kStateWords - m_remaining;
    const uint32_t available = count - 1;
    if (available == 0)
        return;
    for (int i = 0; i < kStateWords; ++i)
        m_state[i] = words[1 + uint32_t(i) % available];
}

uint32_t RandomSeedMix(uint32_t a, uint32_t b)
{
    const uint32_t counter = s_seedMixCounter.fetch_add(1, std::memory_order_relaxed);
    return (MixBytes(a) + counter) ^ MixBytes(b);
}

} // namespace Qv::Support
