// Network object ids: the 32-bit names client and server give the same data objects (entity
// data, assets, blueprints, reference objects). A sub-world's registry container is numbered
// when it loads: each object gets (slot << 24) + n, where the slot stands for the sub-world's
// database compartment and n runs from 1 within the slot. Id 0 means none.
//
// Slots (the id group of the ghost streams): compartments 3 and 4 share slot 0; compartments
// 5..94 have the fixed slot c - 4 (1..90); compartments 95..215 take a dynamic slot, the last
// released one first, else the next unused from 91 up to 211. No slot beyond 211 is handed out,
// and a slot's numbering stops at 0xffffff: the objects past it get no id and registration
// answers false.
//
// One lock ("Resources") guards everything; the lookups of id 0 and of a null object answer 0
// without it. acquire/release bracket a level's life: the last release forgets every id and
// sets all counters back to 1.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Entity/GhostStream.h"
#include "External/Qv/qvstl/Vector.h"
#include "Platform/System/System.h"

#include <atomic>
#include <cstdint>

namespace km
{

class DataContainer;
class RegistryContainer;

enum NetworkIdSpace : uint32_t
{
    NetworkIdSpace_Entity,
    NetworkIdSpace_Asset,
    NetworkIdSpace_Blueprint,
    NetworkIdSpace_ReferenceObject,
    NetworkIdSpace_Count
};

class NetworkIdRegistry
{
public:
    static constexpr const char* kLockName = "Resources";
    static constexpr uint32_t kNoCompartment = 216;
    static constexpr uint32_t kFirstDynamicSlot = 91;
    static constexpr uint32_t kMaxNumber = 0xffffff;

    NetworkIdRegistry();
    NetworkIdRegistry(const NetworkIdRegistry&) = delete;
    NetworkIdRegistry& operator=(const NetworkIdRegistry&) = delete;

    // The process's registry, shared by both realms.
    static NetworkIdRegistry& instance();

    void acquire();
    void release();

    // The compartment's slot, assigning one when it has none; -1 for a compartment outside
    // 3..215 or when every dynamic slot is held. Callers hold the lock.
    int32_t slotForCompartment(uint32_t compartment);
    // Numbers the container's four lists. False when the compartment got no slot or a slot's
    // numbering ran out (the objects before that keep their ids).
    bool registerSubWorld(const RegistryContainer* container, uint32_t compartment);
    void releaseCompartment(uint32_t compartment);

    DataContainer* findObject(NetworkIdSpace space, uint32_t id);
    uint32_t findId(NetworkIdSpace space, const DataContainer* object);
    // The compartment holding the id's slot (3 for slot 0), or kNoCompartment.
    uint32_t compartmentOfId(uint32_t id);
    // The id space of an object by its class.
    static NetworkIdSpace spaceOf(const DataContainer* object);

    // A copy of a space's counters, for the ghost-stream id codec.
    void copyCounters(NetworkIdSpace space, NetworkIdCounters& out);
    // Sets a slot's next number (lets tests reach the end of a slot's numbering).
    void setNextNumberForTests(NetworkIdSpace space, uint32_t slot, uint32_t next);
    // How many times the lock was taken (lets tests see which calls take it).
    uint64_t lockCount() const { return m_lockCount.load(std::memory_order_relaxed); }

private:
    struct ForwardEntry
    {
        uint32_t id;
        DataContainer* object;
    };
    struct ReverseEntry
    {
        uintptr_t object;
        uint32_t id;
    };
    struct IdSpace
    {
        qvstl::vector<ForwardEntry, ContainerAllocator> forward;
        qvstl::vector<ReverseEntry, ContainerAllocator> reverse;
        NetworkIdCounters counters;
    };

    void lock();
    void unlock() { m_lock.leave(); }
    bool registerList(IdSpace& space, DataContainer* const* objects, uint32_t count, uint32_t slot);
    static int32_t entryOf(uint32_t compartment);

    Platform::CriticalSection m_lock;
    std::atomic<uint64_t> m_lockCount{0};
    int32_t m_slots[kNetworkIdGroupCount];
    uint8_t m_freeSlots[kNetworkIdGroupCount]; // released dynamic slots, a stack
    uint32_t m_freeCount = 0;
    uint32_t m_nextDynamicSlot = kFirstDynamicSlot;
    uint32_t m_acquisitions = 0;
    IdSpace m_spaces[NetworkIdSpace_Count];
};

} // namespace km
