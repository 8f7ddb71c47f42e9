#include "External/Qv/Collision/trees/KDTreeBuilder.h"

#include "External/Qv/Allocator/ICoreAllocator.h"

#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <new>

namespace zw::collision
{

using namespace zw::math::vpu;

namespace
{

constexpr uint32_t MaxBranchDepth = 32;
constexpr uint32_t WriteStackCapacity = 33;
// The entry arrays are arrays of 32-bit words; nodes hold pointers and need their own alignment.
constexpr uint32_t WordAlignment = 4;
constexpr uint32_t NodeAlignment = alignof(BuildNode) > WordAlignment ? uint32_t(alignof(BuildNode))
                                                                      : WordAlignment;
// A split must bring the cost below this share of the node's cost; an empty-space cut must keep
// less than this share of the node's area.
constexpr float SplitCostLimit = 0.95f;
constexpr float EmptySpaceCutLimit = 0.6f;

void* Allocate(Qv::Allocator::ICoreAllocator* allocator, size_t size, uint32_t alignment)
{
    return allocator->Alloc(size, nullptr, 0, alignment, 0);
}

// An entry box's corners as lanes; the fourth lane carries no meaning. Both loads stay inside the
// record's six floats.
__m128 LoadMin(const EntryBox& box)
{
    return _mm_loadu_ps(box.m_min);
}

__m128 LoadMax(const EntryBox& box)
{
    const __m128 v = _mm_loadu_ps(box.m_min + 2); // min z, max x, max y, max z
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 2, 1));
}

BoundingBox ToBoundingBox(const EntryBox& box)
{
    return BoundingBox(Vector3(box.m_min[0], box.m_min[1], box.m_min[2]),
                       Vector3(box.m_max[0], box.m_max[1], box.m_max[2]));
}

BoundingBox Inverted(const BoundingBox& box)
{
    return BoundingBox(box.m_max, box.m_min);
}

float LaneOf(const Vector4& v, uint32_t lane)
{
    return v.Lane(lane);
}

// The side tests of the classifications, lane k set for the right side of a split on axis k.
// The partitions use the same lanes, so an entry always lands on the side it was counted on.
__m128 CentreRightMask(const EntryBox& box, __m128 splitPoint)
{
    const __m128 centre = Mul(Add(LoadMin(box), LoadMax(box)), Splat(0.5f));
    return _mm_cmplt_ps(splitPoint, centre);
}

__m128 SizeRightMask(const EntryBox& box, __m128 threshold)
{
    return _mm_cmple_ps(threshold, Sub(LoadMax(box), LoadMin(box)));
}

__m128 SizeThreshold(const BoundingBox& nodeBox, float largeEntryFraction)
{
    return Mul(Sub(nodeBox.m_max.v, nodeBox.m_min.v), Splat(largeEntryFraction));
}

bool LaneSet(__m128 mask, uint32_t lane)
{
    return ((_mm_movemask_ps(mask) >> lane) & 1) != 0;
}

template <typename GoesRight>
void Partition(uint32_t count, BuildEntry* entries, GoesRight goesRight)
{
    if (count == 0)
        return;
    uint32_t i = 0;
    uint32_t j = count - 1;
    while (i <= j)
    {
        if (!goesRight(entries[i]))
        {
            ++i;
            continue;
        }
        const BuildEntry swapped = entries[i];
        entries[i] = entries[j];
        entries[j] = swapped;
        if (j == 0)
            break;
        --j;
    }
}

__m128 Select(__m128 mask, __m128 ifSet, __m128 ifClear)
{
    return _mm_or_ps(_mm_and_ps(mask, ifSet), _mm_andnot_ps(mask, ifClear));
}

void StartClassification(SplitClassification* classification, const BoundingBox& nodeBox,
                         const Vector4& splitPoint)
{
    classification->m_splitPoint = splitPoint;
    classification->m_leftCounts = Vector4(_mm_setzero_ps());
    classification->m_rightCounts = Vector4(_mm_setzero_ps());
    for (uint32_t k = 0; k < 3; ++k)
    {
        classification->m_leftBoxes[k] = Inverted(nodeBox);
        classification->m_rightBoxes[k] = Inverted(nodeBox);
    }
}

