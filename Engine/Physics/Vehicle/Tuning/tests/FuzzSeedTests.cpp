// The fill's fuzz seeds are in the tree, and each runs clean through the same case here.
#include "TuningFillCase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{

TEST(TuningFuzzSeeds, SeedsRunClean)
{
#ifdef KM_FUZZ_CORPUS_DIR
    const std::filesystem::path dir = std::filesystem::path(KM_FUZZ_CORPUS_DIR) / "TuningFillFuzz";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
    {
        std::ifstream file(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
        EXPECT_TRUE(tuningtest::runTuningFillCase(bytes.data(), bytes.size())) << entry.path();
        ++seeds;
    }
    EXPECT_GT(seeds, 0);
#endif
}

TEST(TuningFuzzSeeds, EveryCollectionAndManyRatios)
{
    // All collections present, full layouts, 23 gear ratios.
    const uint8_t bytes[] = {0x7f, 1, 1, 1, 23};
    EXPECT_TRUE(tuningtest::runTuningFillCase(bytes, sizeof bytes));
}

} // namespace
