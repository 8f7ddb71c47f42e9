// Fuzzes the three KD-tree checks on node arrays from the input, as loaded data would give them:
// any indices, counts, axes and extents (NaN included). The node array is exactly as long as the
// input says, so a read past it is caught. Sub-trees are cut from the same array.
//
// Input: a fixed header (entry count, sub-tree offset, tree box, up to three sub-trees as
// first node, node count and entry count), then 32-byte branch nodes to the end.
#include "External/Qv/Collision/trees/KDTree.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace zw::collision;

namespace
{

struct Header
{
    uint32_t numEntries;
    uint32_t subTreeOffset;
    float box[6];
    uint8_t numSubTrees;
    uint8_t subTreeFirst[3];
    uint8_t subTreeCount[3];
    uint8_t unused;
    uint32_t subTreeEntries[3];
};
static_assert(sizeof(Header) == 52);

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The checks print a line per fault; the runs need none of them.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < sizeof(Header))
        return 0;
    Header header;
    std::memcpy(&header, data, sizeof header);
    const size_t numNodes = (size - sizeof header) / sizeof(BranchNode);
    std::vector<BranchNode> nodes(numNodes);
    if (numNodes != 0)
        std::memcpy(nodes.data(), data + sizeof header, numNodes * sizeof(BranchNode));

    const BoundingBox box(Vector3(header.box[0], header.box[1], header.box[2]),
                          Vector3(header.box[3], header.box[4], header.box[5]));
    BranchNode* array = numNodes != 0 ? nodes.data() : nullptr;

    KDTree tree;
    tree.Initialize(uint32_t(numNodes), header.numEntries, box, array);
    (void)tree.Validate();

    // The whole array as one sub-tree numbered from the header's offset.
    KDSubTree sub;
    sub.Initialize(&tree, 0, uint32_t(numNodes), header.numEntries, 0, box);
    sub.m_branchIndexOffset = header.subTreeOffset;
    (void)sub.Validate();

    // Sub-trees cut from the array; a count beyond the array is cut short.
    KDTreeWithSubTrees withSubTrees;
    static_cast<KDTree&>(withSubTrees) = tree;
    KDSubTree subTrees[3];
    const uint32_t numSubTrees = header.numSubTrees % 4u;
    for (uint32_t s = 0; s < numSubTrees; ++s)
    {
        uint32_t first = header.subTreeFirst[s];
        uint32_t count = header.subTreeCount[s];
        if (first > numNodes)
            first = uint32_t(numNodes);
        if (count > numNodes - first)
            count = uint32_t(numNodes - first);
        if (array == nullptr)
            count = 0;
        subTrees[s].Initialize(&tree, first, count, header.subTreeEntries[s], 0, box);
        if (array == nullptr)
            subTrees[s].m_branchNodes = nullptr;
    }
    withSubTrees.m_numSubTrees = numSubTrees;
    withSubTrees.m_subTrees = numSubTrees != 0 ? subTrees : nullptr;
    (void)withSubTrees.Validate();
    return 0;
}
