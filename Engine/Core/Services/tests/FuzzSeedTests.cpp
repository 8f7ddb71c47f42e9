// The committed seeds of fuzz/RelocateBlobFuzz and fuzz/HttpStatusLineFuzz (fuzz/corpus/) reach
// both answers of their readers: each seed is accepted or refused as its name says.
#include "Engine/Core/Services/BlobRelocation.h"
#include "Engine/Core/Services/PlatformServices.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

std::string readSeed(const char* target, const char* name)
{
    std::ifstream file(std::string(KM_FUZZ_CORPUS_DIR) + "/" + target + "/" + name,
                       std::ios::binary);
    EXPECT_TRUE(file.good()) << target << "/" << name;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

TEST(FuzzSeeds, RelocationSeedsAreAcceptedOrRefusedAsNamed)
{
    // A seed is the number of table words, the table, then the blob (as the target reads it).
    const struct
    {
        const char* name;
        bool accepted;
    } cases[] = {{"two-words", true},
                 {"no-table", true},
                 {"unaligned-word", true},
                 {"listed-twice", false},
                 {"overlapping", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string seed = readSeed("RelocateBlobFuzz", c.name);
        ASSERT_FALSE(seed.empty());
        const size_t words = uint8_t(seed[0]);
        ASSERT_GE(seed.size(), 1 + words * 4);
        std::vector<uint32_t> table(words + 1); // never empty, so data() is never null
        std::memcpy(table.data(), seed.data() + 1, words * 4);
        std::vector<uint8_t> blob(seed.begin() + 1 + words * 4, seed.end());
        void* result =
            km::relocateBlob(blob.data(), uint32_t(blob.size()), table.data(), uint32_t(words * 4));
        EXPECT_EQ(result != nullptr, c.accepted);
    }

    // The two words of the first seed held offsets 12 and 4; they now designate those places.
    const std::string seed = readSeed("RelocateBlobFuzz", "two-words");
    std::vector<uint8_t> blob(seed.begin() + 9, seed.end());
    const uint32_t table[2] = {0, 8};
    ASSERT_NE(km::relocateBlob(blob.data(), uint32_t(blob.size()), table, 8), nullptr);
    EXPECT_EQ(km::relocatedTarget(blob.data(), 0), blob.data() + 12);
    EXPECT_EQ(km::relocatedTarget(blob.data(), 8), blob.data() + 4);
}

TEST(FuzzSeeds, StatusLineSeedsParseAsNamed)
{
    const struct
    {
        const char* name;
        bool parsed;
        int32_t code;
    } cases[] = {{"not-found", true, 404},
                 {"ok", true, 200},
                 {"no-reason", false, 0},
                 {"cut", false, 0},
                 {"huge-code", true, INT32_MAX}}; // a code beyond 32 bits is held at the limit
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string line = readSeed("HttpStatusLineFuzz", c.name);
        int32_t code = -1;
        EXPECT_EQ(km::parseHttpStatusLine(line.data(), code), c.parsed);
        if (c.parsed)
        {
            EXPECT_EQ(code, c.code);
        }
    }
}
