// Bundle headers and compressed blocks come from files: the header's counts, offsets and names
// and every block's sizes are checked before use, and a block that does not inflate to exactly
// its size fails instead of reading or writing outside its buffers.
//
// Input: a bundle file (the big-endian header length, the header, then the entries). The header
// is parsed; the bytes after it are read as a run of compressed blocks, each inflated whole and
// split in two at a point taken from its size.
#include "Engine/Core/Resource/BundleFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    if (size < 4)
        return 0;
    const uint32_t headerSize =
        uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    if (headerSize > size - 4 || headerSize > (1u << 20))
        return 0;
    struct alignas(16) Block
    {
        uint8_t bytes[16];
    };
    std::vector<Block> header(headerSize / 16 + 1);
    std::memcpy(header.data(), data + 4, headerSize);
    BundleView view;
    if (parseBundleHeader(reinterpret_cast<uint8_t*>(header.data()), headerSize, view))
    {
        uint32_t runs[kMaxTypeRuns];
        uint32_t runCount = 0;
        buildTypeRuns(view, runs, runCount);
        for (uint32_t i = 0; i < view.partitionCount + view.resourceCount; ++i)
            (void)std::strlen(view.entryName(i));
    }
    static std::vector<uint8_t> work(kScatterWorkBufferSize);
    size_t at = 4 + headerSize;
    while (size - at >= 8)
    {
        const CompressedBlockHeader block = readCompressedBlockHeader(data + at);
        at += 8;
        if (block.compressedSize > size - at)
            break;
        std::vector<uint8_t> z(data + at, data + at + block.compressedSize);
        inflateBlock(z.data(), uint32_t(z.size()), nullptr, 0, work.data(), uint32_t(work.size()),
                     block.uncompressedSize);
        const uint32_t split =
            block.compressedSize ? block.uncompressedSize % block.compressedSize : 0;
        std::vector<uint8_t> first(z.begin(), z.begin() + split);
        std::vector<uint8_t> second(z.begin() + split, z.end());
        inflateBlock(first.data(), uint32_t(first.size()), second.data(), uint32_t(second.size()),
                     work.data(), uint32_t(work.size()), block.uncompressedSize);
        at += block.compressedSize;
    }
    return 0;
}
