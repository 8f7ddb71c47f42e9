#include "StreamTestUtil.h"

#include "Engine/Core/Stream/Digest.h"
#include "Engine/Core/Stream/DigestText.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Core/Text/Guid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace km;
using streamtest::CountingAllocator;
using streamtest::lcgBytes;

namespace
{

std::string hex(const uint8_t* bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i)
    {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Digests of lcgBytes(n + 7, n) from Python's hashlib.
struct Oracle
{
    size_t n;
    const char* md5;
    const char* sha1;
};
const Oracle kOracle[] = {
    {0, "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {1, "c81e728d9d4c2f636f067f89cc14862c", "da4b9237bacccdf19c0760cab7aec4a8359010b0"},
    {55, "2b4e881e07619bc82f988c29c5b968c3", "a6bcbfbd62b16b73149c55729378112b01a411b4"},
    {56, "41e5ab9c6b1ffc4dabe4f5b6fa2f2946", "6e4295cd9010356192c6650b2a64d7e27713ed35"},
    {63, "859e97cee7fd0f663718a39feaabcf07", "3db4f9b3544a7627e6edbfc8b0eae59d49664c47"},
    {64, "bc475a5fea420d91e7566ecec9825dd9", "d96ad563223ad63b3846768e16246516097a5db2"},
    {65, "23dad219f6ca00cc36434a09a726f757", "5833a05e1de005d8f4985c3b4dc4e29e45725200"},
    {1000, "404ad82ef098fbc90d03d54f6dfa1365", "560d1c9450eb6602ddee49de8c3012e731a37475"},
    {65536, "eb7de82416214884dc20a614a10ad267", "ff1417acd11acc438e684b3c2b91478c0b2f780c"},
    {100000, "1ee740c5ce69ae023e7f07a5ef269295", "53b029ad300932f63f02b5865141a47ad9e14344"},
};

} // namespace

TEST(Digest, OneCallDigestsMatchHashlib)
{
    for (const Oracle& o : kOracle)
    {
        const auto bytes = lcgBytes(uint32_t(o.n + 7), o.n);
        uint8_t md5[kMd5Size], sha1[kSha1Size];
        EXPECT_EQ(md5OfBytes(md5, bytes.data(), bytes.size()), md5);
        EXPECT_EQ(hex(md5, kMd5Size), o.md5) << o.n;
        EXPECT_EQ(sha1OfBytes(sha1, bytes.data(), bytes.size()), sha1);
        EXPECT_EQ(hex(sha1, kSha1Size), o.sha1) << o.n;
    }
}

TEST(Digest, OneCallDigestsReuseTheirContextAcrossCallsAndThreads)
{
    // Each thread alternates the two algorithms and the input sizes, so every call starts from a
    // context the previous call of another kind left behind.
    std::vector<std::vector<uint8_t>> inputs;
    for (const Oracle& o : kOracle)
        inputs.push_back(lcgBytes(uint32_t(o.n + 7), o.n));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int round = 0; round < 50; ++round)
                {
                    const size_t i = size_t(t + round) % inputs.size();
                    uint8_t md5[kMd5Size], sha1[kSha1Size];
                    md5OfBytes(md5, inputs[i].data(), inputs[i].size());
                    sha1OfBytes(sha1, inputs[i].data(), inputs[i].size());
                    if (hex(md5, kMd5Size) != kOracle[i].md5 ||
                        hex(sha1, kSha1Size) != kOracle[i].sha1)
                        ++wrong;
                }
            });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Digest, Md5OfTwoPieces)
{
    const auto bytes = lcgBytes(9, 300);
    uint8_t md5[kMd5Size];
    md5OfBytes(md5, bytes.data(), 100, bytes.data() + 100, 200);
    EXPECT_EQ(hex(md5, kMd5Size), "742a4a63e9cdb10f4cb265a4255f9a40");
    uint8_t firstOnly[kMd5Size], whole[kMd5Size];
    md5OfBytes(firstOnly, bytes.data(), 100, bytes.data() + 100, 0);
    md5OfBytes(whole, bytes.data(), 100);
    EXPECT_EQ(hex(firstOnly, kMd5Size), hex(whole, kMd5Size));
}

