// The fuzz targets' seeds are what they claim to be: a body that loads, a damaged one that
// loads nothing, a header that checks and one that does not.
#include "Engine/Game/Client/Profile/ProfileOptions.h"
#include "Engine/Game/Client/Profile/ProfileSaveData.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace km
{
namespace
{

std::vector<uint8_t> seed(const char* target, const char* name)
{
    std::ifstream file(std::string(KM_FUZZ_CORPUS_DIR) + "/" + target + "/" + name,
                       std::ios::binary);
    EXPECT_TRUE(file.good()) << target << "/" << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

TEST(ProfileFuzzSeeds, BodiesAndHeaders)
{
    ProfileOptions stores[kProfileCategoryCount];
    ProfileOptions* pointers[kProfileCategoryCount];
    for (uint32_t i = 0; i < kProfileCategoryCount; ++i)
        pointers[i] = &stores[i];
    auto entries = seed("ProfileBodyReadFuzz", "entries");
    ASSERT_TRUE(readProfileBody(pointers, entries.data(), uint32_t(entries.size())));
    EXPECT_FLOAT_EQ(stores[0].getFloat("MasterVolume", -1.0f), 0.5f);
    auto empty = seed("ProfileBodyReadFuzz", "empty");
    EXPECT_TRUE(readProfileBody(pointers, empty.data(), uint32_t(empty.size())));
    auto bad = seed("ProfileBodyReadFuzz", "bad_length");
    EXPECT_FALSE(readProfileBody(pointers, bad.data(), uint32_t(bad.size())));

    auto header = seed("ProfileHeaderCheckFuzz", "header");
    EXPECT_TRUE(checkProfileChecksum(header.data(), uint32_t(header.size())));
    auto old = seed("ProfileHeaderCheckFuzz", "old_version");
    EXPECT_TRUE(checkProfileChecksum(old.data(), uint32_t(old.size())));
    auto broken = seed("ProfileHeaderCheckFuzz", "bad_checksum");
    EXPECT_FALSE(checkProfileChecksum(broken.data(), uint32_t(broken.size())));
}

} // namespace
} // namespace km
