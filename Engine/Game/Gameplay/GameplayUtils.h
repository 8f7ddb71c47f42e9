// Realm-neutral helpers that the player view, player, spawn and targeting code share: polygon
// and radius tests in the horizontal plane, random points around a centre, a notifier of the
// stages a progress state passes through, and two questions put to the game settings.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class Entity;
class GameObjectData;
class Random;

// Even-odd crossing rule with half-open edges (an edge's lower end counts, its upper end does
// not). vertices holds count (x, y) pairs; callers pass world x and z.
bool pointInPolygon(float a, float b, const Vec2* vertices, uint32_t count);

// The centre plus an offset drawn from [-h, h] for x, y and z in that order (w: the centre's).
void randomPointInCube(Vec4& out, float h, const Vec4& centre, Random& random);
// As above for x and z; y is the centre's.
void randomPointInSquareXZ(Vec4& out, float h, const Vec4& centre, Random& random);

// Strictly within the radius in three dimensions; with notAbove, a point above the centre never is.
bool isWithinRadius(const Vec3& centre, float radius, const Vec3& point, bool notAbove);

class StageListener
{
public:
    virtual void onStage(int32_t stage) = 0;

protected:
    ~StageListener() = default;
};

// Reports to the listeners of a key each stage a state passes through (the player code feeds
// it four stages, 0 to 3). Key 0 means none.
class StageNotifier
{
public:
    void addListener(uint16_t key, StageListener* listener);
    void removeListener(StageListener* listener);

    // Every listener of key hears the stages from (afterFrom ? from + 1 : 0) to last, in order.
    void notifyStages(uint16_t key, int32_t from, bool afterFrom, int32_t last);
    // Moves to (stage, key): the same key hears the stages after the current one; a new key
    // first finishes the old key's stages up to 3, then hears its own from 0.
    void advance(int32_t stage, uint16_t key);

    int32_t currentStage() const { return m_stage; }
    uint16_t currentKey() const { return m_key; }

private:
    struct Entry
    {
        uint16_t key;
        StageListener* listener;
    };
    qvstl::vector<Entry> m_entries;
    int32_t m_stage = 0;
    uint16_t m_key = 0;
};

// Whether damage applies: never while GameSettings.DisableDestructionAndDamage is set; else
// only for entities whose data is a CharacterEntityData or VehicleEntityData (or derived). The
// two classes are found by name in the reflection registry (absent classes match nothing).
bool isDamageableEntity(const Entity& entity);
bool isDamageableData(const GameObjectData* data);

// SyncedGameSettings.DifficultyIndex (0 while none is registered).
uint32_t getDifficultyIndex();

} // namespace km