TEST(Digest, StreamsMatchOneCallAndRestart)
{
    const auto bytes = lcgBytes(1007, 1000);
    RawMd5Buffer md5;
    EXPECT_STREQ(md5.getName(), "RawMd5Buffer");
    EXPECT_EQ(md5.write(bytes.data(), 300), 0);
    EXPECT_EQ(md5.write(bytes.data() + 300, 700), 0);
    uint8_t d[kSha1Size];
    EXPECT_EQ(hex(md5.digest(d), kMd5Size), "404ad82ef098fbc90d03d54f6dfa1365");
    EXPECT_EQ(hex(md5.digest(d), kMd5Size), "d41d8cd98f00b204e9800998ecf8427e");

    Sha1Stream sha1;
    EXPECT_STREQ(sha1.getName(), "SHA1");
    for (size_t i = 0; i < bytes.size(); i += 7)
        sha1.write(bytes.data() + i, std::min<size_t>(7, bytes.size() - i));
    EXPECT_EQ(hex(sha1.digest(d), kSha1Size), "560d1c9450eb6602ddee49de8c3012e731a37475");
}

TEST(Md5StreamWriter, DigestNeedsTheFlush)
{
    CountingAllocator allocator;
    const auto bytes = lcgBytes(100007, 100000);
    {
        Md5StreamWriter writer(&allocator);
        EXPECT_EQ(allocator.live, 2); // the raw buffer and the block
        EXPECT_EQ(writer.blockSize(), 65536u);
        for (size_t i = 0; i < bytes.size(); i += 1000)
            EXPECT_EQ(writer.write(bytes.data() + i, 1000), 0);
        // Only the one full block went down so far.
        EXPECT_EQ(writer.bytesInBlock(), 100000u - 65536u);
        uint8_t partial[kMd5Size], expected[kMd5Size];
        md5OfBytes(expected, bytes.data(), 65536);
        writer.rawBuffer().digest(partial);
        EXPECT_EQ(hex(partial, kMd5Size), hex(expected, kMd5Size));
    }
    EXPECT_EQ(allocator.live, 0);
    {
        Md5StreamWriter writer(&allocator);
        writer.write(bytes.data(), bytes.size());
        writer.flush();
        uint8_t d[kMd5Size];
        EXPECT_EQ(hex(writer.rawBuffer().digest(d), kMd5Size), "1ee740c5ce69ae023e7f07a5ef269295");
    }
    EXPECT_EQ(allocator.live, 0);
}

TEST(Digest, WriteSha1Digest)
{
    uint8_t digest[kSha1Size];
    for (uint8_t i = 0; i < kSha1Size; ++i)
        digest[i] = i;
    uint8_t memory[32];
    MemoryOutBuffer out(memory, sizeof(memory), false);
    EXPECT_EQ(&writeSha1Digest(out, digest), &out);
    EXPECT_EQ(out.memoryBufferSize(), 20u);
    EXPECT_EQ(memory[19], 19);
}

TEST(HashedBlob, DigestIsComputedOnceAndCached)
{
    auto bytes = lcgBytes(1007, 1000);
    auto* blob = new HashedBlob(bytes.data(), 1000, true);
    blob->addRef();
    EXPECT_FALSE(blob->ownsData());
    EXPECT_FALSE(blob->hasSha1());
    EXPECT_EQ(blob->storedSize(), 1000u);
    EXPECT_FALSE(blob->storedSizeSet());
    EXPECT_EQ(hex(blob->getSha1(), kSha1Size), "560d1c9450eb6602ddee49de8c3012e731a37475");
    EXPECT_TRUE(blob->hasSha1());
    bytes[0] ^= 0xFF; // a second call does not hash again
    EXPECT_EQ(hex(blob->getSha1(), kSha1Size), "560d1c9450eb6602ddee49de8c3012e731a37475");
    blob->setStoredSize(12);
    EXPECT_EQ(blob->storedSize(), 12u);
    EXPECT_TRUE(blob->storedSizeSet());
    blob->release();

    auto* owned = new HashedBlob(64);
    owned->addRef();
    owned->addRef();
    EXPECT_TRUE(owned->ownsData());
    uint8_t digest[kSha1Size] = {1, 2, 3};
    owned->setSha1(digest);
    EXPECT_EQ(owned->getSha1()[2], 3);
    owned->release();
    EXPECT_EQ(owned->refCount(), 1);
    owned->release();
}

TEST(DigestText, IdentifierAndNumberTexts)
{
    Guid guid{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
    EXPECT_STREQ(guidToString(guid).c_str(), "01234567-89AB-CDEF-0123-456789ABCDEF");
    uint8_t sha1[kSha1Size];
    sha1OfBytes(sha1, "", 0);
    EXPECT_STREQ(sha1ToString(sha1).c_str(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_STREQ(int64ToString(-9223372036854775807LL - 1).c_str(), "-9223372036854775808");
    String dst("old text");
    EXPECT_TRUE(int64ToString(dst, 42));
    EXPECT_STREQ(dst.c_str(), "42");
    EXPECT_TRUE(guidToString(dst, guid));
    EXPECT_EQ(dst.size(), 36u);
    EXPECT_TRUE(sha1ToString(dst, sha1));
    EXPECT_EQ(dst.size(), 40u);
}
