// The KD-tree builder: turns an array of entry boxes into a KDTree in two stages. It first grows a
// temporary tree of build nodes, choosing each split by a surface-area rule and reordering a work
// array of entries so that every leaf's entries are contiguous; it then writes the tree's branch
// nodes from that temporary tree and hands the caller the entry order by which the caller stores
// its entries. Every block comes from the caller's allocator and is freed with size 0.
//
// The caller's order: BuildTree; when m_success, build a KDTree for (m_numNodes - 1) / 2 branch
// nodes, m_numEntries entries and GetRootBox(), call WriteBranchNodes, store the entries in the
// order of m_entryOrder; then Release.
//
// No branch node lies deeper than 32 levels, so the builder's trees fit the 33-entry stacks of the
// walks; WriteBranchNodes keeps such a stack of its own, checked like theirs.
#pragma once

#include "External/Qv/Collision/trees/KDTree.h"

#include <cstdint>

namespace Qv::Allocator
{
class ICoreAllocator;
}

namespace zw::collision
{

// One entry of a build: its number and the surface area of its box. Only these records move.
struct BuildEntry
{
    uint32_t m_entry;
    float m_area;
};

// The answer of the split choice for one node. An empty side's box is the inverted node box.
struct SplitResult
{
    uint32_t m_axis = 0;
    // The split coordinate in every lane; informative only.
    Vector4 m_splitValue{0, 0, 0, 0};
    uint32_t m_leftCount = 0;
    uint32_t m_rightCount = 0;
    BoundingBox m_leftBox{Vector3(0, 0, 0, 0), Vector3(0, 0, 0, 0)};
    BoundingBox m_rightBox{Vector3(0, 0, 0, 0), Vector3(0, 0, 0, 0)};
};

// One trial split evaluated on all three axes at once: lane k of the counts and boxes k belong to
// a split on axis k.
struct SplitClassification
{
    Vector4 m_splitPoint;
    Vector4 m_leftCounts;
    Vector4 m_rightCounts;
    BoundingBox m_leftBoxes[3];
    BoundingBox m_rightBoxes[3];
};

struct BuildNode
{
    BuildNode* m_parent;
    // Pre-order number over all build nodes, root 0.
    uint32_t m_index;
    EntryBox m_box;
    // Position of the first entry in the build entry array, and the count.
    uint32_t m_firstEntry;
    uint32_t m_numEntries;
    uint32_t m_splitAxis;
    // Both null for a leaf. The two children are one block, freed through m_left.
    BuildNode* m_left;
    BuildNode* m_right;

    void Initialize(BuildNode* parent, const EntryBox& box, uint32_t firstEntry,
                    uint32_t entryCount);
    // The number of build nodes below this one (0 for a leaf), or -1 when a child block could not
    // be allocated. The root has depth 1; a node deeper than 32 is always a leaf.
    int SplitNode(Qv::Allocator::ICoreAllocator* allocator, const EntryBox* entryBoxes,
                  BuildEntry* buildEntries, uint32_t maxEntriesPerLeaf, uint32_t depth,
                  float largeEntryFraction, float minSideFraction, uint32_t largeEntryLeafCount,
                  float largeEntryAreaRatio);
};

class KDTreeBuilder
{
public:
    explicit KDTreeBuilder(Qv::Allocator::ICoreAllocator* allocator);
    ~KDTreeBuilder();
    KDTreeBuilder(const KDTreeBuilder&) = delete;
    KDTreeBuilder& operator=(const KDTreeBuilder&) = delete;

