// The allocator library's error codes and their texts, in the order of the library's error
// table (entry 0 first). The inspection operations themselves are members of GeneralAllocator
// (GeneralAllocator.h), implemented in GeneralAllocatorInspection.cpp.
//
// Inspection of GeneralAllocator (members declared in GeneralAllocator.h, implemented in
// GeneralAllocatorInspection.cpp; error texts in GeneralAllocatorInspection.h): FindBlock (mode -1
// any address in a core or mapping, 1 exact user pointer of an in-use block, 0 the in-use block
// holding an address), IsHighBlock, ChunkState (3 top, 2 in a list), ValidateChunk,
// ValidateHeap(level) (fault count; never repairs, never follows a pointer it has not checked
// against the cores, bin sentinels or the system's view of a mapping), live and snapshot walks
// (WalkBegin / WalkNext / WalkEnd, flags 2 in use, 4 free, 8 cores, 16 internal; the lock is held
// from begin to end; the context lives in the caller's buffer or in an internal chunk),
// ForEachBlock, DescribeBlock, TraceBlocks and GetErrorText. Descriptions are built by
// detail/BlockText.* (shared with the detached-header allocator): a field is written when the room
// left is at least its figure. The chunk layout readers (SizeOf, NextOf, IsInUse, FenceOf, ...)
// live in detail/ChunkAccess.h, shared by the allocator, its debug variant and its inspection; the
// recursive lock with its entry count (detail/CountedLock.*) is shared with the detached-header
// allocator. 64-bit forms: addresses print as 12 hex digits, so the address figure is 24 (20 in the
// 32-bit form); a free chunk's walk address lies past its two 8-byte links (chunk + 24, usable size
// - 24).
#pragma once

#include <cstdint>

namespace Qv
{
namespace Allocator
{

enum AllocatorError : int32_t
{
    kErrorUnknown = 0,
    kErrorOperatingSystem,
    kErrorInternal,
    kErrorUninitialized,
    kErrorHeapCorrupted,
    kErrorChunkCorrupted,
    kErrorChunkFill,
    kErrorChunkNotInHeap,
    kErrorReportContextInvalid,
    kErrorSnapshotMemory,
    kErrorTraceMemory,
    kErrorSizeTooLarge,
    kErrorAlignmentInvalid,
    kErrorCoreInvalid,
    kErrorBadUserPointer,
    kErrorInvalidInput,
    kErrorCount
};

// The text of an error code; codes outside the table answer the text of entry 0.
const char* GetErrorText(int32_t error);

} // namespace Allocator
} // namespace Qv
