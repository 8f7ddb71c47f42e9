// Block-buffered stream output and input. The writer collects bytes in one block and hands it to
// the stream whole, once per full block and once for the rest at finish; it also carries the
// XML writer's element depth and the variable-length integer form of the binary documents. The
// reader refills its block from the stream and never reads outside the block, the stream or the
// string table it is given.
#pragma once

#include <cstdint>

namespace km
{

class Stream;

struct BufferedStreamWriter
{
    Stream* stream;
    uint8_t* block;
    uint32_t used;
    uint32_t capacity;
    int32_t depth;
    uint32_t total; // bytes handed to the stream so far

    void write(const void* data, uint32_t length);
    // 7-bit groups, least significant first; bit 7 set on every byte but the last.
    void writeVarUInt(uint32_t value);
    // "\r\n" and depth - 1 tabs.
    void writeNewline();
    // Writes the rest of the block and forgets it (the owner frees it).
    void finish();
};

// Reads a stream block by block. Every read is bounded: a read that runs out of stream copies
// what there was, zero-fills the rest and sets the sticky failure flag; a variable-length
// integer longer than five bytes or above 32 bits, and a string index outside the owner's table
// or an offset outside its string data, are malformed input and fail the same way.
struct BufferedStreamReader
{
    Stream* stream;
    uint8_t* block;
    uint32_t position;
    uint32_t filled;
    uint32_t capacity;
    // The string table its owner sets after construction (setStringTable).
    const uint32_t* stringOffsets = nullptr;
    uint32_t stringCount = 0;
    const char* stringBase = nullptr;
    uint64_t stringDataSize = 0;
    // Set by the first read that failed; stays set.
    bool failed = false;

    // Binds the stream and the caller's block of capacity bytes and fills it.
    void attach(Stream* source, uint8_t* storage, uint32_t size);
    // Refills the block with min(the stream's remaining size, capacity) bytes (0 when the
    // stream does not deliver them).
    void fill();
    // size bytes into destination; false when the stream ran out (the rest is zero-filled).
    bool read(void* destination, uint64_t size);
    // One byte; 0 past the end.
    uint8_t readByte();
    // Little-endian base-128: seven bits per byte, the top bit set on every byte but the last.
    // At most five bytes and 32 bits; 0 for malformed input.
    uint32_t readVarUInt();
    // offsets[index] points into the data [base, base + dataSize); every text must end there.
    void setStringTable(const uint32_t* offsets, uint32_t count, const char* base,
                        uint64_t dataSize);
    // readVarUInt gives an index; the text at that index of the string table, or null when the
    // index, its offset or its text's terminator is outside the table.
    const char* readString();
    const char* stringAt(uint32_t index) const;
};

} // namespace km
