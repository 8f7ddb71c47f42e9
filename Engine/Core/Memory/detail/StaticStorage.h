// Storage for a process-wide object that is constructed explicitly (at memory start-up) and is
// never destroyed. The storage itself is constant-initialised, so references to the object can
// be bound before any static constructor runs, and static-initialisation order does not matter.
#pragma once

#include <new>
#include <utility>

namespace km
{
namespace detail
{

template <class T> union StaticStorage
{
    constexpr StaticStorage() : m_none() {}
    // Deliberately leaves the object alive: heaps must outlive every static destructor.
    ~StaticStorage() {}

    template <class... Args> T* construct(Args&&... args)
    {
        return ::new (static_cast<void*>(&m_value)) T(std::forward<Args>(args)...);
    }

    char m_none;
    T m_value;
};

} // namespace detail
} // namespace km