BoundingBox UnionOf(const BuildEntry* entries, uint32_t count, const EntryBox* entryBoxes,
                    const BoundingBox& start)
{
    __m128 lo = start.m_min.v;
    __m128 hi = start.m_max.v;
    for (uint32_t i = 0; i < count; ++i)
    {
        const EntryBox& box = entryBoxes[entries[i].m_entry];
        lo = Min(lo, LoadMin(box));
        hi = Max(hi, LoadMax(box));
    }
    return BoundingBox(Vector3(lo), Vector3(hi));
}

} // namespace

Vector4 GetSurfaceArea(const BoundingBox& box)
{
    const __m128 d = Sub(box.m_max.v, box.m_min.v);
    const __m128 p = Mul(d, _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 0, 2, 1)));
    return Vector4(Mul(Splat(2.0f), Add(Add(SplatX(p), SplatY(p)), SplatZ(p))));
}

float GetSurfaceArea(const EntryBox& box)
{
    const float dx = box.m_max[0] - box.m_min[0];
    const float dy = box.m_max[1] - box.m_min[1];
    const float dz = box.m_max[2] - box.m_min[2];
    return 2.0f * (dx * dy + dy * dz + dz * dx);
}

void AccumulateEntry(SplitClassification* classification, const Vector4& rightMask,
                     const EntryBox& box)
{
    const __m128 mask = rightMask.v;
    const __m128 one = Splat(1.0f);
    classification->m_rightCounts.v = Add(classification->m_rightCounts.v, _mm_and_ps(mask, one));
    classification->m_leftCounts.v = Add(classification->m_leftCounts.v, _mm_andnot_ps(mask, one));
    const __m128 lo = LoadMin(box);
    const __m128 hi = LoadMax(box);
    const __m128 lanes[3] = {SplatX(mask), SplatY(mask), SplatZ(mask)};
    for (uint32_t k = 0; k < 3; ++k)
    {
        BoundingBox& right = classification->m_rightBoxes[k];
        BoundingBox& left = classification->m_leftBoxes[k];
        right.m_min.v = Select(lanes[k], Min(right.m_min.v, lo), right.m_min.v);
        right.m_max.v = Select(lanes[k], Max(right.m_max.v, hi), right.m_max.v);
        left.m_min.v = Select(lanes[k], left.m_min.v, Min(left.m_min.v, lo));
        left.m_max.v = Select(lanes[k], left.m_max.v, Max(left.m_max.v, hi));
    }
}

void ClassifyByCentre(SplitClassification* classification, const BuildEntry* buildEntries,
                      uint32_t count, const EntryBox* entryBoxes, const BoundingBox& nodeBox,
                      const Vector4& splitPoint)
{
    StartClassification(classification, nodeBox, splitPoint);
    for (uint32_t i = 0; i < count; ++i)
    {
        const EntryBox& box = entryBoxes[buildEntries[i].m_entry];
        AccumulateEntry(classification, Vector4(CentreRightMask(box, splitPoint.v)), box);
    }
}

void ClassifyBySize(SplitClassification* classification, const BuildEntry* buildEntries,
                    uint32_t count, const EntryBox* entryBoxes, const BoundingBox& nodeBox,
                    const Vector4& splitPoint, float largeEntryFraction)
{
    StartClassification(classification, nodeBox, splitPoint);
    const __m128 threshold = SizeThreshold(nodeBox, largeEntryFraction);
    for (uint32_t i = 0; i < count; ++i)
    {
        const EntryBox& box = entryBoxes[buildEntries[i].m_entry];
        AccumulateEntry(classification, Vector4(SizeRightMask(box, threshold)), box);
    }
}

Vector4 ComputeSplitCosts(const SplitClassification& classification, float nodeArea)
{
    alignas(16) float ratios[4] = {0, 0, 0, 0};
    const float count = classification.m_leftCounts.X() + classification.m_rightCounts.X();
    const float total = count * nodeArea;
    for (uint32_t k = 0; k < 3; ++k)
    {
        const float leftCount = LaneOf(classification.m_leftCounts, k);
        const float rightCount = LaneOf(classification.m_rightCounts, k);
        float cost = 0.0f;
        if (leftCount != 0.0f)
            cost += leftCount * GetSurfaceArea(classification.m_leftBoxes[k]).X();
        if (rightCount != 0.0f)
            cost += rightCount * GetSurfaceArea(classification.m_rightBoxes[k]).X();
        ratios[k] = cost / total;
    }
    return Vector4(_mm_load_ps(ratios));
}

