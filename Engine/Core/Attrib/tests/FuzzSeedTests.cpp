// The fuzz targets' seed corpora are in the tree and not empty.
#include <gtest/gtest.h>

#include <filesystem>

namespace
{

TEST(AttribFuzzSeeds, EveryTargetHasSeeds)
{
#ifdef KM_FUZZ_CORPUS_DIR
    for (const char* target : {"KeyTableFuzz", "CollectionLoadFuzz", "VaultBindFuzz"})
    {
        std::filesystem::path dir = std::filesystem::path(KM_FUZZ_CORPUS_DIR) / target;
        ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
        EXPECT_FALSE(std::filesystem::is_empty(dir)) << dir;
    }
#endif
}

} // namespace
