// The memory of vault images and dependency blocks: one reserved address region of 1 GB, so that
// every 32-bit self-relative offset a fix-up writes between two blocks fits. Pages are committed
// as blocks are handed out; freed ranges are kept in a sorted, coalesced free list (first fit)
// and the top of the used part falls back when its last block is freed. Thread-safe.
#pragma once

#include "Engine/Core/Memory/Allocator.h"

#include <cstddef>
#include <cstdint>

namespace km::Attrib
{

constexpr size_t kVaultRegionSize = size_t(1) << 30;

// The allocator of vault memory (blocks 16-byte aligned; alignments above 16 are refused).
Allocator* vaultAllocator();
// Whether the block lies in the vault region.
bool inVaultRegion(const void* block);
// Bytes handed out and not yet freed.
uint64_t vaultBytesInUse();

} // namespace km::Attrib