float SelectBestAxis(SplitResult* result, const SplitClassification& classification,
                     const Vector4& ratios)
{
    const float r0 = ratios.X(), r1 = ratios.Y(), r2 = ratios.Z();
    uint32_t axis = 2;
    if (r0 <= r1 && r0 <= r2)
        axis = 0;
    else if (r1 <= r2)
        axis = 1;
    result->m_axis = axis;
    result->m_leftCount = uint32_t(LaneOf(classification.m_leftCounts, axis));
    result->m_rightCount = uint32_t(LaneOf(classification.m_rightCounts, axis));
    result->m_leftBox = classification.m_leftBoxes[axis];
    result->m_rightBox = classification.m_rightBoxes[axis];
    result->m_splitValue = Vector4(Splat(LaneOf(classification.m_splitPoint, axis)));
    return LaneOf(ratios, axis);
}

void PartitionByCentre(uint32_t count, BuildEntry* buildEntries, const SplitResult& result,
                       const EntryBox* entryBoxes)
{
    const __m128 split = result.m_splitValue.v;
    const uint32_t axis = result.m_axis;
    Partition(count, buildEntries,
              [&](const BuildEntry& e)
              { return LaneSet(CentreRightMask(entryBoxes[e.m_entry], split), axis); });
}

void PartitionBySize(uint32_t count, BuildEntry* buildEntries, const SplitResult& result,
                     const EntryBox* entryBoxes, const BoundingBox& nodeBox,
                     float largeEntryFraction)
{
    const __m128 threshold = SizeThreshold(nodeBox, largeEntryFraction);
    const uint32_t axis = result.m_axis;
    Partition(count, buildEntries,
              [&](const BuildEntry& e)
              { return LaneSet(SizeRightMask(entryBoxes[e.m_entry], threshold), axis); });
}

int CompareEntryAreaDescending(const void* a, const void* b)
{
    const float x = static_cast<const BuildEntry*>(a)->m_area;
    const float y = static_cast<const BuildEntry*>(b)->m_area;
    const bool xNaN = std::isnan(x);
    const bool yNaN = std::isnan(y);
    if (xNaN || yNaN)
        return xNaN == yNaN ? 0 : (xNaN ? 1 : -1);
    if (x > y)
        return -1;
    return x < y ? 1 : 0;
}

void CountEntriesAboveArea(uint32_t count, const Vector4& threshold, SplitResult* result,
                           const BuildEntry* buildEntries)
{
    const float limit = threshold.X();
    uint32_t above = 0;
    while (above < count && buildEntries[above].m_area > limit)
        ++above;
    result->m_leftCount = above;
    result->m_rightCount = count - above;
}

void ChooseAxisForAreaSplit(SplitResult* result, const BoundingBox& nodeBox)
{
    float best = FLT_MAX;
    for (uint32_t k = 0; k < 3; ++k)
    {
        BoundingBox left = nodeBox;
        SetElement(&left.m_max, k, LaneOf(result->m_leftBox.m_max, k));
        BoundingBox right = nodeBox;
        SetElement(&right.m_min, k, LaneOf(result->m_rightBox.m_min, k));
        const float sum = GetSurfaceArea(left).X() + GetSurfaceArea(right).X();
        if (sum < best)
        {
            best = sum;
            result->m_axis = k;
        }
    }
}

void SplitByArea(uint32_t count, BuildEntry* buildEntries, SplitResult* result,
                 const EntryBox* entryBoxes, const BoundingBox& nodeBox, float threshold,
                 float minSideFraction)
{
    CountEntriesAboveArea(count, Vector4(Splat(threshold)), result, buildEntries);
    const float product = float(count) * minSideFraction;
    uint32_t minSide = product > 1.0f ? uint32_t(product) : 1u;
    if (minSide > count) // only for a fraction of 1 or more, which callers do not pass
        minSide = count;
    uint32_t left = result->m_leftCount;
    uint32_t right = result->m_rightCount;
    if (left < minSide || right < minSide)
    {
        if (left <= right)
        {
            left = minSide;
            right = count - minSide;
        }
        else
        {
            right = minSide;
            left = count - minSide;
        }
    }
    result->m_leftCount = left;
    result->m_rightCount = right;
    const BoundingBox inverted = Inverted(nodeBox);
    result->m_leftBox = UnionOf(buildEntries, left, entryBoxes, inverted);
    result->m_rightBox = UnionOf(buildEntries + left, right, entryBoxes, inverted);
    ChooseAxisForAreaSplit(result, nodeBox);
}

