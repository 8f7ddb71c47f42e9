// Vegetation and debris as the client runtime calls them: the level-wide instance managers and
// the level's debris and vegetation systems. Until they are built the stand-ins do nothing.
#pragma once

#include <cstdint>

namespace km
{

class ClientEffectSpawner;

// One of the level's two instance managers (primary and secondary).
class LevelInstanceManager
{
public:
    virtual ~LevelInstanceManager() = default;
};

class DebrisSystem
{
public:
    virtual ~DebrisSystem() = default;
    virtual void interpolate(float factor) = 0;
    virtual void simulate(float timeStep, float blend) = 0;
    virtual void attach() = 0;
    virtual void setEffectSpawner(ClientEffectSpawner* spawner) = 0;
    // True when the object is gone.
    virtual bool release() = 0;
};

class VegetationSystem
{
public:
    virtual ~VegetationSystem() = default;
    virtual void update(float timeStep) = 0;
    virtual void setEffectSpawner(ClientEffectSpawner* spawner) = 0;
};

class NullDebrisSystem final : public DebrisSystem
{
public:
    void interpolate(float) override {}
    void simulate(float, float) override {}
    void attach() override {}
    void setEffectSpawner(ClientEffectSpawner*) override {}
    bool release() override { return true; }
};

class NullVegetationSystem final : public VegetationSystem
{
public:
    void update(float) override {}
    void setEffectSpawner(ClientEffectSpawner*) override {}
};

// The two level instance managers, written by the client level's load (null until then).
inline LevelInstanceManager* g_levelInstanceManagers[2] = {};

} // namespace km
