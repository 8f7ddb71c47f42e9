// Fuzzes the builder end to end: BuildTree over entry boxes from the input, WriteBranchNodes into
// a tree of the counted size, then KDTree::Validate and a box and a line walk over the result.
// Finite input (each box's corners put in order) must always give a tree that validates and an
// entry order that is a permutation; non-finite input must still end.
//
// Input: a 12-byte header (leaf size, fractions, large-entry leaf count, area ratio, a query box
// index, padding), then 24-byte entry boxes (at most 4096).
#include "External/Qv/Collision/tests/TreeFixtures.h"
#include "External/Qv/Collision/trees/KDTreeIterators.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

using namespace zw::collision;
using namespace zw::collision::test;

namespace
{

constexpr size_t HeaderSize = 12;
constexpr size_t MaxEntries = 4096;

bool Finite(const EntryBox& box)
{
    for (int a = 0; a < 3; ++a)
        if (!std::isfinite(box.m_min[a]) || !std::isfinite(box.m_max[a]))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < HeaderSize)
        return 0;
    size_t count = (size - HeaderSize) / sizeof(EntryBox);
    if (count > MaxEntries)
        count = MaxEntries;
    std::vector<EntryBox> boxes(count);
    if (count != 0)
        std::memcpy(boxes.data(), data + HeaderSize, count * sizeof(EntryBox));
    bool finite = true;
    for (EntryBox& box : boxes)
    {
        if (!Finite(box))
        {
            finite = false;
            continue;
        }
        for (int a = 0; a < 3; ++a)
            if (box.m_min[a] > box.m_max[a])
                std::swap(box.m_min[a], box.m_max[a]);
    }

    const uint32_t maxEntriesPerLeaf = 1u + data[0] % 8u;
    const float largeEntryFraction = float(data[1]) / 128.0f;
    const float minSideFraction = float(data[2]) / 256.0f;
    const uint32_t largeEntryLeafCount = data[3] % 16u;
    const float largeEntryAreaRatio = float(data[4]) / 255.0f;

    CountingAllocator allocator;
    {
        KDTreeBuilder builder(&allocator);
        const uint32_t n = uint32_t(count);
        const uint32_t nodes =
            builder.BuildTree(n, boxes.data(), maxEntriesPerLeaf, largeEntryFraction,
                              minSideFraction, largeEntryLeafCount, largeEntryAreaRatio);
        if (!builder.m_success || (n != 0 && nodes % 2 != 1))
            std::abort();
        std::unique_ptr<HandTree> tree = WriteTree(builder, n);
        if (tree == nullptr)
            std::abort();
        const int valid = tree->tree.Validate();
        if (finite && valid != 1)
            std::abort();
        if (finite && n != 0)
        {
            std::vector<bool> seen(n, false);
            for (uint32_t p = 0; p < n; ++p)
            {
                const uint32_t e = builder.m_entryOrder[p];
                if (e >= n || seen[e])
                    std::abort();
                seen[e] = true;
            }
        }
        if (valid == 1 && n != 0)
        {
            const EntryBox& q = boxes[data[5] % n];
            KDTreeBoxIterator box;
            box.Initialize(&tree->tree, BoundingBox(Vector3(q.m_min[0], q.m_min[1], q.m_min[2]),
                                                    Vector3(q.m_max[0], q.m_max[1], q.m_max[2])));
            uint32_t entry;
            while (box.NextEntry(&entry))
                if (entry >= n)
                    std::abort();
            KDTreeLineIterator line;
            line.Initialize(&tree->tree, Vector3(q.m_min[0], q.m_min[1], q.m_min[2]),
                            Vector3(q.m_max[0], q.m_max[1], q.m_max[2]), float(data[6]) / 16.0f);
            while (line.NextEntry(&entry))
                if (entry >= n)
                    std::abort();
        }
        builder.Release();
    }
    if (allocator.live != 0 || allocator.zeroSized != 0)
        std::abort();
    return 0;
}
