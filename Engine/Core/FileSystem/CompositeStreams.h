// Streams that deliver data which does not sit in one place of one file:
// - MultiplexedStream assembles a delta bundle from pieces of up to three sources by a table of
//   16-byte big-endian records (count, source, offset);
// - PieceStream reads a bundle spread over memory blocks and regions of open archive files,
//   with positioned reads so several streams share one archive handle;
// - ForwardingStream passes every call to an inner stream it does not own;
// - RangeStream is a StreamWindow whose reads and skips are cut at the range end;
// - SharedStreamSource lets many readers read regions of one open stream at explicit offsets.
// Every read answers 0 only when the whole count arrived; the composite streams stop at their
// total size and fail when a source read fails.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Serialization/DbObject.h"
#include "Engine/Core/Stream/BufferedStreams.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Core/Stream/NamedStream.h"
#include "Engine/Core/Thread/Sync.h"
#include "External/Qv/qvstl/Vector.h"
#include "Platform/System/File.h"

#include <atomic>
#include <cstdint>

namespace km
{

// One open stream whose regions several readers read at once (content archives, bundle files).
// Reads name their offset: a native file is read with positioned reads, which leave its
// position alone; any other stream is positioned and read under the source's lock. Counted:
// every reader holds a reference, and the last release deletes the stream.
class SharedStreamSource
{
public:
    // Takes ownership of stream (not null); the count starts at 1.
    static SharedStreamSource* create(Stream* stream);

    void addRef() { m_references.fetch_add(1, std::memory_order_relaxed); }
    void release();

    // Exactly count bytes at offset; false when fewer are there.
    bool readAt(void* buffer, uint64_t count, uint64_t offset);
    // The stream's total size, taken once.
    uint64_t size() const { return m_size; }
    Stream* stream() const { return m_stream; }
    // The host file behind the stream, kInvalidFile when it is not a native file.
    Platform::FileHandle file() const { return m_file; }

private:
    explicit SharedStreamSource(Stream* stream);
    ~SharedStreamSource();

    std::atomic<int32_t> m_references{1};
    Stream* m_stream;
    Platform::FileHandle m_file;
    uint64_t m_size;
    CriticalSection m_lock;
};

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
    bool positionSource(const Piece& piece);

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
    ~PieceStream() override;

    void addMemoryPiece(const void* data, uint32_t size);
    void addFilePiece(Platform::FileHandle file, uint64_t offset, uint64_t size);
    // A region of a shared source; the stream holds a reference to it until destroyed.
    void addSourcePiece(SharedStreamSource* source, uint64_t offset, uint64_t size);
    // Keeps the document whose bytes memory pieces point into alive while the stream lives.
    void keepDocument(const DbObjectRef& document) { m_document = document; }
    // The total the stream delivers (the creator sets it once the pieces are known).
    void setTotalSize(uint64_t size) { m_total = m_remaining = size; }
    // Data the creator builds in memory for memory pieces.
    AllocatingBuffer& buffer() { return m_buffer; }

    int readBytes(void* buffer, uint64_t count) override { return walk(buffer, count); }
    uint64_t remaining() override { return m_remaining; }
    void skip(uint64_t count) override { walk(nullptr, count); }
    int writeBytes(const void*, uint64_t) override { return -1; }
    // Moves to the position (at most the total size) by walking the pieces from the start.
    void seek(uint64_t position) override;
    uint64_t tell() override { return m_total - m_remaining; }
    void flush() override {}

private:
    struct Piece
    {
        uint32_t kind; // 0 memory, 1 file, 2 shared source
        const uint8_t* data;
        Platform::FileHandle file;
        SharedStreamSource* source;
        uint64_t offset;
        uint64_t size;
    };

    // Copies (or drops, with a null buffer) count bytes; -1 when fewer arrived.
    int walk(void* buffer, uint64_t count);

    AllocatingBuffer m_buffer;
    qvstl::vector<Piece> m_pieces;
    DbObjectRef m_document;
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
