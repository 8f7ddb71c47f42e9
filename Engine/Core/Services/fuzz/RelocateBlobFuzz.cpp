// Blob relocation over arbitrary tables and blobs: the first byte gives the number of table
// words, the table follows, the rest is the blob. A refused table must leave the blob as it was;
// an accepted one must leave every listed word null or designating a place inside the blob.
#include "Engine/Core/Services/BlobRelocation.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t words = data[0] % 16;
    if (size < 1 + words * 4)
        return 0;
    std::vector<uint32_t> table(words);
    if (words)
        std::memcpy(table.data(), data + 1, words * 4);
    // Keep offsets near the blob so both sides of the bounds are exercised.
    for (uint32_t& offset : table)
        offset %= 256;
    std::vector<uint8_t> blob(data + 1 + words * 4, data + size);
    const std::vector<uint8_t> before = blob;
    void* result =
        km::relocateBlob(blob.data(), uint32_t(blob.size()), table.data(), uint32_t(words * 4));
    if (!result)
    {
        if (blob != before)
            abort();
        return 0;
    }
    for (uint32_t offset : table)
    {
        const auto* target = static_cast<const uint8_t*>(km::relocatedTarget(blob.data(), offset));
        // A word of 0 reads as null (a word never designates itself).
        if (target && (target < blob.data() || target > blob.data() + blob.size()))
            abort();
    }
    return 0;
}
