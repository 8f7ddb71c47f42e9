// What the client sound manager needs of its neighbours, as small interfaces: the ray-cast
// world of the level's sound queries, and the resource registry where sound resources are
// announced. Their owners implement them; tests use fakes.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

// The client entity world as a spatial query world (asynchronous rays).
class LevelSoundWorld
{
public:
    virtual bool isReady() = 0;
    // Starts a named asynchronous ray from from to to, against entities whose class id lies in
    // [classIdFirst, classIdLast]; answers its handle (null when none was started).
    virtual void* castRayAsync(const char* name, const Vec4& from, const Vec4& to,
                               uint32_t classIdFirst, uint32_t classIdLast, uint32_t flags,
                               uint32_t maxHits, uint32_t layer, uint64_t userValue) = 0;
    // The result of a ray: true with the hit fraction when it hit.
    virtual bool collectResult(void* ray, float* hitFraction) = 0;
    virtual void cancelAsyncQuery(void* ray) = 0;

protected:
    ~LevelSoundWorld() = default;
};

class SoundResourceRegistry
{
public:
    // Adds a resource type that has no loader to the list of bare resource types.
    virtual void registerBareResourceType(const char* typeName) = 0;
    // Makes the sound system's resources loadable by name.
    virtual void registerSoundResources() = 0;

protected:
    ~SoundResourceRegistry() = default;
};

} // namespace km
