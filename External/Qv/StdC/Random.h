// Small repeatable random number generators, independent of the engine's own generator: a
// linear congruential generator, a multiplicative generator of doubles in [0, 1), and the
// Mersenne Twister MT19937 with its own seeding (its generation and tempering are exactly
// MT19937's). Seeds of 0xFFFFFFFF (and 0 for the LCG) take the low 32 bits of the processor's
// time-stamp counter. Each object is used by one thread at a time.
//
// Entry points: RandomLcg, RandomFloatFast (never 1.0), RandomMersenneTwister (generation and
// output equal to std::mt19937's; its own seeding), RandomSeedMix.
#pragma once

#include <cstdint>

namespace Qv::Support
{

class RandomLcg
{
public:
    explicit RandomLcg(uint32_t state = 1) : m_state(state) {}

    // state = s; 0 and 0xFFFFFFFF take the time-stamp seed.
    void Seed(uint32_t s);
    // v = state * 1103515245 + 12345 in 64 bits; the state becomes v's low 32 bits and the
    // result is bits 16-47 of v.
    uint32_t Next();
    // A value in 0..n-1 (0 for n of 0 or 1).
    uint32_t NextLimit(uint32_t n) { return uint32_t((uint64_t(Next()) * n) >> 32); }

    uint32_t GetState() const { return m_state; }
    void SetState(uint32_t state) { m_state = state; }

private:
    uint32_t m_state;
};

class RandomFloatFast
{
public:
    explicit RandomFloatFast(uint32_t state = 0) : m_state(state) {}

    // A double in [0, 1): never 1.0. An unseeded (0) state takes the time-stamp seed first.
    double Next();

    uint32_t GetState() const { return m_state; }
    void SetState(uint32_t state) { m_state = state; }

private:
    uint32_t m_state; // 0 means unseeded
};

class RandomMersenneTwister
{
public:
    static constexpr int32_t kStateWords = 624;

    explicit RandomMersenneTwister(uint32_t seed);
    RandomMersenneTwister(const uint32_t* words, uint32_t count);

    // Fills the state from s (s of 0xFFFFFFFF takes the time-stamp seed; s is made odd) and
    // regenerates it once.
    void Seed(uint32_t s);
    uint32_t Next();
    uint32_t NextLimit(uint32_t n) { return uint32_t((uint64_t(Next()) * n) >> 32); }
    // In [0, 1): the signed 32-bit value times 2^-32 plus 0.5.
    double NextDouble();

    // out[0] = words remaining, then min(count - 1, 624) state words, the rest of out zeroed.
    // Returns the number of words that are not fill (0 for count 0).
    uint32_t GetState(uint32_t* out, uint32_t count) const;
    // remaining = min(words[0], 624); the state words are words[1..count-1] repeated
    // cyclically (kept as they are when count is 1). Nothing for count 0.
    void SetState(const uint32_t* words, uint32_t count);

private:
    void Reload();

    uint32_t m_state[kStateWords];
    int32_t m_next = 0; // index of the next word to use (a position, so copies are exact)
    int32_t m_remaining = kStateWords;
};

// Mixes two values into a seed; a process-wide call counter makes repeated calls differ.
uint32_t RandomSeedMix(uint32_t a, uint32_t b);

} // namespace Qv::Support
