// The physics kit bound to the engine: its allocator over the engine heap, its counted start and
// stop, its error handler, and the per-thread kit memory every thread running kit code holds.
//
// Invariants: starts, stops and the thread-memory table change only under the "HavokSingleton"
// lock; entry 0 of the table belongs to the thread that started the kit; a thread's table index
// is kept in thread-local storage (0 none, else index + 1), read before the lock is taken.
//
// Entry points: setPhysicsKitBackEnd, acquireHavokSystem / releaseHavokSystem,
// acquireHavokThreadMemory / releaseHavokThreadMemory, HavokMemoryAllocator (g_havokAllocator),
// HavokErrorHandler, the physics allocator record g_havokPhysicsAllocatorRecord, and read-only
// views of the kit state for diagnostics and tests.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Platform/Physics/PhysicsKit.h"

#include <cstdint>

namespace km
{

class Allocator;

// An allocator under a name: what the physics layer allocates through.
struct AllocatorRecord
{
    const char* m_name;
    Allocator* m_allocator;
};
// "havokPhysics" over the engine's default heap allocator.
extern AllocatorRecord g_havokPhysicsAllocatorRecord;

// The kit's allocator: every block is one aligned-16 call into the physics allocator; it keeps
// no bookkeeping, so its statistics always read zero.
class HavokMemoryAllocator final : public Platform::Physics::KitAllocator
{
public:
    void* blockAlloc(int32_t size) override;
    void blockFree(void* block, int32_t size) override;
    void* bufAlloc(int32_t& size) override;
    void bufFree(void* block, int32_t size) override;
    void getMemoryStatistics(int32_t* words) override;
    int32_t getAllocatedSize(const void* block, int32_t size) override;
    void resetPeakMemoryStatistics() override;

    int32_t m_inUse = 0;
    int32_t m_peakInUse = 0;
};
extern HavokMemoryAllocator g_havokAllocator;

// The kit's message ids switched off at start (a tool process switches off one more).
constexpr uint32_t kHavokDisabledIds[] = {0x4DE62416u, 0xF043D534u, 0xF02E32DFu,
                                          0xF032DF30u, 0x0F0213DEu, 0xF0232345u,
                                          0x6ACF0521u, 0xDBC34901u, 0xDBC34902u};
constexpr uint32_t kHavokToolDisabledId = 0xF02E32E1u;

// Swallows every kit message; keeps the set of disabled ids.
class HavokErrorHandler final : public Platform::Physics::ErrorHandler
{
public:
    explicit HavokErrorHandler(bool toolProcess);
    int32_t message(int32_t kind, uint32_t id, const char* text, const char* file,
                    int32_t line) override;
    void setEnabled(uint32_t id, bool enabled) override;
    bool isEnabled(uint32_t id) override;
    void enableAll() override;
    uint32_t disabledCount() const { return m_disabledIds.size(); }

private:
    Array<uint32_t> m_disabledIds;
};

// The back end the kit runs on; must be set before the first start and left alone while the kit
// runs. Answers false (and changes nothing) while the kit is started.
bool setPhysicsKitBackEnd(Platform::Physics::System* system);
Platform::Physics::System* physicsKitBackEnd();

// Counted start and stop; startMode is 1 or 2. The first start builds the kit's memory system on
// the calling thread (which takes table entry 0); the last stop tears it down.
void acquireHavokSystem(int32_t startMode);
void releaseHavokSystem();

// Brackets a thread's kit work; nests. At most kHavokThreadMemorySlots threads at once.
void acquireHavokThreadMemory();
void releaseHavokThreadMemory();

constexpr int32_t kHavokThreadMemorySlots = 32;
constexpr int32_t kHavokSolverBufferBytes = 0x200000;
constexpr const char* kHavokThreadMemoryName = "HavokThreadMemory";

// ---- Diagnostics ---------------------------------------------------------------------------
struct HavokKitState
{
    int32_t userCount;
    int32_t startMode;
    bool started;
    int32_t pooledBlocks; // spare thread-memory blocks
};
HavokKitState havokKitState();
// The table entry's memory and user count.
Platform::Physics::ThreadMemory* havokThreadMemory(int32_t index);
int32_t havokThreadUserCount(int32_t index);
// The calling thread's slot: 0 none, else its table index + 1.
int32_t havokThreadSlot();
// The installed error handler (null while stopped).
HavokErrorHandler* havokErrorHandler();
// The name of the lock guarding starts, stops and thread memory.
const char* havokSingletonLockName();

} // namespace km
