// The compressed-segment reader.
#include "Engine/Core/Stream/SegmentedZlibInStream.h"

#include <zlib.h>

#include <cstring>

namespace km
{

SegmentedZlibInStream::SegmentedZlibInStream(Stream* inner, uint32_t totalSize)
    : InStream("segzin"), m_inner(inner), m_totalSize(totalSize)
{
}

int SegmentedZlibInStream::loadSegment()
{
    // Inner streams that answer 0 for a read past their end (the buffered file stream) would
    // leave stale bytes behind, so every read is checked against what is left first.
    uint8_t header[kHeaderSize];
    if (m_inner->remaining() < kHeaderSize)
        return -1;
    int result = m_inner->read(header, kHeaderSize);
    if (result != 0)
        return result;
    const uint32_t compressed = (uint32_t(header[4]) << 24) | (uint32_t(header[5]) << 16) |
                                (uint32_t(header[6]) << 8) | uint32_t(header[7]);
    if (compressed > kStagingSize || m_inner->remaining() < compressed)
        return -1;
    result = m_inner->read(m_staging, compressed);
    if (result != 0)
        return result;
    uLongf inflated = kBlockSize;
    if (uncompress(m_block, &inflated, m_staging, compressed) != Z_OK)
        return -1;
    m_blockPosition = 0;
    m_blockLeft = uint32_t(inflated);
    return 0;
}

int SegmentedZlibInStream::readBytes(void* buffer, uint64_t count)
{
    uint8_t* dst = static_cast<uint8_t*>(buffer);
    while (count > 0)
    {
        if (m_blockLeft == 0)
        {
            const int result = loadSegment();
            if (result != 0)
                return result;
            continue;
        }
        const uint32_t take = count < m_blockLeft ? uint32_t(count) : m_blockLeft;
        std::memcpy(dst, m_block + m_blockPosition, take);
        m_blockPosition += take;
        m_blockLeft -= take;
        m_delivered += take;
        dst += take;
        count -= take;
    }
    return 0;
}

void SegmentedZlibInStream::seek(uint64_t position)
{
    if (position > m_delivered)
        skipByReading(position - m_delivered);
}

} // namespace km
