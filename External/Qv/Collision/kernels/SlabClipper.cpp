// The slab clipper and its case tables; see SlabClipper.h.
//
// The tables are generated at compile time from the clipping rule. For a pattern (the classes of
// the five entries and which of their five edges are parallel to the bounds), for k = 0..4:
// entry k is emitted as a vertex when it is inside or pinned (an outside entry joined by a
// parallel edge to an entry of another class: it stands for a point on its own bound); then,
// when edge k is not parallel, its crossings: it crosses a bound when exactly one end lies beyond
// that bound and neither end is pinned on that side; two crossings go bound-on-P_k's-side first.
// Nothing emitted gives the first entry seven times; otherwise the list is padded with its first
// slot. Two groups differ:
//  - every entry beyond the same bound with edge 0 or 4 parallel: entry 0 and, in entry order,
//    every entry joined to it by a chain of parallel edges;
//  - entry 0 pinned through edge 4 alone (entries up..up down..down, edge 4 parallel, not edge 0
//    parallel with entry 1 down): entry 0 goes after the slots of edge 4 instead of first.
// Patterns that no convex polygon can give (entry 0 outside with an entry inside, or the up or
// down entries in more than one run around the polygon) are not bound by the rule and take the
// first entry seven times. Named rows keep their numbers (0, 1, 13, 16, 30); every other distinct
// slot list is numbered by its first appearance in index order.
#include "External/Qv/Collision/kernels/SlabClipper.h"

#include <emmintrin.h>

namespace zw::collision
{

namespace vpu = zw::math::vpu;

namespace
{

struct SlotList
{
    uint8_t m_source[SlabSlotCount];
    uint8_t m_kind[SlabSlotCount];
};

constexpr bool SameList(const SlotList& a, const SlotList& b)
{
    for (uint32_t j = 0; j < SlabSlotCount; ++j)
        if (a.m_source[j] != b.m_source[j] || a.m_kind[j] != b.m_kind[j])
            return false;
    return true;
}

struct Pattern
{
    uint8_t m_class[5];
    bool m_parallel[5];
};

constexpr Pattern DecodePattern(uint32_t index)
{
    Pattern p{};
    for (uint32_t k = 0; k < 5; ++k)
        p.m_parallel[k] = ((index >> k) & 1u) != 0;
    p.m_class[0] = ((index >> 5) & 1u) != 0 ? SlabClass_Up : SlabClass_Inside;
    uint32_t rest = index >> 6;
    for (uint32_t j = 1; j < 5; ++j)
    {
        p.m_class[j] = static_cast<uint8_t>(rest % 3u);
        rest /= 3u;
    }
    return p;
}

constexpr uint32_t CyclicRuns(const Pattern& p, uint8_t c)
{
    uint32_t runs = 0, members = 0;
    for (uint32_t j = 0; j < 5; ++j)
    {
        members += p.m_class[j] == c;
        runs += p.m_class[j] == c && p.m_class[(j + 4) % 5] != c;
    }
    return members == 5 ? 1 : runs;
}

constexpr bool IsConvexPattern(const Pattern& p)
{
    if (p.m_class[0] != SlabClass_Inside)
        for (uint32_t j = 1; j < 5; ++j)
            if (p.m_class[j] == SlabClass_Inside)
                return false;
    return CyclicRuns(p, SlabClass_Up) <= 1 && CyclicRuns(p, SlabClass_Down) <= 1;
}

struct Emitted
{
    uint8_t m_source[16];
    uint8_t m_kind[16];
    uint32_t m_count;

