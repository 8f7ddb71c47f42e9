// The component tree fuzz target over its committed seeds, so an ordinary test run covers them.
#include "../fuzz/ComponentTreeFuzz.cpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{

TEST(ComponentTreeFuzzSeeds, EverySeedRuns)
{
#ifdef KM_FUZZ_CORPUS_DIR
    uint32_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(KM_FUZZ_CORPUS_DIR) +
                                                                 "/ComponentTreeFuzz"))
    {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
            0);
        ++seeds;
    }
    EXPECT_GE(seeds, 6u);
#endif
}

} // namespace
