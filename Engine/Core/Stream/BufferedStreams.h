// Streams over another stream: block-buffered input, block-buffered output and a window onto a
// range of a stream. The file system wraps every file it opens in one of these.
//
// BufferedInStream: the block holds the inner stream's bytes that end at the inner stream's
// position; the last `left` of its `filled` bytes are still unread, so the outer position is
// inner tell - left. BufferedOutStream: the block holds bytes not yet handed to the inner
// stream; they go down when it is full, on flush, seek, tell, close and destruction. A failed
// write down keeps them and fails the stream for good: later writes answer that failure.
// A wrapper deletes its inner stream only when created with owned set.
#pragma once

#include "Engine/Core/Stream/NamedStream.h"

namespace km
{

class Allocator;

class BufferedInStream : public InBuffer
{
public:
    // The block (blockSize bytes) is allocated on first use.
    BufferedInStream(Stream* inner, bool owned, uint64_t blockSize);
    ~BufferedInStream() override;
    BufferedInStream(const BufferedInStream&) = delete;
    BufferedInStream& operator=(const BufferedInStream&) = delete;

    Stream* inner() const { return m_inner; }
    uint64_t blockSize() const { return m_blockSize; }
    uint64_t bytesLeftInBlock() const { return m_left; }

    // A read that runs past the end of the inner stream answers -1 (a short read, as the file
    // streams answer it) after handing over the bytes there were; callers read at most
    // remaining().
    int readBytes(void* buffer, uint64_t count) override;
    uint64_t remaining() override;
    void skip(uint64_t count) override;
    void seek(uint64_t position) override;
    uint64_t tell() override;
    uint32_t getHandle() const override { return m_inner ? m_inner->getHandle() : 0; }

private:
    Stream* m_inner;
    uint8_t m_owned;
    uint8_t* m_block = nullptr;
    uint64_t m_blockSize;
    uint64_t m_filled = 0;
    uint64_t m_left = 0;
};

class BufferedOutStream : public OutBuffer
{
public:
    // The block comes from the allocator (alignment 4). When it cannot be had, writes go
    // straight to the inner stream.
    BufferedOutStream(Allocator* allocator, Stream* inner, bool owned, uint64_t blockSize,
                      bool lineMode);
    ~BufferedOutStream() override;
    BufferedOutStream(const BufferedOutStream&) = delete;
    BufferedOutStream& operator=(const BufferedOutStream&) = delete;

    Stream* inner() const { return m_inner; }
    uint64_t blockSize() const { return m_blockSize; }
    uint64_t bytesInBlock() const { return m_used; }

    // Answers 0, or the inner stream's error when a write down to it failed (then and ever
    // after: the bytes not handed down stay in the block and later writes are refused).
    int writeBytes(const void* buffer, uint64_t count) override;
    // Seek and flush hand the block down first; after a failure seek does not move.
    void seek(uint64_t position) override;
    // The position after every accepted byte, including bytes kept after a failure.
    uint64_t tell() override;
    void flush() override;
    // Hands the block down and answers 0, or the failure of this or an earlier write down.
    int close();
    // 0, or the first failure of a write down to the inner stream.
    int error() const { return m_error; }
    uint32_t getHandle() const override { return m_inner ? m_inner->getHandle() : 0; }

protected:
    // Hands the block's bytes to the inner stream and empties it; answers the write's result.
    // A failed write keeps the bytes and fails the stream.
    int flushBlock();
    // Forgets the inner stream without deleting it (for owners that destroy it themselves).
    void detachInner() { m_inner = nullptr; }

private:
    int writeUnbuffered(const uint8_t* src, uint64_t count);

    Allocator* m_allocator;
    Stream* m_inner;
    uint8_t m_owned;
    uint8_t m_lineMode;
    uint8_t* m_block = nullptr;
    uint64_t m_blockSize;
    uint64_t m_used = 0;
    int m_error = 0;
};

// The bytes [offset, offset + size) of another stream, positioned from 0.
class StreamWindow : public NamedStream
{
public:
    // Seeks the inner stream to offset.
    StreamWindow(Stream* inner, uint64_t offset, uint64_t size, bool owned);
    ~StreamWindow() override;
    StreamWindow(const StreamWindow&) = delete;
    StreamWindow& operator=(const StreamWindow&) = delete;

    Stream* inner() const { return m_inner; }
    uint64_t offset() const { return m_offset; }
    uint64_t windowSize() const { return m_size; }

    // A read or write that would cross the window's end is refused with -1.
    int readBytes(void* buffer, uint64_t count) override;
    // Bytes from the position to the window's end (0 outside the window).
    uint64_t remaining() override;
    void skip(uint64_t count) override { m_inner->skip(count); }
    int writeBytes(const void* buffer, uint64_t count) override;
    void seek(uint64_t position) override { m_inner->seek(m_offset + position); }
    uint64_t tell() override { return m_inner->tell() - m_offset; }
    void flush() override { m_inner->flush(); }
    uint32_t getHandle() const override { return m_inner->getHandle(); }

private:
    Stream* m_inner;
    uint64_t m_offset;
    uint64_t m_size;
    uint8_t m_owned;
};

} // namespace km