    constexpr void Add(uint32_t s, uint8_t k)
    {
        if (m_count < 16)
        {
            m_source[m_count] = static_cast<uint8_t>(s);
            m_kind[m_count] = k;
            ++m_count;
        }
    }
};

constexpr Emitted ApplyRule(const Pattern& p)
{
    Emitted e{};
    const uint8_t* c = p.m_class;
    bool pinned[5] = {};
    for (uint32_t j = 0; j < 5; ++j)
    {
        if (c[j] == SlabClass_Inside)
            continue;
        const uint32_t next = (j + 1) % 5, prev = (j + 4) % 5;
        pinned[j] = (p.m_parallel[j] && c[next] != c[j]) || (p.m_parallel[prev] && c[prev] != c[j]);
    }

    bool allUp = c[0] == SlabClass_Up;
    for (uint32_t j = 1; j < 5; ++j)
        allUp = allUp && c[j] == SlabClass_Up;
    if (allUp && (p.m_parallel[0] || p.m_parallel[4]))
    {
        bool chain[5] = {true, false, false, false, false};
        for (uint32_t j = 0; j < 4 && p.m_parallel[j]; ++j)
            chain[j + 1] = true;
        for (uint32_t j = 4; j > 0 && p.m_parallel[j]; --j)
            chain[j] = true;
        for (uint32_t j = 0; j < 5; ++j)
            if (chain[j])
                e.Add(j, SlabKind_Vertex);
        return e;
    }

    for (uint32_t k = 0; k < 5; ++k)
    {
        if (c[k] == SlabClass_Inside || pinned[k])
            e.Add(k, SlabKind_Vertex);
        if (p.m_parallel[k])
            continue;
        const uint32_t a = k, b = (k + 1) % 5;
        bool crosses[3] = {};
        for (uint8_t side = SlabClass_Up; side <= SlabClass_Down; ++side)
        {
            const uint32_t beyond = (c[a] == side) + (c[b] == side);
            const bool blocked = (c[a] == side && pinned[a]) || (c[b] == side && pinned[b]);
            crosses[side] = beyond == 1 && !blocked;
        }
        // Kind 1 is the upper bound (class up), kind 2 the lower (class down).
        const uint8_t first = c[a] == SlabClass_Down ? SlabClass_Down : SlabClass_Up;
        const uint8_t second = first == SlabClass_Up ? SlabClass_Down : SlabClass_Up;
        if (crosses[first])
            e.Add(k, first);
        if (crosses[second])
            e.Add(k, second);
    }

    bool downRun = true, seenDown = false;
    for (uint32_t j = 1; j < 5; ++j)
    {
        downRun = downRun && c[j] != SlabClass_Inside && !(seenDown && c[j] == SlabClass_Up);
        seenDown = seenDown || c[j] == SlabClass_Down;
    }
    if (c[0] == SlabClass_Up && c[4] == SlabClass_Down && p.m_parallel[4] && downRun &&
        !(p.m_parallel[0] && c[1] == SlabClass_Down) && e.m_count > 0)
    {
        // Entry 0 (emitted first) moves behind the last slot of edge 4.
        Emitted moved{};
        for (uint32_t i = 1; i < e.m_count; ++i)
            moved.Add(e.m_source[i], e.m_kind[i]);
        moved.Add(0, SlabKind_Vertex);
        return moved;
    }
    return e;
}

// The padded slot list of a pattern.
constexpr SlotList ListForIndex(uint32_t index)
{
    const Pattern p = DecodePattern(index);
    SlotList list{};
    if (!IsConvexPattern(p))
        return list; // the first entry seven times
    const Emitted e = ApplyRule(p);
    if (e.m_count == 0)
        return list;
    for (uint32_t j = 0; j < SlabSlotCount; ++j)
    {
        const uint32_t from = j < e.m_count ? j : 0;
        list.m_source[j] = e.m_source[from];
        list.m_kind[j] = e.m_kind[from];
    }
    return list;
}

constexpr SlotList MakeList(const uint8_t (&s)[SlabSlotCount], const uint8_t (&k)[SlabSlotCount])
{
    SlotList l{};
    for (uint32_t j = 0; j < SlabSlotCount; ++j)
    {
        l.m_source[j] = s[j];
        l.m_kind[j] = k[j];
    }
    return l;
}

constexpr uint32_t PackNibbles(const uint8_t (&v)[SlabSlotCount])
{
    uint32_t w = 0;
    for (uint32_t j = 0; j < SlabSlotCount; ++j)
        w |= static_cast<uint32_t>(v[j] & 0xFu) << (28u - 4u * j);
    return w;
}

struct NamedRow
{
    uint32_t m_case;
    SlotList m_list;
};

constexpr SlabCaseTables BuildTables()
{
    const NamedRow named[] = {
        {0, MakeList({0, 1, 2, 3, 4, 0, 0}, {0, 0, 0, 0, 0, 0, 0})},
        {1, MakeList({0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0})},
        {13, MakeList({0, 0, 1, 1, 0, 0, 0}, {1, 2, 2, 1, 1, 1, 1})},
        {16, MakeList({0, 1, 1, 2, 3, 4, 0}, {0, 0, 1, 1, 0, 0, 0})},
        {30, MakeList({0, 0, 2, 2, 0, 0, 0}, {1, 2, 2, 1, 1, 1, 1})},
    };
    SlotList lists[SlabCaseCount + 1] = {};
    bool used[SlabCaseCount + 1] = {};
    for (const NamedRow& r : named)
    {
        lists[r.m_case] = r.m_list;
        used[r.m_case] = true;
    }
    uint32_t nextFree = 0;
    SlabCaseTables t{};
    for (uint32_t index = 0; index < SlabCaseIndexCount; ++index)
    {
        const SlotList l = ListForIndex(index);
        uint32_t found = SlabCaseCount + 1;
        for (uint32_t c = 0; c <= SlabCaseCount && found > SlabCaseCount; ++c)
            if (used[c] && SameList(lists[c], l))
                found = c;
        if (found > SlabCaseCount)
        {
            while (nextFree <= SlabCaseCount && used[nextFree])
                ++nextFree;
            // More distinct lists than case numbers fails the build here.
            if (nextFree >= SlabCaseCount)
                throw "more slot lists than case numbers";
            found = nextFree;
            lists[found] = l;
            used[found] = true;
        }
        t.m_caseIndex[index] = static_cast<uint8_t>(found);
    }
    for (uint32_t c = 0; c < SlabCaseCount; ++c)
    {
        if (!used[c])
            throw "fewer slot lists than case numbers";
        t.m_source[c] = PackNibbles(lists[c].m_source);
        t.m_kind[c] = PackNibbles(lists[c].m_kind);
    }
    return t;
}

constexpr SlabCaseTables s_tables = BuildTables();

// max(hi - w, w - lo): the distance from the slab's middle plus its half width.
inline float Excess(const Vector4& e, uint32_t coordinate, float lo, float hi)
{
    const float w = e.Lane(coordinate);
    const float a = hi - w, b = w - lo;
    return a < b ? b : a;
}

} // namespace

const SlabCaseTables& GetSlabCaseTables()
{
    return s_tables;
}

void ClipSlabStage(Vector4 out[SlabSlotCount], const Vector4 entries[5], uint32_t coordinate,
                   float lo, float hi, float k, uint32_t* caseOut)
{
    const uint32_t w = coordinate & 1u, other = w ^ 1u;
    float value[5], across[5];
    for (uint32_t i = 0; i < 5; ++i)
    {
        value[i] = entries[i].Lane(w);
        across[i] = entries[i].Lane(other);
    }
    // Canonical orientation: P0 is never beyond the lower bound.
    const bool swapped = value[0] < lo;
    const float upper = swapped ? lo : hi;
    const float lower = swapped ? hi : lo;

    uint32_t pattern = 0;
    uint32_t weight = 1;
    for (uint32_t i = 0; i < 5; ++i)
    {
        const float v = value[i];
        const bool inside = lo <= v && v <= hi;
        const bool up = !inside && (swapped ? v < lo : v > hi);
        const uint32_t cls = inside ? 0u : (up ? 1u : 2u);
        if (i == 0)
            pattern |= (cls != 0u) << 5;
        else
        {
            pattern += 64u * weight * cls;
            weight *= 3u;
        }
        const uint32_t n = (i + 1) % 5;
        const float dw = value[n] - value[i];
        const float dother = across[n] - across[i];
        // Written as the negated "not parallel" test so that a NaN edge counts as parallel.
        const bool parallel = !(dw * dw * k > dother * dother * (1.0f - k));
        pattern |= static_cast<uint32_t>(parallel) << i;
    }
    // A NaN entry classes as beyond a bound; a pattern is always below the table's size.
    const uint32_t c = s_tables.m_caseIndex[pattern % SlabCaseIndexCount];
    if (caseOut)
        *caseOut = c;
    const uint32_t sources = s_tables.m_source[c], kinds = s_tables.m_kind[c];
    for (uint32_t j = 0; j < SlabSlotCount; ++j)
    {
        const uint32_t s = SlabNibble(sources, j) % 5u;
        const uint32_t kind = SlabNibble(kinds, j);
        const Vector4& p = entries[s];
        if (kind == SlabKind_Vertex)
        {
            out[j] = p;
            continue;
        }
        const Vector4& q = entries[(s + 1) % 5];
        const __m128 d = _mm_sub_ps(q.v, p.v);
        const float bound = kind == SlabKind_Upper ? upper : lower;
        const __m128 t =
            _mm_mul_ps(_mm_set1_ps(bound - value[s]),
                       vpu::ReciprocalRefined(_mm_set1_ps(value[(s + 1) % 5] - value[s])));
        out[j].v = _mm_add_ps(p.v, _mm_mul_ps(t, d));
    }
}

void ClipPolygonToSlabs(Vector4 out[SlabSlotCount], const Vector4* t0, const Vector4* t1,
                        const Vector4* t2, const Vector4* slabX, const Vector4* slabY,
                        const VecFloat* k, uint32_t cases[2])
{
    const float kk = k->Get();
    const float xlo = slabX->X(), xhi = slabX->Y();
    const float ylo = slabY->X(), yhi = slabY->Y();

    const Vector4* t[3] = {t0, t1, t2};
    const float e0 = Excess(*t0, 0, xlo, xhi), e1 = Excess(*t1, 0, xlo, xhi),
                e2 = Excess(*t2, 0, xlo, xhi);
    const uint32_t first = (e0 < e1 && e0 <= e2) ? 0u : (e1 < e2 ? 1u : 2u);
    Vector4 entries[5];
    entries[0] = *t[first];
    entries[1] = *t[(first + 1) % 3];
    entries[2] = *t[(first + 2) % 3];
    entries[3] = entries[0];
    entries[4] = entries[0];

    Vector4 stage1[SlabSlotCount];
    ClipSlabStage(stage1, entries, 0, xlo, xhi, kk, cases ? &cases[0] : nullptr);

    // The first of slots 0..4 with the smallest excess in y leads the second stage.
    uint32_t lead = 0;
    float best = Excess(stage1[0], 1, ylo, yhi);
    for (uint32_t i = 1; i < 5; ++i)
    {
        const float e = Excess(stage1[i], 1, ylo, yhi);
        if (e < best)
        {
            best = e;
            lead = i;
        }
    }
    for (uint32_t i = 0; i < 5; ++i)
        entries[i] = stage1[(lead + i) % 5];
    ClipSlabStage(out, entries, 1, ylo, yhi, kk, cases ? &cases[1] : nullptr);
}

void ClipFaceSlots(Vector4 slots[SlabSlotCount], Vector4 masks[SlabSlotCount], const Vector4* t0,
                   const Vector4* t1, const Vector4* t2, const Vector4* slabX, const Vector4* slabY,
                   const VecFloat* k)
{
    ClipPolygonToSlabs(slots, t0, t1, t2, slabX, slabY, k);
    const __m128 lower = _mm_setr_ps(slabX->X(), slabY->X(), 0.0f, 0.0f);
    const __m128 upper = _mm_setr_ps(slabX->Y(), slabY->Y(), 1.0f, 1.0f);
    for (uint32_t j = 0; j < SlabSlotCount; ++j)
    {
        slots[j].v = _mm_min_ps(_mm_max_ps(slots[j].v, lower), upper);
        bool valid = true;
        if (j > 0)
        {
            const int same0 = _mm_movemask_ps(_mm_cmpeq_ps(slots[j].v, slots[0].v));
            const int samePrev = _mm_movemask_ps(_mm_cmpeq_ps(slots[j].v, slots[j - 1].v));
            valid = same0 != 0xF && samePrev != 0xF;
        }
        masks[j].v = valid ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : _mm_setzero_ps();
    }
}

} // namespace zw::collision
