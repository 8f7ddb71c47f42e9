// Reads a stream of zlib-compressed segments as one byte stream. Each segment is an 8-byte
// header of two big-endian 32-bit words (the first is not used by the reader, the second is the
// compressed length) followed by that many bytes of zlib data that inflate to at most 65,536
// bytes. The reader inflates one segment at a time into its block and serves reads from it.
//
// Malformed input fails the read with -1: a header or body cut short, a compressed length above
// the 78,656-byte staging buffer, or data that does not inflate. The object holds both buffers
// (about 144 KB), so it belongs on the heap.
#pragma once

#include "Engine/Core/Stream/NamedStream.h"

namespace km
{

class SegmentedZlibInStream : public InStream
{
public:
    static constexpr uint32_t kBlockSize = 65536;
    static constexpr uint32_t kStagingSize = 78656;
    static constexpr uint32_t kHeaderSize = 8;

    // totalSize is the number of bytes the segments inflate to; the inner stream is not owned.
    SegmentedZlibInStream(Stream* inner, uint32_t totalSize);

    int readBytes(void* buffer, uint64_t count) override;
    uint64_t remaining() override
    {
        return m_delivered < m_totalSize ? m_totalSize - m_delivered : 0;
    }
    // Reads forward and discards.
    void skip(uint64_t count) override { skipByReading(count); }
    // Only forward positions can be reached; a position behind the current one is ignored.
    void seek(uint64_t position) override;
    uint64_t tell() override { return m_delivered; }

private:
    // Reads and inflates the next segment into the block.
    int loadSegment();

    Stream* m_inner;
    uint32_t m_totalSize;
    uint32_t m_delivered = 0;
    uint32_t m_blockPosition = 0;
    uint32_t m_blockLeft = 0;
    uint8_t m_block[kBlockSize];
    uint8_t m_staging[kStagingSize];
};

} // namespace km
