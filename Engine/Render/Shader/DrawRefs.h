// 32-bit references between draw records. Every link that a draw record, draw state, block or
// parameter block holds is one 32-bit word, never a pointer, so the records keep their sizes
// on a 64-bit build:
//   - 0 is null;
//   - bit 31 clear: a place in the shader system's frame memory, its byte offset + 1;
//   - bit 31 set: an object registered in the process's draw object table (shader handles,
//     geometry declarations, buffers, textures, material parameter blocks, shared constant
//     blocks such as the default draw state's), its slot + 1.
// Frame references die with the frame; object references live until the object unregisters.
//
// Entry points: registerDrawObject, unregisterDrawObject, drawObject, frameRef, resolveDrawRef.
#pragma once

#include <cstdint>

namespace km
{

class FrameAllocator;

constexpr uint32_t kDrawObjectRefBit = 0x80000000u;
constexpr uint32_t kDrawObjectCapacity = 1u << 18;

// A new object reference (bit 31 set), or 0 when the table is full or object is null.
uint32_t registerDrawObject(const void* object);
// Frees the slot; references to it answer null from now on.
void unregisterDrawObject(uint32_t ref);
// The registered object of an object reference, or null.
const void* drawObject(uint32_t ref);
// Registered objects now (for tests and diagnostics).
uint32_t drawObjectCount();

// The reference of a place in frame memory (0 for null or a place outside it).
uint32_t frameRef(const FrameAllocator& frame, const void* p);
// The address of either kind of reference; null for 0, for a frame offset outside the frame
// memory or for a free object slot.
const void* resolveDrawRef(const FrameAllocator& frame, uint32_t ref);
template <class T> const T* resolveDrawRefAs(const FrameAllocator& frame, uint32_t ref)
{
    return static_cast<const T*>(resolveDrawRef(frame, ref));
}

} // namespace km
