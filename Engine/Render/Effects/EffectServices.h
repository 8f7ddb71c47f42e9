// The effect subsystem as the client runtime calls it: the effect manager that plays contact
// effects and the level's emitter manager. Until effects are built, NullEffectManager plays
// nothing and no emitter manager exists (the emitter factory then creates nothing).
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

class Entity;
class PhysicsEntityInterface;

class EffectManager
{
public:
    virtual ~EffectManager() = default;
    // The time parameter handed to every spawned effect.
    virtual void setSpawnTimeParameter(float seconds) = 0;
    virtual void playContactEffect(PhysicsEntityInterface* bodyA, PhysicsEntityInterface* bodyB,
                                   const Vec3& position, const Vec3& normal, const Vec3& impulse,
                                   Entity* entity) = 0;
};

class NullEffectManager final : public EffectManager
{
public:
    void setSpawnTimeParameter(float) override {}
    void playContactEffect(PhysicsEntityInterface*, PhysicsEntityInterface*, const Vec3&,
                           const Vec3&, const Vec3&, Entity*) override
    {
    }
};

// The client level's emitter manager; only its existence is asked here.
class EmitterManager
{
public:
    virtual ~EmitterManager() = default;
};

// The process's effect manager (the stand-in unless one is set) and the current level's emitter
// manager (null while none exists).
inline NullEffectManager g_nullEffectManager;
inline EffectManager* g_effectManager = &g_nullEffectManager;
inline EmitterManager* g_emitterManager = nullptr;

} // namespace km
