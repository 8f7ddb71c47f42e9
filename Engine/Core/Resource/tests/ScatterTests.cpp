// Scatter batches: copies and inflates land where their items say, whichever order the items
// come in and whether they run inline or over jobs; a block that does not inflate fails the
// batch; a full batch holds 4,096 items.
#include "Engine/Core/Resource/Scatter.h"

#include "BundleWriter.h"
#include "Engine/Core/Jobs/JobScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace km
{
namespace
{

std::vector<uint8_t> bytes(size_t n, uint32_t seed)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(seed * 13 + i * 7 + (i >> 7));
    return out;
}

// Three compressed blocks (the middle one split over two segments) and a raw span, cut into
// items of many sizes, shuffled; each result is compared with the source bytes.
void scatterAndCompare(bool inlineOnly)
{
    std::vector<std::vector<uint8_t>> plain;
    std::vector<std::vector<uint8_t>> packed;
    for (uint32_t b = 0; b < 3; ++b)
    {
        plain.push_back(bytes(kScatterWorkBufferSize - b * 1000, b));
        std::vector<uint8_t> block = test::compressBlocks(plain.back(), kScatterWorkBufferSize);
        packed.emplace_back(block.begin() + 8, block.end()); // without its header
    }
    const std::vector<uint8_t> raw = bytes(5000, 9);
    const size_t split = packed[1].size() / 3;
    const std::vector<uint8_t> head(packed[1].begin(), packed[1].begin() + split);
    const std::vector<uint8_t> tail(packed[1].begin() + split, packed[1].end());

    std::vector<ScatterItem> storage(kMaxScatterItems);
    ScatterBatch batch;
    batch.attach(storage.data(), 6);
    std::vector<std::vector<uint8_t>> out;
    std::vector<std::pair<const std::vector<uint8_t>*, uint32_t>> expected;
    std::vector<ScatterItem> items;
    for (uint32_t b = 0; b < 4; ++b)
    {
        const uint32_t size = b < 3 ? uint32_t(plain[b].size()) : uint32_t(raw.size());
        for (uint32_t at = 0, step = 1; at < size; at += step, step = step * 3 % 4097 + 1)
        {
            const uint32_t n = std::min(step, size - at);
            out.emplace_back(n);
            expected.emplace_back(b < 3 ? &plain[b] : &raw, at);
            ScatterItem item{b < 3, size, at, n, nullptr, nullptr, 0, 0, out.back().data()};
            if (b == 1)
            {
                item.first = head.data();
                item.firstSize = uint32_t(head.size());
                item.second = tail.data();
                item.secondSize = uint32_t(tail.size());
            }
            else if (b < 3)
            {
                item.first = packed[b].data();
                item.firstSize = uint32_t(packed[b].size());
            }
            else
            {
                // A raw span over two segments.
                item.first = raw.data();
                item.firstSize = 1234;
                item.second = raw.data() + 1234;
                item.secondSize = uint32_t(raw.size()) - 1234;
            }
            items.push_back(item);
        }
    }
    ASSERT_LE(items.size(), kMaxScatterItems);
    std::mt19937 random(7);
    std::shuffle(items.begin(), items.end(), random);
    for (const ScatterItem& item : items)
        batch.add(item);
    EXPECT_EQ(batch.count(), items.size());
    EXPECT_TRUE(batch.run(inlineOnly));
    EXPECT_EQ(batch.count(), 0u);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE(std::equal(out[i].begin(), out[i].end(),
                               expected[i].first->begin() + expected[i].second))
            << i;
}

} // namespace

TEST(Scatter, ItemsLandInPlaceInline)
{
    scatterAndCompare(true);
}

TEST(Scatter, ItemsLandInPlaceOverJobs)
{
    startJobScheduler(0);
    scatterAndCompare(false);
    stopJobScheduler();
}

TEST(Scatter, ABrokenBlockFailsTheBatchAndAFullBatchHoldsItsCapacity)
{
    std::vector<uint8_t> plain = bytes(1000, 1);
    std::vector<uint8_t> block = test::compressBlocks(plain);
    std::vector<uint8_t> packed(block.begin() + 8, block.end());
    packed[packed.size() - 2] ^= 0x55; // its checksum
    std::vector<ScatterItem> storage(kMaxScatterItems);
    ScatterBatch batch;
    batch.attach(storage.data(), 1);
    std::vector<uint8_t> out(10);
    batch.add(ScatterItem{true, 1000, 0, 10, packed.data(), nullptr, uint32_t(packed.size()), 0,
                          out.data()});
    EXPECT_FALSE(batch.run(true));
    // A block that claims more than the work buffer fails rather than overrunning it.
    packed[packed.size() - 2] ^= 0x55;
    batch.add(ScatterItem{true, kScatterWorkBufferSize + 1, 0, 10, packed.data(), nullptr,
                          uint32_t(packed.size()), 0, out.data()});
    EXPECT_FALSE(batch.run(true));
    batch.add(ScatterItem{true, 1000, 990, 10, packed.data(), nullptr, uint32_t(packed.size()), 0,
                          out.data()});
    EXPECT_TRUE(batch.run(true));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin() + 990));
    for (uint32_t i = 0; i < kMaxScatterItems; ++i)
    {
        EXPECT_FALSE(batch.full());
        batch.add(ScatterItem{false, 1, 0, 1, plain.data() + i % 1000, nullptr, 1, 0,
                              out.data() + i % 10});
    }
    EXPECT_TRUE(batch.full());
    EXPECT_TRUE(batch.run(true));
}

} // namespace km
