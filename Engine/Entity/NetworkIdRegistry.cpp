#include "Engine/Entity/NetworkIdRegistry.h"

#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Entity/BlueprintData.h"
#include "External/Qv/qvstl/Sort.h"

namespace km
{

NetworkIdRegistry::NetworkIdRegistry()
{
    for (int32_t& slot : m_slots)
        slot = -1;
    for (IdSpace& space : m_spaces)
        for (uint32_t& next : space.counters.next)
            next = 1;
}

NetworkIdRegistry& NetworkIdRegistry::instance()
{
    static NetworkIdRegistry registry;
    return registry;
}

void NetworkIdRegistry::lock()
{
    m_lock.enter();
    m_lockCount.fetch_add(1, std::memory_order_relaxed);
}

int32_t NetworkIdRegistry::entryOf(uint32_t compartment)
{
    if (compartment < 3 || compartment >= kNoCompartment)
        return -1;
    return compartment == 3 ? 0 : int32_t(compartment - 4);
}

void NetworkIdRegistry::acquire()
{
    lock();
    if (m_acquisitions++ == 0)
    {
        m_freeCount = 0;
        m_slots[0] = 0;
        for (uint32_t i = 1; i < kNetworkIdGroupCount; ++i)
            m_slots[i] = -1;
        m_nextDynamicSlot = kFirstDynamicSlot;
    }
    unlock();
}

void NetworkIdRegistry::release()
{
    lock();
    if (m_acquisitions > 0 && --m_acquisitions == 0)
    {
        for (IdSpace& space : m_spaces)
        {
            qvstl::vector<ForwardEntry, ContainerAllocator>().swap(space.forward);
            qvstl::vector<ReverseEntry, ContainerAllocator>().swap(space.reverse);
            for (uint32_t& next : space.counters.next)
                next = 1;
        }
    }
    unlock();
}

int32_t NetworkIdRegistry::slotForCompartment(uint32_t compartment)
{
    const int32_t entry = entryOf(compartment);
    if (entry < 0)
        return -1;
    if (m_slots[entry] >= 0)
        return m_slots[entry];
    int32_t slot;
    if (entry <= 90)
        slot = entry;
    else if (m_freeCount > 0)
        slot = m_freeSlots[--m_freeCount];
    else if (m_nextDynamicSlot <= kNetworkIdMaxGroup)
        slot = int32_t(m_nextDynamicSlot++);
    else
        return -1;
    m_slots[entry] = slot;
    return slot;
}

bool NetworkIdRegistry::registerList(IdSpace& space, DataContainer* const* objects, uint32_t count,
                                     uint32_t slot)
{
    // New objects are appended in list order and each map sorted once at the end; the ids are
    // those that inserting one by one would give.
    struct Candidate
    {
        uintptr_t object;
        uint32_t order;
    };
    qvstl::vector<Candidate, ContainerAllocator> candidates;
    candidates.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto address = reinterpret_cast<uintptr_t>(objects[i]);
        const ReverseEntry* it = qvstl::sorted_lower_bound(
            space.reverse.begin(), space.reverse.end(), address,
            [](const ReverseEntry& e, uintptr_t key) { return e.object < key; });
        if (it != space.reverse.end() && it->object == address)
            continue;
        candidates.push_back({address, i});
    }
    // A list naming an object twice numbers it once, at its first place.
    qvstl::sort(candidates.begin(), candidates.end(),
                [](const Candidate& a, const Candidate& b)
                { return a.object != b.object ? a.object < b.object : a.order < b.order; });
    uint32_t kept = 0;
    for (uint32_t i = 0; i < candidates.size(); ++i)
        if (i == 0 || candidates[i].object != candidates[i - 1].object)
            candidates[kept++] = candidates[i];
    candidates.resize(kept);
    qvstl::sort(candidates.begin(), candidates.end(),
                [](const Candidate& a, const Candidate& b) { return a.order < b.order; });

    uint32_t& next = space.counters.next[slot];
    bool complete = true;
    space.forward.reserve(space.forward.size() + kept);
    space.reverse.reserve(space.reverse.size() + kept);
    for (const Candidate& candidate : candidates)
    {
        if (next > kMaxNumber)
        {
            complete = false;
            break;
        }
        const uint32_t id = (slot << 24) + next++;
        space.reverse.push_back({candidate.object, id});
        space.forward.push_back({id, objects[candidate.order]});
    }
    qvstl::sort(space.reverse.begin(), space.reverse.end(),
                [](const ReverseEntry& a, const ReverseEntry& b) { return a.object < b.object; });
    qvstl::sort(space.forward.begin(), space.forward.end(),
                [](const ForwardEntry& a, const ForwardEntry& b) { return a.id < b.id; });
    return complete;
}

