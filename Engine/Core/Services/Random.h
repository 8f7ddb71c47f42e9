// The engine's pseudo-random generator and the C library helpers beside it.
//
// Random is the Lehmer (Park-Miller) generator modulo 2^31 - 1 with multiplier 630360016,
// stepped as two multiplications (24112, then 26143) with 32-bit arithmetic only. The state lies
// in [1, 2^31 - 2] once seeded (seeding clears bit 31 and sets bit 1, so it is never 0); a state
// of 0 steps as 1. The same seed gives the same sequence on every machine: the server and replays
// rely on it. A generator is not synchronised; the one shared piece, the time-seeded generator
// behind mode 1, is stepped under the lock "Random".
//
// The crt* helpers draw from the C library's generator on the 0..32767 scale they were written
// for (the C library here gives 31 bits; the top 15 are used).
//
// The seed pins are the "Core" settings RandomSessionId, RandomTimeSeed and RandomTickSeed
// (coreSettings(), -1 = not pinned), read when a generator is seeded.
//
// Entry points: Random (Lehmer generator modulo 2^31 - 1, multiplier 630360016 applied as 24112
// then 26143; seeding modes 0 explicit, 1 time-seeded through the shared generator under the lock
// "Random", 2 tick-seeded with the session id; next, nextInt, nextBool, nextFloat in (0, 1],
// ranges, exponential, Gaussian pairs, chance, nextByDistribution), randomStep, the seed pins read
// from the "Core" settings (coreSettings(): RandomSessionId, RandomTimeSeed, RandomTickSeed, -1 =
// not pinned), initSystemRandom (start-up: the object-identifier generator's two system random
// words, via DbObjectId), and the C library helpers crtRandom*.
#pragma once

#include <cstdint>

namespace km
{

enum RandomSeedMode : int32_t
{
    RandomSeed_Explicit = 0,
    RandomSeed_Time = 1,
    RandomSeed_Tick = 2,
};

// The calling thread's current game tick.
using RandomTickSource = uint32_t (*)();

class Random
{
public:
    static constexpr uint32_t kModulus = 2147483647u;
    static constexpr uint32_t kSeedMask = 0x7ffffffdu;
    static constexpr uint32_t kExplicitSeedOffset = 174210736u;
    static constexpr const char* kSharedLockName = "Random";

    Random() = default;
    // Mode 0: the seed; 1: the seed plus a time-seeded draw; 2: the seed plus the session id and
    // the game tick. Any other mode leaves the generator unseeded (state 1).
    Random(int32_t mode, uint32_t seedValue);

    // state = (seed & 0x7ffffffd) | 2; the cached Gaussian is dropped.
    Random& seed(uint32_t seedValue);
    void reseed(uint32_t seedValue) { seed(seedValue); }
    uint32_t getState() const { return m_state; }

    // Advances and answers the new state (31 bits).
    uint32_t next();
    // min + next mod (max - min + 1). An empty range (max = min - 1) answers min; the full 32-bit
    // range answers min + next.
    int32_t nextInt(int32_t min, int32_t max);
    uint32_t nextBool() { return next() & 1; }
    // ((next >> 7) | 1) + 1 over 2^24: never 0, exactly 1 when bits 7 to 30 are all ones.
    float nextFloat();
    float nextFloatRange(float a, float b);
    float nextExponential(float mean);
    // Standard normal values, made in pairs by the polar method; the second is cached.
    float nextGaussian();
    float nextGaussianScaled(float mean, float deviation)
    {
        return mean + deviation * nextGaussian();
    }
    bool chance(float probability) { return probability >= nextFloat(); }
    // Kind 0: a; 1: nextFloatRange(a, b); 2: nextExponential(a); 3: a + b x nextGaussian();
    // any other kind: 0 without drawing.
    float nextByDistribution(int32_t kind, float a, float b);

    // Stores the tick source; the session id becomes RandomSessionId, or the time of day in
    // milliseconds when that is -1. Run once at start-up, before any tick-seeded generator.
    static void initSeedSources(RandomTickSource tickSource);
    static uint32_t sessionId();
    // The shared time-seeded generator's state (created on first use), read under its lock.
    static uint32_t sharedState();

    bool hasCachedGaussian() const { return m_hasCachedGaussian; }

private:
    uint32_t m_state = 1;
    uint32_t m_extra = 0;
    float m_cachedGaussian = 0.0f;
    bool m_hasCachedGaussian = false;
};

// One Lehmer step (x 24112 then x 26143, each mod 2^31 - 1) of a state; 0 steps as 1.
uint32_t randomStep(uint32_t state);

// ---- System random words ------------------------------------------------------------------

// The core start-up's last step: draws the two system random words of the object-identifier
// generator (DbObjectId) once per process. Answers whether the system generator gave them.
bool initSystemRandom();

// ---- C library generator ------------------------------------------------------------------

// Seeds the C library generator with the calendar time, unconditionally.
void crtRandomSeed();
// rand / 32767 in [0, 1].
float crtRandomUnit();
// False for p <= 1e-5 without drawing; else p >= rand / 32767.
bool crtRandomChance(float probability);
// a + trunc(rand / 32767 x (b - a)); b only when the draw is 32767.
int32_t crtRandomIntRange(int32_t a, int32_t b);
float crtRandomFloatRange(float a, float b);
// Each byte trunc(rand / 32767 x 255); answers true.
bool crtRandomBytes(uint8_t* buffer, uint32_t length);
// One draw on the 0..32767 scale (seeds on first use like the others).
int32_t crtRandom15();

} // namespace km
