// Shader parameter blocks built outside a draw builder: the self-describing, 16-byte aligned
// blob the draw code searches for vector, texture and byte parameters (little-endian):
//   u16 header word: bits 0-12 total size, bit 13 vectors, bit 14 textures, bit 15 bytes present
//   u16 total size; u8 vector, texture and byte counts; a spare byte; 8 reserved bytes
//   from byte 16: one 8-byte entry per parameter (vectors, then textures, then bytes): u32 id,
//   u16 data offset counted from byte 16, u16 number of 16-byte vectors (vector entries only)
//   the data: the entry table rounded up to 16 when there are vectors, then each vector
//   parameter's vectors, the 4-byte texture handles, the single bytes.
// A block whose size does not fit the header's 13 bits is refused rather than written with a
// header that lies about it.
#pragma once

#include <cstdint>

namespace km
{

class Allocator;

struct ParameterBlockDesc
{
    uint8_t vectorCount = 0;
    uint8_t textureCount = 0;
    uint8_t byteCount = 0;
    // Number of 16-byte vectors of each vector parameter; null means one each.
    const uint16_t* vectorCounts = nullptr;
};

constexpr uint32_t kParameterBlockMaxSize = 0x1FFFu;
constexpr uint16_t kParameterBlockHasVectors = 1u << 13;
constexpr uint16_t kParameterBlockHasTextures = 1u << 14;
constexpr uint16_t kParameterBlockHasBytes = 1u << 15;

// Total bytes of a block for the description: 0 when it has no parameters.
uint32_t parameterBlockSize(const ParameterBlockDesc& desc);

// A zeroed block of parameterBlockSize bytes from the allocator at alignment 16 with its header
// and entry offsets written (ids and values are the caller's); null when the size is 0, does not
// fit the header or cannot be allocated. The block goes back through the same allocator.
uint8_t* buildParameterBlock(Allocator& allocator, const ParameterBlockDesc& desc);

// The block's header word (its first 16 bits); 0 for no block.
uint16_t parameterBlockHeader(const uint8_t* block);

} // namespace km