bool NetworkIdRegistry::registerSubWorld(const RegistryContainer* container, uint32_t compartment)
{
    if (!container)
        return false;
    lock();
    const int32_t slot = slotForCompartment(compartment);
    bool complete = slot >= 0;
    if (complete)
    {
        const RefArray<DataContainer>* lists[NetworkIdSpace_Count] = {
            &container->m_entityRegistry, &container->m_assetRegistry,
            &container->m_blueprintRegistry, &container->m_referenceObjectRegistry};
        for (uint32_t s = 0; s < NetworkIdSpace_Count; ++s)
            complete &=
                registerList(m_spaces[s], lists[s]->data(), lists[s]->size(), uint32_t(slot));
    }
    unlock();
    return complete;
}

void NetworkIdRegistry::releaseCompartment(uint32_t compartment)
{
    const int32_t entry = entryOf(compartment);
    if (entry < 0)
        return;
    lock();
    const int32_t slot = m_slots[entry];
    if (slot >= 0)
    {
        const bool fixed = compartment >= 5 && compartment <= 94;
        if (!fixed && slot >= int32_t(kFirstDynamicSlot) && m_freeCount < kNetworkIdGroupCount)
            m_freeSlots[m_freeCount++] = uint8_t(slot);
        m_slots[entry] = -1;
        const uint32_t first = uint32_t(slot) << 24;
        const uint32_t last = first + 0xffffff;
        for (IdSpace& space : m_spaces)
        {
            space.counters.next[slot] = 1;
            uint32_t kept = 0;
            for (uint32_t i = 0; i < space.forward.size(); ++i)
                if (space.forward[i].id < first || space.forward[i].id > last)
                    space.forward[kept++] = space.forward[i];
            space.forward.resize(kept);
            kept = 0;
            for (uint32_t i = 0; i < space.reverse.size(); ++i)
                if (space.reverse[i].id < first || space.reverse[i].id > last)
                    space.reverse[kept++] = space.reverse[i];
            space.reverse.resize(kept);
        }
    }
    unlock();
}

DataContainer* NetworkIdRegistry::findObject(NetworkIdSpace space, uint32_t id)
{
    if (id == 0 || space >= NetworkIdSpace_Count)
        return nullptr;
    lock();
    const auto& forward = m_spaces[space].forward;
    const ForwardEntry* it =
        qvstl::sorted_lower_bound(forward.begin(), forward.end(), id,
                                  [](const ForwardEntry& e, uint32_t key) { return e.id < key; });
    DataContainer* object = it != forward.end() && it->id == id ? it->object : nullptr;
    unlock();
    return object;
}

uint32_t NetworkIdRegistry::findId(NetworkIdSpace space, const DataContainer* object)
{
    if (!object || space >= NetworkIdSpace_Count)
        return 0;
    const auto address = reinterpret_cast<uintptr_t>(object);
    lock();
    const auto& reverse = m_spaces[space].reverse;
    const ReverseEntry* it = qvstl::sorted_lower_bound(reverse.begin(), reverse.end(), address,
                                                       [](const ReverseEntry& e, uintptr_t key)
                                                       { return e.object < key; });
    const uint32_t id = it != reverse.end() && it->object == address ? it->id : 0;
    unlock();
    return id;
}

uint32_t NetworkIdRegistry::compartmentOfId(uint32_t id)
{
    const int32_t slot = int32_t(id >> 24);
    uint32_t compartment = kNoCompartment;
    lock();
    for (uint32_t i = 0; i < kNetworkIdGroupCount; ++i)
        if (m_slots[i] == slot)
        {
            compartment = i == 0 ? 3 : i + 4;
            break;
        }
    unlock();
    return compartment;
}

NetworkIdSpace NetworkIdRegistry::spaceOf(const DataContainer* object)
{
    const TypeInfo* type = object->getType();
    if (type->isKindOf(&ReferenceObjectData::s_typeInfo))
        return NetworkIdSpace_ReferenceObject;
    if (type->isKindOf(&Blueprint::s_typeInfo))
        return NetworkIdSpace_Blueprint;
    if (type->isKindOf(&GameObjectData::s_typeInfo))
        return NetworkIdSpace_Entity;
    return NetworkIdSpace_Asset;
}

void NetworkIdRegistry::setNextNumberForTests(NetworkIdSpace space, uint32_t slot, uint32_t next)
{
    lock();
    if (space < NetworkIdSpace_Count && slot < kNetworkIdGroupCount)
        m_spaces[space].counters.next[slot] = next;
    unlock();
}

void NetworkIdRegistry::copyCounters(NetworkIdSpace space, NetworkIdCounters& out)
{
    lock();
    out = m_spaces[space].counters;
    unlock();
}

} // namespace km
