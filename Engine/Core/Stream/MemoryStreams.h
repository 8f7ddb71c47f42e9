// Streams over memory: a positionable reader over a caller's block, a writer into a fixed block
// (optionally clamped at its end), a writer whose block grows by a step, and a readable and
// writable block that grows by doubling on an engine allocator.
//
// Invariants: start <= cursor <= end for the memory buffers; position and size never exceed the
// capacity of an AllocatingBuffer's block, except that a seek may place the position past the
// size (a later write fills the gap with zeros). Requests that would cross an end are refused
// with -1 and change nothing.
#pragma once

#include "Engine/Core/Stream/NamedStream.h"

namespace km
{

class Allocator;

class MemoryInBuffer : public InBuffer
{
public:
    MemoryInBuffer(const void* data, uint64_t size, const char* name);

    // Rebinds the buffer to a new block and rewinds it.
    void attach(const void* data, uint64_t size);
    virtual const uint8_t* getData() const { return m_start; }
    // Reads (cursor - start) bytes from the stream into the start of the block (the block must
    // be writable memory of the caller's); answers the read's result.
    int fillFrom(Stream& stream);

    int readBytes(void* buffer, uint64_t count) override;
    uint64_t remaining() override { return uint64_t(m_end - m_cursor); }
    void skip(uint64_t count) override;
    void seek(uint64_t position) override;
    uint64_t tell() override { return uint64_t(m_cursor - m_start); }

private:
    const uint8_t* m_start;
    const uint8_t* m_end;
    const uint8_t* m_cursor;
};

class MemoryOutBuffer : public OutStream
{
public:
    // Over caller memory (not owned).
    MemoryOutBuffer(void* memory, uint64_t capacity, bool clamp);
    // Over capacity bytes of its own, zero at the start.
    MemoryOutBuffer(uint64_t capacity, bool clamp);
    ~MemoryOutBuffer() override;
    MemoryOutBuffer(const MemoryOutBuffer&) = delete;
    MemoryOutBuffer& operator=(const MemoryOutBuffer&) = delete;

    // Bytes written: cursor - start.
    uint64_t memoryBufferSize() const { return uint64_t(m_cursor - m_start); }
    uint64_t capacity() const { return uint64_t(m_end - m_start); }
    const uint8_t* data() const { return m_start; }
    // Copies the written bytes to dst.
    void copyTo(void* dst) const;
    void rewind() { m_cursor = m_start; }
    bool isClamped() const { return m_clamp != 0; }

    // With clamping a write is cut at the end and succeeds; without, a write that does not fit
    // is refused with -1.
    int writeBytes(const void* buffer, uint64_t count) override;
    // Positions at start + position, or at the end when position exceeds the capacity.
    void seek(uint64_t position) override;
    uint64_t tell() override { return memoryBufferSize(); }
    void flush() override {}

protected:
    // Moves the first `keep` bytes to a new owned block of newCapacity bytes (the cursor keeps
    // its offset; the rest of the new block is zero).
    bool growTo(uint64_t newCapacity, uint64_t keep);

    uint8_t* m_start;
    uint8_t* m_end;
    uint8_t* m_cursor;
    uint8_t m_owned;
    uint8_t m_clamp;
};

// A MemoryOutBuffer that grows instead of refusing: to max(bytes needed, written + step).
// Everything up to the furthest position reached is data: growing keeps it (also past a cursor
// moved back), and a seek beyond it fills the gap with zeros.
class GrowingMemoryOutBuffer : public MemoryOutBuffer
{
public:
    GrowingMemoryOutBuffer(void* memory, uint64_t capacity, uint32_t step);
    GrowingMemoryOutBuffer(void* memory, uint64_t capacity);
    GrowingMemoryOutBuffer(uint64_t capacity, uint32_t step);
    explicit GrowingMemoryOutBuffer(uint64_t capacity);

    uint32_t growthStep() const { return m_step; }

    int writeBytes(const void* buffer, uint64_t count) override;
    void seek(uint64_t position) override;

private:
    uint32_t m_step;
    uint64_t m_extent = 0; // the furthest position written or sought to
};

// A readable and writable memory stream whose block comes from an engine allocator and doubles
// when a write needs room (at least to the minimum capacity, 128 bytes unless set).
class AllocatingBuffer : public OutBuffer
{
public:
    AllocatingBuffer(Allocator* allocator, const char* name);
    ~AllocatingBuffer() override;
    AllocatingBuffer(const AllocatingBuffer&) = delete;
    AllocatingBuffer& operator=(const AllocatingBuffer&) = delete;

    uint64_t size() const { return m_size; }
    uint64_t capacity() const { return m_capacity; }
    const uint8_t* data() const { return m_data; }
    // Empties the stream and keeps the block.
    void clear() { m_position = m_size = 0; }
    // Frees the block and empties the stream.
    void release();
    void setMinimumCapacity(uint64_t minimum) { m_minimumCapacity = minimum; }
    // Hands the block to the caller (who frees it through the same allocator) and forgets it.
    uint8_t* detachData();
    Allocator* allocator() const { return m_allocator; }

    int readBytes(void* buffer, uint64_t count) override;
    uint64_t remaining() override { return m_position < m_size ? m_size - m_position : 0; }
    void skip(uint64_t count) override;
    int writeBytes(const void* buffer, uint64_t count) override;
    void seek(uint64_t position) override { m_position = position; }
    uint64_t tell() override { return m_position; }
    void flush() override {}

private:
    Allocator* m_allocator;
    uint8_t* m_data = nullptr;
    uint64_t m_position = 0;
    uint64_t m_size = 0;
    uint64_t m_capacity = 0;
    uint64_t m_minimumCapacity = 128;
};

} // namespace km
