// Block-buffered stream output and input. The writer collects bytes in one block and hands it to
// the stream whole, once per full block and once for the rest at finish; it also carries the
// XML writer's element depth and the variable-length integer form of the binary documents.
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

struct BufferedStreamReader
{
    Stream* stream;
    uint8_t* block;
    uint32_t position;
    uint32_t filled;
    uint32_t capacity;

    void fill();
};

} // namespace km
