// The container instances the application, debug and crash-report code keep their data in, and
// the memory rules they follow. Every instance allocates through a ContainerAllocator, which
// binds to the allocator owning the container's own memory (or to the one it was built with).
//
// Vectors grow to twice their count (1 when empty) for one element, to the larger of count + n
// and twice the count for n elements, keep their storage on erase and on assignment from a
// smaller vector, and take exactly the source's count when assigned from a larger one. Vectors
// of 16-byte math values allocate 16-byte aligned. A swap of two vectors whose allocators differ
// copies instead of exchanging storage, so every block stays with the allocator of the vector
// that holds it (and is freed there).
//
// Entry points: EngineVector<T> (growth to 2 x count, 1 when empty; n elements: max(count + n, 2 x
// count); storage kept on erase and on assignment from a smaller vector; 16-byte values 16-byte
// aligned), InlinePointerVector<T, 16> (16 pointers inside, then heap room for 32), NameHashMap<T>
// (case-insensitive names), EngineList<T>, copyConstructVector (exactly the source's count on the
// source's allocator) and swapVectors (exchanges storage only when one allocator is behind both;
// otherwise copies, so each block stays with its own allocator).
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "External/Qv/qvstl/HashMap.h"
#include "External/Qv/qvstl/Hashtable.h"
#include "External/Qv/qvstl/List.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

template <class T> using EngineVector = qvstl::vector<T, ContainerAllocator>;
// A vector of pointers with room for N inside the object; only heap storage is ever freed.
template <class T, size_t N = 16>
using InlinePointerVector = qvstl::fixed_vector<T*, N, true, ContainerAllocator>;
// Pointers by name; names compare without regard to case.
template <class T>
using NameHashMap =
    qvstl::hash_map<const char*, T*, qvstl::NameHash, qvstl::NameEqual, ContainerAllocator>;
template <class T> using EngineList = qvstl::list<T*, ContainerAllocator>;

// A vector built on the source's allocator holding exactly the source's count.
template <class T>
void copyConstructVector(EngineVector<T>& destination, const EngineVector<T>& source)
{
    EngineVector<T> copy(const_cast<EngineVector<T>&>(source).get_allocator());
    copy.reserve(source.size());
    copy.insert(copy.end(), source.begin(), source.end());
    destination.swap(copy);
}

// Exchanges the contents. With one allocator behind both, the storage is exchanged; otherwise
// each side is copy-assigned through a temporary on the first side's allocator, so each block
// stays with its own allocator.
template <class T> void swapVectors(EngineVector<T>& a, EngineVector<T>& b)
{
    if (&a == &b)
        return;
    Allocator* first = a.get_allocator().bind();
    Allocator* second = b.get_allocator().bind();
    if (first == second)
    {
        a.swap(b);
        return;
    }
    EngineVector<T> temporary(a.get_allocator());
    temporary.reserve(a.size());
    temporary.insert(temporary.end(), a.begin(), a.end());
    a = b;
    b = temporary;
}

} // namespace km
