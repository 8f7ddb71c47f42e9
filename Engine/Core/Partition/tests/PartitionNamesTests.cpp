// Partition file paths stay under their root; derived instance GUIDs are OpenSSL's MD5 of their
// inputs, deterministic, and differ on retries.
#include "Engine/Core/Partition/PartitionNames.h"

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Text/Guid.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <set>
#include <string>

namespace km
{
namespace
{

TEST(PartitionNames, FilePathsJoinUnderTheRoot)
{
    struct Case
    {
        const char* root;
        const char* name;
        const char* path; // null: refused
    } cases[] = {
        {"/data", "Cars/Sedan", "/data/Cars/Sedan"},
        {"/data/", "Cars\\Sedan", "/data/Cars/Sedan"},
        {"", "Cars/Sedan", "Cars/Sedan"},
        {"\\data", "a", "/data/a"},
        {"/data", "a/..b/c..", "/data/a/..b/c.."},
        {"/data", "./a", "/data/./a"},
        {"/data", "..", nullptr},
        {"/data", "a/../../etc", nullptr},
        {"/data", "a\\..\\b", nullptr},
        {"/data", "/etc/passwd", nullptr},
        {"/data", "\\etc", nullptr},
        {"/data", "C:\\x", nullptr},
        {"/data", "{native}/etc", nullptr},
        {"/data", "", nullptr},
        {"/data", nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        String path("unchanged");
        const bool ok = partitionFilePath(c.root, c.name, path);
        EXPECT_EQ(ok, c.path != nullptr) << (c.name ? c.name : "(null)");
        EXPECT_STREQ(path.c_str(), c.path ? c.path : "unchanged");
    }
}

Guid opensslMd5Guid(const std::string& bytes)
{
    unsigned char digest[16];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    Guid guid;
    std::memcpy(&guid, digest, 16);
    return guid;
}

std::string littleEndian(uint32_t v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

TEST(PartitionNames, DerivedGuidsAreTheMd5OfTheirInputs)
{
    Guid partition{};
    ASSERT_TRUE(Guid::fromString("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", partition));
    const std::string guidBytes(reinterpret_cast<const char*>(&partition), 16);
    EXPECT_EQ(deriveInstanceGuid(partition, 3, "Game.Car", 0),
              opensslMd5Guid(guidBytes + littleEndian(3) + "Game.Car"));
    EXPECT_EQ(deriveInstanceGuid(partition, 3, "Game.Car", 2),
              opensslMd5Guid(guidBytes + littleEndian(3) + littleEndian(2) + "Game.Car"));
    // Deterministic, and consecutive instances (count grown by one) differ.
    EXPECT_EQ(deriveInstanceGuid(partition, 3, "Game.Car", 0),
              deriveInstanceGuid(partition, 3, "Game.Car", 0));
    EXPECT_NE(deriveInstanceGuid(partition, 3, "Game.Car", 0),
              deriveInstanceGuid(partition, 4, "Game.Car", 0));
}

TEST(PartitionNames, ATakenGuidIsRetriedWithADifferentInput)
{
    const Guid partition{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    const Guid first = deriveInstanceGuid(partition, 0, "T", 0);
    std::set<std::string> taken;
    auto key = [](const Guid& g) { return std::string(reinterpret_cast<const char*>(&g), 16); };
    taken.insert(key(first));
    taken.insert(key(deriveInstanceGuid(partition, 0, "T", 1)));
    const Guid chosen = generateInstanceGuid(
        partition, 0, "T", [&](const Guid& g) { return taken.count(key(g)) != 0; });
    EXPECT_EQ(chosen, deriveInstanceGuid(partition, 0, "T", 2));
    // Nothing taken: the first result stands.
    EXPECT_EQ(generateInstanceGuid(partition, 0, "T", [](const Guid&) { return false; }), first);
}

} // namespace
} // namespace km
