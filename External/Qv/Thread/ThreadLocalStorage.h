// One system thread-local slot: a pointer per thread, null until the thread sets it.
#pragma once

#include <cstdint>

namespace Qv
{
namespace Thread
{

class ThreadLocalStorage
{
public:
    ThreadLocalStorage();
    ~ThreadLocalStorage();
    ThreadLocalStorage(const ThreadLocalStorage&) = delete;
    ThreadLocalStorage& operator=(const ThreadLocalStorage&) = delete;

    // False when no slot could be had.
    bool IsValid() const { return m_slot != kNoSlot; }
    void* GetValue() const;
    bool SetValue(const void* value);

private:
    static constexpr uint32_t kNoSlot = 0xFFFFFFFFu; // the "-1" of an unallocated slot
    uint32_t m_slot;
};

} // namespace Thread
} // namespace Qv
