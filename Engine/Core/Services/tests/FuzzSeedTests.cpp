// Seeds for fuzz/RelocateBlobFuzz and fuzz/HttpStatusLineFuzz, written to fuzz-corpus/ of the
// working directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

void writeSeeds(const char* target, const std::vector<std::string>& seeds)
{
    const std::filesystem::path dir = std::filesystem::path("fuzz-corpus") / target;
    std::filesystem::create_directories(dir);
    int n = 0;
    for (const std::string& seed : seeds)
    {
        std::ofstream out(dir / ("seed" + std::to_string(n++)), std::ios::binary);
        out.write(seed.data(), std::streamsize(seed.size()));
        ASSERT_TRUE(out.good());
    }
}

std::string blobSeed(std::vector<uint32_t> table, std::vector<uint32_t> blobWords)
{
    std::string s(1, char(table.size()));
    s.append(reinterpret_cast<const char*>(table.data()), table.size() * 4);
    s.append(reinterpret_cast<const char*>(blobWords.data()), blobWords.size() * 4);
    return s;
}

} // namespace

TEST(FuzzSeeds, Write)
{
    writeSeeds("RelocateBlobFuzz", {blobSeed({0, 8}, {12, 0, 4, 0}), blobSeed({}, {1, 2}),
                                    blobSeed({13}, {0, 0, 0, 0, 0, 0}), blobSeed({4, 4}, {0, 4, 8}),
                                    blobSeed({2, 0}, {0, 0})});
    writeSeeds("HttpStatusLineFuzz", {"HTTP/1.1 404 Not Found", "HTTP/1.0 200 OK", "HTTP/1.1 200",
                                      "HTTP/", "HTTP/1.1 99999999999999999 x"});
}