int ChooseSplit(BuildEntry* buildEntries, SplitResult* result, const BoundingBox& nodeBox,
                const EntryBox* entryBoxes, uint32_t count, float largeEntryFraction,
                float minSideFraction, uint32_t largeEntryLeafCount, float largeEntryAreaRatio)
{
    const float nodeArea = GetSurfaceArea(nodeBox).X();
    const BoundingBox inverted = Inverted(nodeBox);

    // The entries' union box, smallest and mean area.
    const BoundingBox used = UnionOf(buildEntries, count, entryBoxes, inverted);
    float smallestArea = count != 0 ? buildEntries[0].m_area : 0.0f;
    float areaSum = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float area = buildEntries[i].m_area;
        if (area < smallestArea)
            smallestArea = area;
        areaSum += area;
    }
    const float meanArea = areaSum / float(count);

    // Empty-space cut: the node box with one face moved onto the union box, above or below.
    float bestArea = nodeArea;
    int bestAxis = -1;
    bool bestAbove = false;
    for (uint32_t k = 0; k < 3; ++k)
    {
        for (bool above : {true, false})
        {
            BoundingBox candidate = nodeBox;
            if (above)
                SetElement(&candidate.m_max, k, LaneOf(used.m_max, k));
            else
                SetElement(&candidate.m_min, k, LaneOf(used.m_min, k));
            const float area = GetSurfaceArea(candidate).X();
            if (area < bestArea)
            {
                bestArea = area;
                bestAxis = int(k);
                bestAbove = above;
            }
        }
    }
    if (bestAxis >= 0 && bestArea < EmptySpaceCutLimit * nodeArea)
    {
        const uint32_t k = uint32_t(bestAxis);
        result->m_axis = k;
        result->m_splitValue =
            Vector4(Splat(bestAbove ? LaneOf(used.m_max, k) : LaneOf(used.m_min, k)));
        result->m_leftCount = bestAbove ? count : 0;
        result->m_rightCount = bestAbove ? 0 : count;
        result->m_leftBox = bestAbove ? used : inverted;
        result->m_rightBox = bestAbove ? inverted : used;
        return 1;
    }

    // Centre split at the centre of the union box.
    const Vector4 centre(Mul(Add(used.m_min.v, used.m_max.v), Splat(0.5f)));
    SplitClassification classification;
    ClassifyByCentre(&classification, buildEntries, count, entryBoxes, nodeBox, centre);
    float ratio =
        SelectBestAxis(result, classification, ComputeSplitCosts(classification, nodeArea));
    if (result->m_leftCount != 0 && result->m_rightCount != 0 && ratio < SplitCostLimit)
    {
        PartitionByCentre(count, buildEntries, *result, entryBoxes);
        return 1;
    }

    // Size split: large entries apart from small ones.
    if (largeEntryFraction < 1.0f)
    {
        ClassifyBySize(&classification, buildEntries, count, entryBoxes, nodeBox, centre,
                       largeEntryFraction);
        ratio = SelectBestAxis(result, classification, ComputeSplitCosts(classification, nodeArea));
        if (result->m_leftCount != 0 && result->m_rightCount != 0 && ratio < SplitCostLimit)
        {
            PartitionBySize(count, buildEntries, *result, entryBoxes, nodeBox, largeEntryFraction);
            return 1;
        }
    }

    // A few entries that are all large against the node stay together.
    if (!(largeEntryAreaRatio * nodeArea > smallestArea) && count < largeEntryLeafCount)
        return 0;

    // Area split: the largest entries apart from the rest.
    std::qsort(buildEntries, count, sizeof(BuildEntry), CompareEntryAreaDescending);
    *result = SplitResult();
    SplitByArea(count, buildEntries, result, entryBoxes, nodeBox, meanArea, minSideFraction);
    return 1;
}

void BuildNode::Initialize(BuildNode* parent, const EntryBox& box, uint32_t firstEntry,
                           uint32_t entryCount)
{
    m_parent = parent;
    m_index = 0;
    m_box = box;
    m_firstEntry = firstEntry;
    m_numEntries = entryCount;
    m_splitAxis = 0;
    m_left = nullptr;
    m_right = nullptr;
}