    // The number of build nodes (branches and leaves), 0 for no entries or on failure; m_success
    // tells the two apart. A build without entries allocates nothing and has no entry order.
    // maxEntriesPerLeaf is at least 1; largeEntryFraction 1 or more switches the size split off;
    // minSideFraction is in [0, 1). A previous build is released first.
    uint32_t BuildTree(uint32_t numEntries, const EntryBox* entryBoxes, uint32_t maxEntriesPerLeaf,
                       float largeEntryFraction, float minSideFraction,
                       uint32_t largeEntryLeafCount, float largeEntryAreaRatio);
    // Writes all of the tree's m_numBranchNodes branch nodes, numbered in pre-order. False, with
    // the writing stopped, when the build tree needs more nodes than the tree holds or deeper
    // stacks than 33 entries, or when there is no build tree with branches to write.
    bool WriteBranchNodes(KDTree* tree) const;
    // Frees the build tree and the entry order; a second call does nothing.
    void Release();
    // Frees the subtree under the node's right child, then under its left child, then the node's
    // child block. The node itself stays.
    void ReleaseBuildSubtree(BuildNode* node);
    // The root's region, the tree's m_bbox; all zero without a root.
    BoundingBox GetRootBox() const;

    Qv::Allocator::ICoreAllocator* m_allocator;
    BuildNode* m_root;
    uint32_t m_numNodes;
    // Element p is the number of the entry at position p of the leaf order.
    uint32_t* m_entryOrder;
    bool m_success;
};

// Steps of the split choice. buildEntries points at the node's first entry.
// 1 when the node is to be split (result filled, the node's entries reordered), 0 for a leaf.
int ChooseSplit(BuildEntry* buildEntries, SplitResult* result, const BoundingBox& nodeBox,
                const EntryBox* entryBoxes, uint32_t count, float largeEntryFraction,
                float minSideFraction, uint32_t largeEntryLeafCount, float largeEntryAreaRatio);
// Per axis k an entry goes right when splitPoint[k] < its centre[k] (a centre on it stays left).
void ClassifyByCentre(SplitClassification* classification, const BuildEntry* buildEntries,
                      uint32_t count, const EntryBox* entryBoxes, const BoundingBox& nodeBox,
                      const Vector4& splitPoint);
// Per axis k an entry goes right (a large entry) when the node's extent[k] * largeEntryFraction
// is not greater than its own extent[k].
void ClassifyBySize(SplitClassification* classification, const BuildEntry* buildEntries,
                    uint32_t count, const EntryBox* entryBoxes, const BoundingBox& nodeBox,
                    const Vector4& splitPoint, float largeEntryFraction);
// Adds one entry: lane k of rightMask set puts it on the right side of a split on axis k.
void AccumulateEntry(SplitClassification* classification, const Vector4& rightMask,
                     const EntryBox& box);
// Per axis: (left count * left area + right count * right area) / (count * nodeArea).
Vector4 ComputeSplitCosts(const SplitClassification& classification, float nodeArea);
// Picks the cheapest axis (ties to the lower), fills the result from it, returns its ratio.
float SelectBestAxis(SplitResult* result, const SplitClassification& classification,
                     const Vector4& ratios);
// Reorder the entries so that the left side of the result's axis comes first.
void PartitionByCentre(uint32_t count, BuildEntry* buildEntries, const SplitResult& result,
                       const EntryBox* entryBoxes);
void PartitionBySize(uint32_t count, BuildEntry* buildEntries, const SplitResult& result,
                     const EntryBox* entryBoxes, const BoundingBox& nodeBox,
                     float largeEntryFraction);
// Entries sorted largest area first: the leading entries above the threshold go left, each side
// gets at least max(1, count * minSideFraction truncated) entries.
void SplitByArea(uint32_t count, BuildEntry* buildEntries, SplitResult* result,
                 const EntryBox* entryBoxes, const BoundingBox& nodeBox, float threshold,
                 float minSideFraction);
void ChooseAxisForAreaSplit(SplitResult* result, const BoundingBox& nodeBox);
// The sort order of the area split, largest area first: -1, 1 or 0. A NaN area counts as the
// smallest, so the order is total.
int CompareEntryAreaDescending(const void* a, const void* b);
// Counts the leading entries whose area is above lane 0 of the threshold into the left count;
// the rest is the right count.
void CountEntriesAboveArea(uint32_t count, const Vector4& threshold, SplitResult* result,
                           const BuildEntry* buildEntries);
// 2 * (dx*dy + dy*dz + dz*dx): in all four lanes for a box, as a float for an entry box.
Vector4 GetSurfaceArea(const BoundingBox& box);
float GetSurfaceArea(const EntryBox& box);

} // namespace zw::collision
