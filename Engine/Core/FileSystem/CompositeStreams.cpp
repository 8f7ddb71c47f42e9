// The composite streams of the file-system layer.
#include "Engine/Core/FileSystem/CompositeStreams.h"

#include "Engine/Core/FileSystem/NativeFileStream.h"
#include "Platform/System/FileReadAt.h"

#include <cstring>

namespace km
{
namespace
{

uint32_t readBig32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

} // namespace

// ---- MultiplexedStream -------------------------------------------------------------------------

MultiplexedStream::MultiplexedStream(Stream* source0, Stream* source1, Stream* const* sourceHolder,
                                     uint32_t tableLength)
    : NamedStream(StreamMode_In, "Multiplexed"), m_source0(source0), m_source1(source1),
      m_sourceHolder(sourceHolder)
{
    if (!source0 || tableLength % kRecordSize != 0)
        return;
    const uint32_t count = tableLength / kRecordSize;
    m_pieces.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t record[kRecordSize];
        if (source0->read(record, kRecordSize) != 0)
        {
            m_pieces.resize(0);
            return;
        }
        Piece& piece = m_pieces[i];
        piece.count = readBig32(record);
        piece.source = int32_t(readBig32(record + 4));
        piece.offset = (uint64_t(readBig32(record + 8)) << 32) | readBig32(record + 12);
        m_remaining += piece.count;
    }
    // Empty leading pieces are passed over as any other, and the first piece's source is
    // positioned as every later one's: a delta may well begin inside its base.
    while (m_current < m_pieces.size() && m_pieces[m_current].count == 0)
        ++m_current;
    m_valid = m_current >= m_pieces.size() || positionSource(m_pieces[m_current]);
}

Stream* MultiplexedStream::source(int32_t index) const
{
    switch (index)
    {
    case 0:
        return m_source0;
    case 1:
        return m_source1;
    case -1:
        return m_sourceHolder ? *m_sourceHolder : nullptr;
    default:
        return nullptr;
    }
}

bool MultiplexedStream::advance()
{
    while (++m_current < m_pieces.size() && m_pieces[m_current].count == 0)
    {
    }
    return m_current >= m_pieces.size() || positionSource(m_pieces[m_current]);
}

bool MultiplexedStream::positionSource(const Piece& piece)
{
    // Source 0's pieces follow each other in the file itself, right after the table.
    Stream* next = source(piece.source);
    if (!next)
        return false;
    if (piece.source == -1)
    {
        next->seek(piece.offset);
    }
    else if (piece.source == 1)
    {
        const uint64_t at = next->tell();
        if (piece.offset >= at && piece.offset - at <= kMaxReadGap)
            return next->skipByReading(piece.offset - at) == 0;
        next->seek(piece.offset);
    }
    return true;
}

int MultiplexedStream::readBytes(void* buffer, uint64_t count)
{
    uint8_t* dst = static_cast<uint8_t*>(buffer);
    while (count > 0)
    {
        if (m_current >= m_pieces.size())
            return -1;
        Piece& piece = m_pieces[m_current];
        Stream* from = source(piece.source);
        if (!from)
            return -1;
        const uint32_t chunk = count < piece.count ? uint32_t(count) : piece.count;
        const int result = from->read(dst, chunk);
        if (result != 0)
            return result;
        piece.count -= chunk;
        m_remaining -= chunk;
        m_position += chunk;
        dst += chunk;
        count -= chunk;
        if (piece.count == 0 && !advance())
            return -1;
    }
    return 0;
}

// ---- SharedStreamSource ------------------------------------------------------------------------

SharedStreamSource* SharedStreamSource::create(Stream* stream)
{
    return new SharedStreamSource(stream);
}

SharedStreamSource::SharedStreamSource(Stream* stream) : m_stream(stream)
{
    const NativeFileStream* native = dynamic_cast<const NativeFileStream*>(stream);
    m_file = native ? native->file() : Platform::kInvalidFile;
    m_size = stream->size();
}

SharedStreamSource::~SharedStreamSource()
{
    delete m_stream;
}