int BuildNode::SplitNode(Qv::Allocator::ICoreAllocator* allocator, const EntryBox* entryBoxes,
                         BuildEntry* buildEntries, uint32_t maxEntriesPerLeaf, uint32_t depth,
                         float largeEntryFraction, float minSideFraction,
                         uint32_t largeEntryLeafCount, float largeEntryAreaRatio)
{
    if (m_numEntries <= maxEntriesPerLeaf || depth > MaxBranchDepth)
        return 0;
    SplitResult result;
    if (ChooseSplit(buildEntries + m_firstEntry, &result, ToBoundingBox(m_box), entryBoxes,
                    m_numEntries, largeEntryFraction, minSideFraction, largeEntryLeafCount,
                    largeEntryAreaRatio) == 0)
        return 0;

    const uint32_t axis = result.m_axis;
    m_splitAxis = axis;
    EntryBox leftBox = m_box;
    leftBox.m_max[axis] = LaneOf(result.m_leftBox.m_max, axis);
    EntryBox rightBox = m_box;
    rightBox.m_min[axis] = LaneOf(result.m_rightBox.m_min, axis);

    void* block = Allocate(allocator, 2 * sizeof(BuildNode), NodeAlignment);
    if (block == nullptr)
        return -1;
    BuildNode* children = static_cast<BuildNode*>(block);
    ::new (&children[0]) BuildNode;
    ::new (&children[1]) BuildNode;
    children[0].Initialize(this, leftBox, m_firstEntry, result.m_leftCount);
    children[1].Initialize(this, rightBox, m_firstEntry + result.m_leftCount, result.m_rightCount);
    m_left = &children[0];
    m_right = &children[1];

    m_left->m_index = m_index + 1;
    const int left = m_left->SplitNode(allocator, entryBoxes, buildEntries, maxEntriesPerLeaf,
                                       depth + 1, largeEntryFraction, minSideFraction,
                                       largeEntryLeafCount, largeEntryAreaRatio);
    if (left < 0)
        return -1;
    m_right->m_index = m_left->m_index + uint32_t(left) + 1;
    const int right = m_right->SplitNode(allocator, entryBoxes, buildEntries, maxEntriesPerLeaf,
                                         depth + 1, largeEntryFraction, minSideFraction,
                                         largeEntryLeafCount, largeEntryAreaRatio);
    if (right < 0)
        return -1;
    return left + right + 2;
}

KDTreeBuilder::KDTreeBuilder(Qv::Allocator::ICoreAllocator* allocator)
    : m_allocator(allocator), m_root(nullptr), m_numNodes(0), m_entryOrder(nullptr),
      m_success(false)
{
}

KDTreeBuilder::~KDTreeBuilder()
{
    Release();
}

uint32_t KDTreeBuilder::BuildTree(uint32_t numEntries, const EntryBox* entryBoxes,
                                  uint32_t maxEntriesPerLeaf, float largeEntryFraction,
                                  float minSideFraction, uint32_t largeEntryLeafCount,
                                  float largeEntryAreaRatio)
{
    Release();
    m_success = true;
    m_numNodes = 0;
    // Nothing to allocate for no entries: no nodes and no entry order.
    if (numEntries == 0)
        return 0;

    auto* entries = static_cast<BuildEntry*>(
        Allocate(m_allocator, sizeof(BuildEntry) * size_t(numEntries), WordAlignment));
    if (entries == nullptr)
    {
        m_success = false;
        return 0;
    }
    __m128 lo = LoadMin(entryBoxes[0]);
    __m128 hi = LoadMax(entryBoxes[0]);
    for (uint32_t i = 0; i < numEntries; ++i)
    {
        entries[i] = BuildEntry{i, GetSurfaceArea(entryBoxes[i])};
        lo = Min(lo, LoadMin(entryBoxes[i]));
        hi = Max(hi, LoadMax(entryBoxes[i]));
    }
    alignas(16) float corners[2][4];
    _mm_store_ps(corners[0], lo);
    _mm_store_ps(corners[1], hi);

    auto* root = static_cast<BuildNode*>(Allocate(m_allocator, sizeof(BuildNode), NodeAlignment));
    if (root == nullptr)
    {
        m_allocator->Free(entries, 0);
        m_success = false;
        return 0;
    }
    ::new (root) BuildNode;
    root->Initialize(nullptr,
                     EntryBox{{corners[0][0], corners[0][1], corners[0][2]},
                              {corners[1][0], corners[1][1], corners[1][2]}},
                     0, numEntries);
    m_root = root;

    const int below =
        root->SplitNode(m_allocator, entryBoxes, entries, maxEntriesPerLeaf, 1, largeEntryFraction,
                        minSideFraction, largeEntryLeafCount, largeEntryAreaRatio);
    if (below < 0)
    {
        // The nodes built so far stay attached to the root until Release.
        m_allocator->Free(entries, 0);
        m_success = false;
        return 0;
    }
    m_numNodes = uint32_t(below) + 1;

    m_entryOrder = static_cast<uint32_t*>(
        Allocate(m_allocator, sizeof(uint32_t) * size_t(numEntries), WordAlignment));
    if (m_entryOrder == nullptr)
    {
        m_allocator->Free(entries, 0);
        m_success = false;
        m_numNodes = 0;
        return 0;
    }
    for (uint32_t i = 0; i < numEntries; ++i)
        m_entryOrder[i] = entries[i].m_entry;
    m_allocator->Free(entries, 0);
    return m_numNodes;
}

