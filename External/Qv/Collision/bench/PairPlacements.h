// The pair placements that the contact kernel benchmarks share: shape B's centre offset within
// about 1.5 units of shape A's and a unit axis, from a fixed seed, so that every peer runs the
// same pairs.
#pragma once

#include <cmath>
#include <random>
#include <vector>

namespace
{

constexpr int PairCount = 1024;

// Shape B's placement for each pair: a centre offset within about two units and a unit axis.
struct Placement
{
    float x, y, z;
    float ax, ay, az;
};

inline std::vector<Placement> Placements()
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<Placement> placements;
    for (int i = 0; i < PairCount; ++i)
    {
        Placement p{u(rng) * 1.5f, u(rng) * 1.5f, u(rng) * 1.5f, u(rng), u(rng), u(rng)};
        const float l = std::sqrt(p.ax * p.ax + p.ay * p.ay + p.az * p.az) + 1e-6f;
        p.ax /= l, p.ay /= l, p.az /= l;
        placements.push_back(p);
    }
    return placements;
}

} // namespace
