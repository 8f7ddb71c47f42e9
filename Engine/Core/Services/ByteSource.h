// ByteSource: a run of bytes that lives either in memory or in a region of an open file, read
// in one piece; and FixedBytes64, 64 bytes with their count.
//
// Ownership follows the offset word: a source with offset 0 and data owns a copy of its bytes
// (made by fromBytes, freed by release, deep-copied by copies); a memory source made by
// fromMemory has offset -1 and only refers to its bytes; a file source has no data and reads
// length bytes at its offset through its handle.
//
// Entry points: bytes in memory or in a file region, read in one piece (positioned read);
// FixedBytes64.
#pragma once

#include <cstdint>

namespace km
{

struct ByteSource
{
    static constexpr int32_t kMemoryHandle = -1;

    const uint8_t* data = nullptr;
    int32_t fileHandle = kMemoryHandle;
    int64_t fileOffset = 0;
    uint32_t length = 0;
    uint32_t word = 0;

    ByteSource() = default;
    ByteSource(const ByteSource& other);
    ByteSource& operator=(const ByteSource& other);
    ~ByteSource() { release(); }

    // A copy of the bytes, owned by the source.
    static ByteSource fromBytes(const void* bytes, uint32_t length);
    // Refers to bytes owned elsewhere.
    static ByteSource fromMemory(const void* bytes, uint32_t length);
    // Refers to length bytes at offset of an open file.
    static ByteSource fromFileRegion(int32_t fileHandle, int64_t offset, uint32_t length,
                                     uint32_t word = 0);

    bool ownsData() const { return data && fileOffset == 0; }
    // Frees owned bytes; the source becomes empty.
    void release();
    // Copies length bytes into destination (room for length bytes): from memory, or with one
    // positioned read of the file region. False when the file gave fewer bytes or failed.
    bool read(void* destination) const;
};

struct FixedBytes64
{
    uint8_t bytes[64];
    uint8_t count = 0;

    // Keeps at most 64 bytes; answers the count kept.
    uint32_t assign(const void* source, uint32_t length);
};

} // namespace km