bool KDTreeBuilder::WriteBranchNodes(KDTree* tree) const
{
    if (tree->m_numBranchNodes == 0)
        return true;
    if (m_root == nullptr || m_root->m_left == nullptr)
        return false;

    struct Item
    {
        uint32_t parent;
        uint32_t side;
        const BuildNode* node;
    };
    Item stack[WriteStackCapacity];
    uint32_t stackCount = 0;
    stack[stackCount++] = Item{0, 0, m_root};
    uint32_t next = 0;
    while (stackCount != 0)
    {
        const Item item = stack[--stackCount];
        if (next >= tree->m_numBranchNodes)
            return false;
        const uint32_t number = next++;
        if (number != 0)
            tree->m_branchNodes[item.parent].m_childRefs[item.side].m_index = number;
        const BuildNode* built = item.node;
        const uint32_t axis = built->m_splitAxis;
        BranchNode& node = tree->m_branchNodes[number];
        node.m_parent = item.parent;
        node.m_axis = axis;
        node.m_extents[0] = built->m_left->m_box.m_max[axis];
        node.m_extents[1] = built->m_right->m_box.m_min[axis];
        // The right child first, so the left one is numbered next: pre-order numbers.
        for (uint32_t side : {1u, 0u})
        {
            const BuildNode* child = side == 1 ? built->m_right : built->m_left;
            if (child->m_left == nullptr)
            {
                node.m_childRefs[side] = NodeRef{child->m_numEntries, child->m_firstEntry};
                continue;
            }
            if (stackCount >= WriteStackCapacity)
            {
                assert(!"KD-tree build deeper than the write stack");
                return false;
            }
            stack[stackCount++] = Item{number, side, child};
            node.m_childRefs[side] = NodeRef{NodeRef::BranchContent, NodeRef::BranchContent};
        }
    }
    return next == tree->m_numBranchNodes;
}

void KDTreeBuilder::ReleaseBuildSubtree(BuildNode* node)
{
    if (node->m_right != nullptr)
        ReleaseBuildSubtree(node->m_right);
    if (node->m_left != nullptr)
    {
        ReleaseBuildSubtree(node->m_left);
        m_allocator->Free(node->m_left, 0);
    }
    node->m_left = nullptr;
    node->m_right = nullptr;
}

void KDTreeBuilder::Release()
{
    if (m_root != nullptr)
    {
        ReleaseBuildSubtree(m_root);
        m_allocator->Free(m_root, 0);
        m_root = nullptr;
    }
    if (m_entryOrder != nullptr)
    {
        m_allocator->Free(m_entryOrder, 0);
        m_entryOrder = nullptr;
    }
}

BoundingBox KDTreeBuilder::GetRootBox() const
{
    if (m_root == nullptr)
        return BoundingBox(Vector3(0, 0, 0, 0), Vector3(0, 0, 0, 0));
    return ToBoundingBox(m_root->m_box);
}

} // namespace zw::collision
