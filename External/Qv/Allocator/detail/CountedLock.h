// CountedLock: the allocators' optional recursive lock, with the number of times the current
// holder has entered it. The lock is built in storage inside this object, so an allocator's header
// needs no system types; until Create (or after Delete) every operation is a no-op. The count lets
// an allocator release the lock fully around a callback (the failure handler) and take it again
// as many times.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Qv
{
namespace Allocator
{
namespace detail
{

class CountedLock
{
public:
    CountedLock() = default;
    CountedLock(const CountedLock&) = delete;
    CountedLock& operator=(const CountedLock&) = delete;

    // Builds the lock unless there is one.
    void Create();
    // Tears the lock down; waits for a holder on another thread to leave it first.
    void Delete();
    bool Exists() const { return m_section != nullptr; }

    void Enter();
    void Leave();
    // Leaves as many times as the holder has entered (0 without a lock) and answers that number,
    // so that a callback can run with the lock free; Reenter(number) takes it back as deep.
    uint32_t LeaveAll();
    void Reenter(uint32_t times);

private:
    struct Section;

    Section* m_section = nullptr;
    alignas(16) unsigned char m_storage[96];
};

} // namespace detail
} // namespace Allocator
} // namespace Qv
