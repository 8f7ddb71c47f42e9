// Per-class entity updaters of the four game entity update passes. Each class that wants its own
// updaters has a table of 14 entries indexed realm * 7 + updater index (game entities use 0 to 3);
// an entry is made on first use and queued for registration with the realm's updater queue of the
// same index. An updater keeps (interval, countdown, entity) entries: interval 0 (or 1) updates
// every run, interval n once every n ticks from a random phase with a delta of n / 30 seconds;
// a run of updater index 3 updates every entity and leaves the countdowns alone.
//
// Entities may leave an updater while it runs (their own update may deactivate them or others):
// removal keeps the entries already visited in front of the iteration index and the others
// behind it, so no entity is updated twice in one run and none still due is skipped. The entry
// list is used by the realm's thread only.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Core/Services/Random.h"
#include "Engine/Entity/EntityUpdater.h"
#include "External/Qv/qvstl/HashMap.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class ClassInfo;

namespace game
{

class GameEntity;
class EntityPassUpdater;

constexpr uint32_t kGameEntityUpdateKind = 10;
constexpr uint32_t kUpdaterIndexCount = 7;
constexpr uint32_t kGameEntityPassCount = 4;
// Updater index whose runs update every entity regardless of its interval.
constexpr int32_t kUpdateAllIndex = 3;
constexpr float kTicksPerSecond = 30.0f;

struct EntityUpdaterTable
{
    EntityPassUpdater* entries[2 * kUpdaterIndexCount] = {};
};

class EntityPassUpdater : public EntityUpdater
{
public:
    struct Entry
    {
        uint32_t interval; // 0: every update
        int32_t countdown;
        GameEntity* entity;
    };

    // Named after the class that created it.
    EntityPassUpdater(const ClassInfo* type, uint32_t pass, uint32_t kind);
    ~EntityPassUpdater() override;

    // Makes the updater of a pass (0 to 3) for the type; null for any other pass.
    static EntityPassUpdater* create(const ClassInfo* type, uint32_t pass, uint32_t kind);

    // Interval 1 is stored as 0; the countdown is a random phase in [0, interval]. An entity
    // already present gets its interval and phase replaced.
    void addEntity(GameEntity* entity, uint32_t interval);
    void removeEntity(GameEntity* entity);

    // Adds no parallel work: entities are updated one after the other in update.
    intptr_t prepareParallelWork(const UpdateInfo& info, UpdaterWorkList& work) override;
    void update(const UpdateInfo& info, intptr_t prepared) override;
    // The level went: the phases' generator is seeded anew.
    void onLevelDestroyed(int32_t realm, int32_t pass) override;

    uint32_t pass() const { return m_pass; }
    uint32_t kind() const { return m_kind; }
    uint32_t entryCount() const { return uint32_t(m_entries.size()); }
    uint32_t entryCapacity() const { return uint32_t(m_entries.capacity()); }
    const Entry& entry(uint32_t i) const { return m_entries[i]; }
    const Entry* find(const GameEntity* entity) const;
    int32_t iterationIndex() const { return m_iteration; }
    Random& random() { return m_random; }

private:
    void callPass(GameEntity* entity, UpdateInfo& info) const;
    void moveEntry(uint32_t from, uint32_t to);

    using EntryIndexMap = qvstl::hash_map<GameEntity*, uint32_t, qvstl::hash<GameEntity*>,
                                          std::equal_to<GameEntity*>, ContainerAllocator>;

    uint32_t m_pass;
    uint32_t m_kind;
    qvstl::vector<Entry, ContainerAllocator> m_entries;
    EntryIndexMap m_index;
    int32_t m_iteration = -1;
    Random m_random;
};

} // namespace game
} // namespace km
