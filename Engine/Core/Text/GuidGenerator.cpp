// Time-based GUIDs: 60-bit timestamp since 1582-10-15, version 1, variant 10, a fixed random
// node with the multicast bit set (it is not a network address).
#include "Engine/Core/Text/GuidGenerator.h"

#include "Platform/System/System.h"

#include <atomic>
#include <cstring>
#include <random>

namespace km
{
namespace
{

// 100 ns units from 1582-10-15 to 1601-01-01.
constexpr uint64_t kGregorianToFileTime = 0x146BF33E42C000ull;

struct GuidSeed
{
    uint8_t node[6];
    uint16_t clockSequence;
};

const GuidSeed& seed()
{
    static const GuidSeed s = []
    {
        GuidSeed g{};
        std::seed_seq sequence{uint32_t(Platform::systemTimeAsFileTime()),
                               uint32_t(Platform::systemTimeAsFileTime() >> 32),
                               uint32_t(std::random_device{}())};
        std::mt19937 random(sequence);
        for (uint8_t& b : g.node)
            b = uint8_t(random());
        g.node[0] |= 1;
        g.clockSequence = uint16_t(random() & 0x3FFF);
        return g;
    }();
    return s;
}

std::atomic<uint64_t> s_lastTimestamp{0};

uint64_t nextTimestamp()
{
    const uint64_t now = Platform::systemTimeAsFileTime() + kGregorianToFileTime;
    uint64_t last = s_lastTimestamp.load(std::memory_order_relaxed);
    for (;;)
    {
        const uint64_t next = now > last ? now : last + 1;
        if (s_lastTimestamp.compare_exchange_weak(last, next, std::memory_order_relaxed))
            return next;
    }
}

} // namespace

int generateGuid(Guid* out)
{
    const GuidSeed& s = seed();
    const uint64_t t = nextTimestamp();
    out->data1 = uint32_t(t);
    out->data2 = uint16_t(t >> 32);
    out->data3 = uint16_t(((t >> 48) & 0x0FFF) | 0x1000);
    out->data4[0] = uint8_t(((s.clockSequence >> 8) & 0x3F) | 0x80);
    out->data4[1] = uint8_t(s.clockSequence);
    std::memcpy(out->data4 + 2, s.node, 6);
    return 1;
}

} // namespace km
