// Streams that deliver data which does not sit in one place of one file:
// - MultiplexedStream assembles a delta bundle from pieces of up to three sources by a table of
//   16-byte big-endian records (count, source, offset);
// - PieceStream reads a bundle spread over memory blocks and regions of open archive files,
//   with positioned reads so several streams share one archive handle;
// - ForwardingStream passes every call to an inner stream it does not own;
// - RangeStream is a StreamWindow whose reads and skips are cut at the range end.
// Every read answers 0 only when the whole count arrived; the composite streams stop at their
// total size and fail when a source read fails.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Stream/BufferedStreams.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Core/Stream/NamedStream.h"
#include "Platform/System/File.h"

#include <cstdint>

namespace km
{

class MultiplexedStream : public NamedStream
{
public:
    // A next piece of source 1 this far ahead (or less) is reached by reading and dropping.
    static constexpr uint64_t kMaxReadGap = 100000;
    static constexpr uint32_t kRecordSize = 16;

    // source0 is positioned at the table; sourceHolder points at the holder's Stream pointer
    // (source -1). Reads tableLength bytes of table from source0; valid() tells whether it
    // arrived whole and tableLength is a whole number of records.
    MultiplexedStream(Stream* source0, Stream* source1, Stream* const* sourceHolder,
                      uint32_t tableLength);
    ~MultiplexedStream() override = default;

    bool valid() const { return m_valid; }

    int readBytes(void* buffer, uint64_t count) override;
    uint64_t remaining() override { return m_remaining; }
    void skip(uint64_t) override {}
    int writeBytes(const void*, uint64_t) override { return 0; }
    void seek(uint64_t) override {}
    uint64_t tell() override { return m_position; }
    void flush() override {}

private:
    struct Piece
    {
        uint32_t count;
        int32_t source;
        uint64_t offset;
    };

    Stream* source(int32_t index) const;
    // Moves to the next piece with bytes left and positions its source; false on failure.
    bool advance();

    Stream* m_source0;
    Stream* m_source1;
    Stream* const* m_sourceHolder;
    Array<Piece> m_pieces;
    uint32_t m_current = 0;
    uint64_t m_position = 0;
    uint64_t m_remaining = 0;
    bool m_valid = false;
};

class PieceStream : public NamedStream
{
public:
    PieceStream(Allocator* allocator, const char* name);
    ~PieceStream() override = default;

    void addMemoryPiece(const void* data, uint32_t size);
    void addFilePiece(Platform::FileHandle file, uint64_t offset, uint64_t size);
    // The total the stream delivers (the creator sets it once the pieces are known).
    void setTotalSize(uint64_t size) { m_total = m_remaining = size; }
    // Data the creator builds in memory for memory pieces.
    AllocatingBuffer& buffer() { return m_buffer; }

    int readBytes(void* buffer, uint64_t count) override { return walk(buffer, count); }
    uint64_t remaining() override { return m_remaining; }
    void skip(uint64_t count) override { walk(nullptr, count); }
    int writeBytes(const void*, uint64_t) override { return -1; }
    void seek(uint64_t) override {}
    uint64_t tell() override { return m_total - m_remaining; }
    void flush() override {}

private:
    struct Piece
    {
        uint32_t kind; // 0 memory, 1 file
        const uint8_t* data;
        Platform::FileHandle file;
        uint64_t offset;
        uint64_t size;
    };

    // Copies (or drops, with a null buffer) count bytes; -1 when fewer arrived.
    int walk(void* buffer, uint64_t count);

    AllocatingBuffer m_buffer;
    Array<Piece> m_pieces;
    uint32_t m_current = 0;
    uint64_t m_inPiece = 0;
    uint64_t m_total = 0;
    uint64_t m_remaining = 0;
};

class ForwardingStream : public NamedStream
{
public:
    explicit ForwardingStream(Stream* inner);

    int readBytes(void* buffer, uint64_t count) override { return m_inner->read(buffer, count); }
    uint64_t remaining() override { return m_inner->remaining(); }
    void skip(uint64_t count) override { m_inner->skip(count); }
    int writeBytes(const void* buffer, uint64_t count) override
    {
        return m_inner->write(buffer, count);
    }
    void seek(uint64_t position) override { m_inner->seek(position); }
    uint64_t tell() override { return m_inner->tell(); }
    void flush() override { m_inner->flush(); }

protected:
    Stream* m_inner;
};

class RangeStream : public StreamWindow
{
public:
    // offset and length as a query gives them: -1 stands for the start and for the rest of the
    // stream; both are clamped to the inner stream's size (measured from its position 0).
    static RangeStream* create(Stream* inner, int64_t offset, int64_t length, bool owned);

    // Delivers what lies before the range end; -1 when that is less than count.
    int readBytes(void* buffer, uint64_t count) override;
    void skip(uint64_t count) override;

private:
    using StreamWindow::StreamWindow;
};

} // namespace km
