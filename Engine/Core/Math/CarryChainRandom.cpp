// The carry-chain generator: seeding offsets, the carry rules of the step and the distribution
// helpers. The carries are taken by the comparisons exactly as the generator has always taken
// them (including when a word plus its incoming carry wraps), so sequences stay reproducible.
#include "Engine/Core/Math/CarryChainRandom.h"

#include <cmath>

namespace km
{

namespace
{

constexpr uint32_t kSeedOffsets[6] = {
    0u - 231928234u, 0u - 2010044695u, 0u - 970662609u, 117621916u, 0u - 1640677507u, 1876900708u,
};

CarryChainRandom s_global;

} // namespace

CarryChainRandom::CarryChainRandom()
{
    seed(0);
}

void CarryChainRandom::seed(uint32_t s)
{
    for (int i = 0; i < 6; ++i)
        m_words[i] = s + kSeedOffsets[i];
}

uint32_t CarryChainRandom::next()
{
    uint32_t* w = m_words;
    const uint32_t w4 = w[4] + w[5];
    const uint32_t carry1 = w4 < w[5] ? 1u : 0u;
    const uint32_t w3 = w4 + (w[3] + carry1);
    const uint32_t carry2 = (w3 < w4 || (w3 == w4 && carry1)) ? 1u : 0u;
    const uint32_t w2 = w3 + (w[2] + carry2);
    const uint32_t carry3 = (w2 < w3 || (w2 == w3 && carry2)) ? 1u : 0u;
    const uint32_t w1 = w2 + (w[1] + carry3);
    const uint32_t carry4 = (w1 < w2 || (w1 == w2 && carry3)) ? 1u : 0u;
    const uint32_t w0 = w[0] + w1 + carry4;

    uint32_t out[6] = {w0, w1, w2, w3, w4, w[5]};
    // Counter step: a 192-bit increment, the last word least significant.
    for (int i = 5; i >= 0; --i)
    {
        if (++out[i] != 0)
            break;
    }
    for (int i = 0; i < 6; ++i)
        w[i] = out[i];
    return out[0];
}

float CarryChainRandom::nextFloat()
{
    // Exact in double (32 significant bits, a power-of-two scale); one rounding to float.
    return static_cast<float>(static_cast<double>(next()) * 0x1p-32);
}

void carryChainRandomSeed(CarryChainRandom& state, uint32_t s)
{
    state.seed(s);
}

void globalRandomSeed(uint32_t s)
{
    s_global.seed(s);
}

uint32_t globalRandomNext()
{
    return s_global.next();
}

float mathLog(float x)
{
    return std::log(x);
}

float normalQuantileUpper(float p)
{
    const double c0 = 2.515517f, c1 = 0.802853f, c2 = 0.010328f;
    const double d1 = 1.432788f, d2 = 0.189269f, d3 = 0.001308f;

    const float q = static_cast<float>(p > 0.5f ? 1.0 - static_cast<double>(p) : p);
    const float t = std::sqrt(mathLog(1.0f / (q * q)));
    const float t2 = t * t;
    const float t3 = t2 * t;
    const double numerator = c0 + c1 * t + c2 * t2;
    const double denominator = 1.0 + d1 * t + d2 * t2 + d3 * t3;
    const float z = static_cast<float>(t - numerator / denominator);
    return p > 0.5f ? -z : z;
}

uint32_t poissonSample(float u, float mean)
{
    float term = static_cast<float>(std::exp(-static_cast<double>(mean)));
    if (term >= u)
        return 0;
    float cumulative = term;
    for (uint32_t k = 1; k <= 999; ++k)
    {
        term = static_cast<float>((static_cast<double>(mean) / k) * term);
        cumulative = cumulative + term;
        if (cumulative >= u)
            return k;
    }
    return 1000;
}

} // namespace km
