// The global allocation operators beyond the standard ones: the six-argument array form used by
// the container library. Every standard form (plain, array, sized, aligned, nothrow) is replaced
// program-wide by the engine's definitions, which every program linking km_core_memory gets.
//
// new: the default engine heap (alignment 4 unless one is given), the small-block heap's inline
// fast path first; the throwing forms stop the process when memory is exhausted, the nothrow
// forms answer null.
// delete: a block of the small-block range goes straight back to the small-block heap (the range
// is general-heap pages as a whole, so no page-table walk is needed); any other block to the
// owner of its 64 KB page, from the page table; a page with no owner stops the process;
// unmanaged pages are left alone.
//
// GlobalNew.h and link/GlobalOperators.cpp: every form of global new/delete, plus the container
// library's six-argument new[]. The operators are an object library carried to the link line of
// every program that links km_core_memory (see CMakeLists.txt).
#pragma once

#include <cstddef>
#include <cstdint>

// Behaves as operator new[] (size); the five further arguments (name, flags, debug flags, file,
// line) are ignored.
void* operator new[](size_t size, const char* name, int flags, unsigned debugFlags,
                     const char* file, int line);
void operator delete[](void* block, const char* name, int flags, unsigned debugFlags,
                       const char* file, int line) noexcept;

namespace km
{

// The body shared by every form of global delete.
void globalRelease(void* block);

// How many blocks the global new operators have handed out on the calling thread; tests read it
// before and after code that must not allocate.
uint64_t threadGlobalAllocationCount();

} // namespace km