void SharedStreamSource::release()
{
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

bool SharedStreamSource::readAt(void* buffer, uint64_t count, uint64_t offset)
{
    if (count == 0)
        return true;
    if (offset > m_size || count > m_size - offset)
        return false;
    if (m_file != Platform::kInvalidFile)
    {
        const int64_t got = Platform::fileReadAt(m_file, buffer, count, int64_t(offset));
        return got >= 0 && uint64_t(got) == count;
    }
    m_lock.lock();
    m_stream->seek(offset);
    const bool ok = m_stream->tell() == offset && m_stream->read(buffer, count) == 0;
    m_lock.unlock();
    return ok;
}

// ---- PieceStream -------------------------------------------------------------------------------

PieceStream::PieceStream(Allocator* allocator, const char* name)
    : NamedStream(StreamMode_In, name), m_buffer(allocator, "AllocatingBuffer")
{
}

PieceStream::~PieceStream()
{
    for (Piece& piece : m_pieces)
    {
        if (piece.source)
            piece.source->release();
    }
}

void PieceStream::addMemoryPiece(const void* data, uint32_t size)
{
    m_pieces.push_back(Piece{0, static_cast<const uint8_t*>(data), Platform::kInvalidFile, nullptr,
                             0, uint64_t(size)});
}

void PieceStream::addFilePiece(Platform::FileHandle file, uint64_t offset, uint64_t size)
{
    m_pieces.push_back(Piece{1, nullptr, file, nullptr, offset, size});
}

void PieceStream::addSourcePiece(SharedStreamSource* source, uint64_t offset, uint64_t size)
{
    source->addRef();
    m_pieces.push_back(Piece{2, nullptr, Platform::kInvalidFile, source, offset, size});
}

void PieceStream::seek(uint64_t position)
{
    m_current = 0;
    m_inPiece = 0;
    m_remaining = m_total;
    walk(nullptr, position < m_total ? position : m_total);
}

int PieceStream::walk(void* buffer, uint64_t count)
{
    uint8_t* dst = static_cast<uint8_t*>(buffer);
    int result = 0;
    if (count > m_remaining)
    {
        count = m_remaining;
        result = -1;
    }
    while (count > 0)
    {
        if (m_current >= m_pieces.size())
            return -1;
        const Piece& piece = m_pieces[m_current];
        const uint64_t available = piece.size - m_inPiece;
        const uint64_t chunk = count < available ? count : available;
        if (dst && chunk > 0)
        {
            if (piece.kind == 0)
            {
                std::memcpy(dst, piece.data + m_inPiece, chunk);
            }
            else if (piece.kind == 1)
            {
                const int64_t got =
                    Platform::fileReadAt(piece.file, dst, chunk, int64_t(piece.offset + m_inPiece));
                if (got < 0 || uint64_t(got) != chunk)
                    return -1;
            }
            else if (piece.kind == 2)
            {
                if (!piece.source->readAt(dst, chunk, piece.offset + m_inPiece))
                    return -1;
            }
            else
            {
                return -1;
            }
            dst += chunk;
        }
        m_remaining -= chunk;
        count -= chunk;
        if (available > chunk || (available == chunk && count == 0))
        {
            // A read that ends exactly at a piece's end stays on that piece.
            m_inPiece += chunk;
            break;
        }
        ++m_current;
        m_inPiece = 0;
    }
    return result;
}

// ---- ForwardingStream --------------------------------------------------------------------------

ForwardingStream::ForwardingStream(Stream* inner)
    : NamedStream(inner->mode(), inner->getName()), m_inner(inner)
{
}

// ---- RangeStream -------------------------------------------------------------------------------

RangeStream* RangeStream::create(Stream* inner, int64_t offset, int64_t length, bool owned)
{
    inner->seek(0);
    const uint64_t size = inner->remaining();
    const uint64_t start = offset < 0 ? 0 : (uint64_t(offset) < size ? uint64_t(offset) : size);
    const uint64_t left = size - start;
    const uint64_t span = length < 0 ? left : (uint64_t(length) < left ? uint64_t(length) : left);
    return new RangeStream(inner, start, span, owned);
}

int RangeStream::readBytes(void* buffer, uint64_t count)
{
    const uint64_t left = remaining();
    if (count <= left)
        return inner()->read(buffer, count);
    const int result = inner()->read(buffer, left);
    return result != 0 ? result : -1;
}

void RangeStream::skip(uint64_t count)
{
    const uint64_t left = remaining();
    inner()->skip(count < left ? count : left);
}

} // namespace km
