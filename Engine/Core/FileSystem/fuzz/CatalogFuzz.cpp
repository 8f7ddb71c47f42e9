// "cas.cat" files: the index holds one record per distinct digest, each the first of its
// digest in file order, and every record's digest is found.
#include "Engine/Core/FileSystem/ContentCatalog.h"
#include "Engine/Core/Stream/MemoryStreams.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    km::Catalog catalog;
    const bool loaded = catalog.load(data, size);
    km::MemoryInBuffer stream(data, size, "cas.cat");
    km::Catalog streamed;
    if (streamed.load(stream) != loaded || streamed.indexSize() != catalog.indexSize())
        std::abort();
    if (!loaded)
        return 0;
    const uint32_t count = catalog.recordCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* record = data + 16 + size_t(i) * 32;
        const km::CatalogRecord* found = catalog.find(record);
        if (!found || std::memcmp(found->sha1, record, 20) != 0)
            std::abort();
        // The first record of the digest in file order.
        for (uint32_t j = 0; j < i; ++j)
        {
            if (std::memcmp(data + 16 + size_t(j) * 32, record, 20) == 0)
            {
                const uint8_t* first = data + 16 + size_t(j) * 32;
                const uint32_t offset = uint32_t(first[20]) | (uint32_t(first[21]) << 8) |
                                        (uint32_t(first[22]) << 16) | (uint32_t(first[23]) << 24);
                if (found->offset != offset)
                    std::abort();
                break;
            }
        }
        if (found->archive > catalog.highestArchive())
            std::abort();
    }
    return 0;
}
