// The page ownership table: who owns each 64 KB page of the address space.
//
// Each page maps to a one-byte index into a table of 19 owner words. Words 0, 1 and 2 are kinds
// (nobody, the process general heap, unmanaged memory); any other word is the address of the
// owning Allocator. An owner keeps its index for the life of the process, and entries are
// never removed; a twentieth distinct owner is a fatal error. The initial words are 0, 1, 2,
// the "Server" heap and the "Level" heap.
//
// The index bytes cover the 48-bit user address space in two levels: a static top level of
// 65,536 leaf pointers (one per 4 GB) and leaves of 65,536 bytes, created on first
// registration and never freed. Lookups take no lock: a page's byte is written before the
// memory on it is handed out, and cleared only after its heap stopped using it.
//
// Entry points: setPageOwner, registerPages, registerGeneralHeapPages, registerUnmanagedPages,
// unregisterPages, addPageOwner, allocatorKindOfPointer, allocatorOfPointer. Two levels over 48
// address bits, lock-free reads, 19 owner slots (a twentieth owner is fatal).
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

class Allocator;

enum PageOwnerKind : uint32_t
{
    PageOwnerKind_Invalid = 0,     // belongs to nobody
    PageOwnerKind_GeneralHeap = 1, // the process general heap (small-block front included)
    PageOwnerKind_Unmanaged = 2,   // memory nobody releases through this system
    PageOwnerKind_Allocator = 3,   // the owner word is the owning Allocator
};

constexpr uint32_t kPageShift = 16;
constexpr size_t kPageOwnerPageSize = size_t(1) << kPageShift;
constexpr uint32_t kMaxPageOwners = 19;

// Finds or adds ownerWord and stores its index for every whole 64 KB page from start (the
// remainder of a size that is not a multiple of 64 KB is ignored; a size below 64 KB marks
// nothing but still adds the owner word).
void setPageOwner(const void* start, size_t size, uintptr_t ownerWord);
void registerPages(const void* start, size_t size, Allocator* allocator);
void registerGeneralHeapPages(const void* start, size_t size);
void registerUnmanagedPages(const void* start, size_t size);
void unregisterPages(const void* start, size_t size);
// Appends an owner word without searching (a full table is fatal).
void addPageOwner(uintptr_t ownerWord);

// The owner word of the pointer's page goes to outOwnerWord; answers the word when below 3,
// else PageOwnerKind_Allocator.
PageOwnerKind allocatorKindOfPointer(const void* pointer, uintptr_t& outOwnerWord);
// The Allocator responsible for the pointer: null for unmanaged pages, the owner for allocator
// pages, the default engine heap for pages of nobody and of the general heap.
Allocator* allocatorOfPointer(const void* pointer);

// Inspection (diagnostics and tests).
uint32_t pageOwnerCount();
uintptr_t pageOwnerWord(uint32_t index);
uint32_t pageOwnerIndexOfPointer(const void* pointer);

} // namespace km
