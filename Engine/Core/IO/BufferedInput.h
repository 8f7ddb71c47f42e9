// Construction of a block-buffered stream reader whose block comes from an allocator (normally
// the linear allocator of the document being read, which releases every block at once).
//
// Entry points: openBufferedStreamReader (block from an Allocator, normally a linear one). The
// reader itself (BufferedStreamReader: read, readByte, readVarUInt, readString, stringAt, all
// bounded, with a sticky failed flag) is in Engine/Core/Stream/BufferedStream.h.
#pragma once

#include "Engine/Core/Stream/BufferedStream.h"

#include <cstdint>

namespace km
{

class Allocator;
class Stream;

// Takes a block of capacity bytes (4-byte aligned) from the allocator, binds the stream and
// fills the block. False, with an empty reader that fails every read, when there is no block.
// The block stays the allocator's: release it through the allocator (a linear allocator does
// so when it is reset).
bool openBufferedStreamReader(BufferedStreamReader& reader, Stream* stream, Allocator& allocator,
                              uint32_t capacity);

} // namespace km
