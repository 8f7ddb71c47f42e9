// Fuzzes loose octree operation sequences: inserts, moves and removes of fuzzed boxes (NaN and
// infinities included) and box and fat line queries, walking every reported list. Each entry must
// be reported at most once per query. Calls stay within the octree's contract (entry numbers
// below the capacity, inserts of unlinked entries, removes of linked ones); capacities up to 256
// keep the node count, and so the pending nodes of a query, below the query stacks.
//
// Input: one capacity byte, then operations of 29 bytes: opcode, entry, seven floats.
#include "External/Qv/Collision/fuzz/FuzzInput.h"
#include "External/Qv/Collision/trees/LooseOctree.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace zw::collision;

namespace
{

template <typename Query, typename HeadOf>
void Walk(const LooseOctree& tree, Query* q, HeadOf headOf, std::vector<uint8_t>* seen)
{
    std::fill(seen->begin(), seen->end(), 0);
    while (!q->IsDone())
    {
        if (!q->ProcessNextNode())
            std::abort();
        for (int32_t i = 0; i <= q->m_lastList; ++i)
        {
            for (uint16_t e = headOf(q->m_lists[i]); e != OctreeNone;
                 e = tree.GetEntry(e).GetNext())
            {
                if (e >= tree.m_capacity || (*seen)[e] != 0)
                    std::abort();
                (*seen)[e] = 1;
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t capacity = 1u + data[0];
    fuzz::FuzzInput in(data + 1, size - 1);
    const OctreeMemoryRequirement r = LooseOctree::GetMemoryRequirement(capacity);
    void* memory = std::aligned_alloc(r.alignment, (r.size + 31u) & ~size_t(31));
    LooseOctree* tree = LooseOctree::Construct(
        MemoryBlock(memory), capacity, BoundingBox(Vector3(-10, -10, -10), Vector3(10, 10, 10)));
    if (tree == nullptr)
        std::abort();
    std::vector<uint8_t> linked(capacity, 0);
    std::vector<uint8_t> seen(capacity, 0);
    const size_t operations = (size - 1) / 29;
    for (size_t op = 0; op < operations && op < 2000; ++op)
    {
        const uint32_t word = in.Word();
        const uint32_t code = word & 3u;
        const uint32_t entry = (word >> 8 & 0xFFu) % capacity;
        const Vector3 a = in.Vector();
        const Vector3 b = in.Vector();
        const float f = in.Float();
        const BoundingBox box(a, b);
        switch (code)
        {
        case 0:
            if (linked[entry] != 0 ? !tree->Move(entry, box) : !tree->Insert(entry, box))
                std::abort();
            linked[entry] = 1;
            break;
        case 1:
            if (linked[entry] != 0 && !tree->Remove(entry))
                std::abort();
            linked[entry] = 0;
            break;
        case 2:
        {
            OctreeBoxQuery q;
            q.Initialize(tree, box);
            Walk(
                *tree, &q, [](uint16_t head) { return head; }, &seen);
            break;
        }
        default:
        {
            OctreeLineQuery q;
            q.Initialize(tree, a, b, f);
            Walk(
                *tree, &q, [](const OctreeLineQuery::ReportedList& l) { return l.head; }, &seen);
            break;
        }
        }
    }
    // Every linked entry is found by a query over everything, once.
    OctreeBoxQuery all;
    all.Initialize(tree,
                   BoundingBox(Vector3(-1e30f, -1e30f, -1e30f), Vector3(1e30f, 1e30f, 1e30f)));
    Walk(
        *tree, &all, [](uint16_t head) { return head; }, &seen);
    for (uint32_t e = 0; e < capacity; ++e)
    {
        if (seen[e] != linked[e])
            std::abort();
    }
    std::free(memory);
    return 0;
}
