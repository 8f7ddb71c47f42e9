// A scope guard over a bare platform critical section, for code that keeps its own sections
// rather than the engine's CriticalSection. Held from construction to destruction, left exactly
// once; nested guards on one section in one thread work because the section is recursive.
#pragma once

#include "Platform/System/System.h"

namespace km
{

class ScopedCriticalSectionLock
{
public:
    explicit ScopedCriticalSectionLock(Platform::CriticalSection* section) : m_section(section)
    {
        m_section->enter();
    }
    ~ScopedCriticalSectionLock() { m_section->leave(); }
    ScopedCriticalSectionLock(const ScopedCriticalSectionLock&) = delete;
    ScopedCriticalSectionLock& operator=(const ScopedCriticalSectionLock&) = delete;

private:
    Platform::CriticalSection* m_section;
};

} // namespace km
