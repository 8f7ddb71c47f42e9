// Per-class entity updaters of the game entity update passes.
#include "Engine/Game/Entity/EntityUpdatePass.h"

#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Game/Entity/GameEntity.h"

namespace km
{
namespace game
{

namespace
{

constexpr uint32_t kShrinkAbove = 400;
constexpr uint32_t kShrinkBelow = 50;
constexpr uint32_t kShrunkCapacity = 100;

} // namespace

EntityPassUpdater::EntityPassUpdater(const ClassInfo* type, uint32_t pass, uint32_t kind)
    : EntityUpdater(type != nullptr ? type->getName() : "", kind), m_pass(pass), m_kind(kind)
{
}

EntityPassUpdater::~EntityPassUpdater() = default;

EntityPassUpdater* EntityPassUpdater::create(const ClassInfo* type, uint32_t pass, uint32_t kind)
{
    if (pass >= kGameEntityPassCount)
        return nullptr;
    return new EntityPassUpdater(type, pass, kind);
}

const EntityPassUpdater::Entry* EntityPassUpdater::find(const GameEntity* entity) const
{
    auto it = m_index.find(const_cast<GameEntity*>(entity));
    return it == m_index.end() ? nullptr : &m_entries[it->second];
}

void EntityPassUpdater::addEntity(GameEntity* entity, uint32_t interval)
{
    if (interval == 1)
        interval = 0;
    const int32_t countdown = m_random.nextInt(0, int32_t(interval));
    auto it = m_index.find(entity);
    if (it != m_index.end())
    {
        m_entries[it->second].interval = interval;
        m_entries[it->second].countdown = countdown;
        return;
    }
    m_index[entity] = uint32_t(m_entries.size());
    m_entries.push_back(Entry{interval, countdown, entity});
}

void EntityPassUpdater::moveEntry(uint32_t from, uint32_t to)
{
    if (from == to)
        return;
    m_entries[to] = m_entries[from];
    m_index[m_entries[to].entity] = to;
}

void EntityPassUpdater::removeEntity(GameEntity* entity)
{
    auto it = m_index.find(entity);
    if (it == m_index.end())
        return;
    const uint32_t k = it->second;
    m_index.erase(it);
    const uint32_t last = uint32_t(m_entries.size()) - 1u;
    if (m_iteration >= 0 && k < uint32_t(m_iteration))
    {
        // A visited entry goes: the last visited one fills its place and the last entry (not
        // visited yet) takes the freed place just before the iteration index, which steps back
        // onto it. Visited entries stay in front of the index, unvisited ones behind it.
        const uint32_t lastVisited = uint32_t(m_iteration) - 1u;
        moveEntry(lastVisited, k);
        moveEntry(last, lastVisited);
        --m_iteration;
    }
    else
    {
        moveEntry(last, k);
    }
    m_entries.pop_back();
    if (m_entries.capacity() > kShrinkAbove && m_entries.size() < kShrinkBelow)
    {
        qvstl::vector<Entry, ContainerAllocator> smaller;
        smaller.reserve(kShrunkCapacity);
        smaller.assign(m_entries.begin(), m_entries.end());
        m_entries.swap(smaller);
    }
}

intptr_t EntityPassUpdater::prepareParallelWork(const UpdateInfo& info, UpdaterWorkList& work)
{
    (void)info;
    (void)work;
    return 0;
}

void EntityPassUpdater::callPass(GameEntity* entity, UpdateInfo& info) const
{
    entity->runUpdatePass(m_pass, info);
}

void EntityPassUpdater::update(const UpdateInfo& info, intptr_t prepared)
{
    (void)prepared;
    m_iteration = 0;
    while (m_iteration >= 0 && uint32_t(m_iteration) < m_entries.size())
    {
        Entry& e = m_entries[uint32_t(m_iteration)];
        ++m_iteration;
        GameEntity* entity = e.entity;
        UpdateInfo copy = info;
        if (e.interval != 0 && info.pass != kUpdateAllIndex)
        {
            e.countdown -= info.flag;
            if (e.countdown > 0)
                continue;
            e.countdown += int32_t(e.interval);
            copy.reserved = 0;
            copy.deltaTime = float(e.interval) / kTicksPerSecond;
        }
        callPass(entity, copy);
    }
    m_iteration = -1;
}

void EntityPassUpdater::onLevelDestroyed(int32_t realm, int32_t pass)
{
    (void)realm;
    (void)pass;
    m_random.seed(m_random.next());
}

} // namespace game
} // namespace km
