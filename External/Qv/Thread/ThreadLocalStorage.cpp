// Thread-local storage over the system layer's slots.
#include "External/Qv/Thread/ThreadLocalStorage.h"

#include "Platform/System/ThreadInfo.h"

namespace Qv
{
namespace Thread
{

static_assert(Platform::kTlsOutOfIndexes == 0xFFFFFFFFu, "slot sentinel mismatch");

ThreadLocalStorage::ThreadLocalStorage() : m_slot(Platform::tlsAlloc()) {}

ThreadLocalStorage::~ThreadLocalStorage()
{
    if (m_slot != kNoSlot)
        Platform::tlsFree(m_slot);
}

void* ThreadLocalStorage::GetValue() const
{
    return Platform::tlsGetValue(m_slot);
}

bool ThreadLocalStorage::SetValue(const void* value)
{
    return Platform::tlsSetValue(m_slot, const_cast<void*>(value));
}

} // namespace Thread
} // namespace Qv
