// CountedLock: a Platform critical section with an entry count, placed in the owner's storage.
#include "External/Qv/Allocator/detail/CountedLock.h"

#include "Platform/System/System.h"

#include <new>

namespace Qv
{
namespace Allocator
{
namespace detail
{

struct CountedLock::Section
{
    Platform::CriticalSection section{10};
    uint32_t count = 0;
};

void CountedLock::Create()
{
    static_assert(sizeof(Section) <= sizeof(m_storage), "lock storage too small");
    if (!m_section)
        m_section = new (m_storage) Section();
}

void CountedLock::Delete()
{
    if (!m_section)
        return;
    Section* lock = m_section;
    lock->section.enter();
    m_section = nullptr;
    lock->section.leave();
    lock->~Section();
}

void CountedLock::Enter()
{
    if (m_section)
    {
        m_section->section.enter();
        ++m_section->count;
    }
}

void CountedLock::Leave()
{
    if (m_section)
    {
        --m_section->count;
        m_section->section.leave();
    }
}

uint32_t CountedLock::LeaveAll()
{
    const uint32_t held = m_section ? m_section->count : 0;
    for (uint32_t i = 0; i < held; ++i)
        Leave();
    return held;
}

void CountedLock::Reenter(uint32_t times)
{
    for (uint32_t i = 0; i < times; ++i)
        Enter();
}

} // namespace detail
} // namespace Allocator
} // namespace Qv
