// The carry-chain pseudo-random generator and two distribution helpers.
//
// A generator is six 32-bit words. Each step adds the words pairwise from the last towards the
// first with a carry chain, then counts the whole state up by one as a 192-bit number (last word
// least significant). The sequence depends only on the seed: no lock, no hidden state beyond the
// six words. The process-wide instance is one such state advanced by a single user thread.
#pragma once

#include <cstdint>

namespace km
{

class CarryChainRandom
{
public:
    // The state of seed 0.
    CarryChainRandom();
    explicit CarryChainRandom(uint32_t s) { seed(s); }

    // w0..w5 = s plus the fixed offsets (arithmetic modulo 2^32).
    void seed(uint32_t s);
    uint32_t next();
    // next() / 2^32 rounded to float: in [0, 1]; outputs of 2^32 - 128 and above give 1.0.
    float nextFloat();

    uint32_t m_words[6];
};
static_assert(sizeof(CarryChainRandom) == 24);

// The free form of CarryChainRandom::seed.
void carryChainRandomSeed(CarryChainRandom& state, uint32_t s);

// The process-wide generator (seed 0 until seeded).
void globalRandomSeed(uint32_t s);
uint32_t globalRandomNext();

// z with P(Z > z) ~ p for a standard normal Z (absolute error below 4.5e-4), p in (0, 1).
// Rational approximation of Abramowitz and Stegun 26.2.23; p above 0.5 gives negative z.
// p of 0 or 1 (or outside) has no answer and gives a non-finite value.
float normalQuantileUpper(float p);

// A Poisson count of the given mean for the uniform number u: the first k whose cumulative
// probability reaches u; 1000 when k = 999 still falls short.
uint32_t poissonSample(float u, float mean);

// Single-precision natural logarithm.
float mathLog(float x);

} // namespace km
