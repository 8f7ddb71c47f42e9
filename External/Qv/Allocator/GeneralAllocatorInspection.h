// The allocator library's error codes and their texts, in the order of the library's error
// table (entry 0 first). The inspection operations themselves are members of GeneralAllocator
// (GeneralAllocator.h), implemented in GeneralAllocatorInspection.cpp.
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
