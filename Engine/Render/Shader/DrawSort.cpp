// The prepare stage: dispatch builds the sort lists in frame memory and runs dispatchList on
// jobs held behind a start gate (or inline); sortBlocks claims batches of 16 entries,
// buildDrawArrays is elected once per list and sorts its output by the 64-bit key.
#include "Engine/Render/Shader/DrawSort.h"

#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Render/Shader/DrawRefs.h"
#include "Engine/Render/Shader/ShaderDatabase.h"
#include "Engine/Render/Shader/ShaderSystem.h"

#include <algorithm>
#include <cstring>

namespace km
{

namespace
{

std::atomic<uint32_t>* counters(const FrameAllocator& frame, const SortList& list)
{
    return static_cast<std::atomic<uint32_t>*>(
        const_cast<void*>(resolveDrawRef(frame, list.counters)));
}

template <class T> T* frameAt(const FrameAllocator& frame, uint32_t ref)
{
    return static_cast<T*>(const_cast<void*>(resolveDrawRef(frame, ref)));
}

bool has(const DrawState& s, uint32_t bit)
{
    return (s.mask >> bit) & 1u;
}

// The field's source: the draw's state when its mask has the bit, else the list's default.
const DrawState& pick(const DrawState& d, const DrawState& s, uint32_t bit)
{
    return has(s, bit) ? s : d;
}

// Byte parameter lookup of one block for a static switch.
bool findSwitchByte(const FrameAllocator& frame, uint16_t header, uint32_t ref, uint32_t id,
                    uint8_t* value)
{
    if (!(header & kParameterBytesBit) || !ref)
        return false;
    return findParameterByte(resolveDrawRef(frame, ref), id, value);
}

// The draw category of a shader type under the decided mode; -1 drops the draw.
int32_t categoryOf(uint32_t type, bool zOnly, uint32_t mode)
{
    if (type <= 3)
        return zOnly ? 0 : int32_t(type + 1);
    if (mode == ShaderRenderMode_ZOnly)
        return -1;
    if ((mode == ShaderRenderMode_DeferredShadingGBufferLayout0 ||
         mode == ShaderRenderMode_DeferredShadingGBufferLayout1) &&
        type != SurfaceShaderType_TransparentDecal)
        return -1;
    return type == SurfaceShaderType_TransparentDecal ? 5 : 6;
}

} // namespace

uint32_t settingsCategoryMask(const ShaderSystemSettings& s)
{
    return (s.DrawZOnly ? 1u : 0u) | (s.DrawOpaque ? 2u : 0u) | (s.DrawOpaqueAlphaTest ? 4u : 0u) |
           (s.DrawOpaqueAlphaTestDecal ? 8u : 0u) | (s.DrawOpaqueAlphaTestSimple ? 16u : 0u) |
           (s.DrawTransparentDecal ? 32u : 0u) | (s.DrawTransparent ? 64u : 0u);
}

void buildPermutationKey(const FrameAllocator& frame, const DrawState& d, const DrawState& s,
                         const DrawRecord& record, const SurfaceShaderHandle& shader,
                         const GeometryDeclarationObject* decl,
                         const VertexShaderFragmentObject* fragment, uint32_t mode,
                         ShaderPermutationKey& key)
{
    std::memset(static_cast<void*>(&key), 0, sizeof(key));
    key.shaderNameHash = shader.nameHash();
    key.vertexShaderFragmentNameHash = fragment ? fragment->nameHash : 0;
    key.geometryDeclarationHash = decl ? decl->hash() : 0;
    key.renderMode = uint8_t(mode == ShaderRenderMode_DeferredShadingUnlit ? 0 : mode);
    key.geometrySpace = uint8_t(drawGeometrySpace(pick(d, s, DrawStateBit_GeometrySpace).word2));
    key.skinningMethod = uint8_t(drawSkinning(pick(d, s, DrawStateBit_Skinning).word2));
    key.technique = uint8_t(drawTechnique(pick(d, s, DrawStateBit_Technique).word2));

    // Instancing: none for inline vertices; what the producer wrote, or the buffer method for
    // several instances.
    uint8_t instancing = 0;
    if (record.kind() != DrawKind_Inline)
    {
        instancing = record.geometry.instancingMethod;
        if (instancing == 0 && record.instanceCount > 1)
            instancing = ShaderInstancingMethod_DxBuffer;
    }
    key.instancingMethod = instancing;

    if (shader.switchCount())
    {
        uint8_t bits = shader.defaultSwitchBits();
        const uint32_t count = std::min<uint32_t>(shader.switchCount(), kMaxStaticSwitches);
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t id = shader.switchIds()[i];
            uint8_t value = 0;
            if (findSwitchByte(frame, s.builderHeader, s.builderBlock, id, &value) ||
                findSwitchByte(frame, s.materialHeader, s.materialBlock, id, &value) ||
                findSwitchByte(frame, d.builderHeader, d.builderBlock, id, &value))
                bits = uint8_t(value ? (bits | (1u << i)) : (bits & ~(1u << i)));
        }
        key.boolPermutation = bits;
    }

    const uint32_t outdoor = pick(d, s, DrawStateBit_OutdoorLight).outdoorLight;
    if ((mode == ShaderRenderMode_Default || mode == ShaderRenderMode_DeferredShadingUnlit) &&
        outdoor != 0)
        key.outdoorLightEnable = 1;

    if (mode == ShaderRenderMode_DeferredShadingGBufferLayout0 ||
        mode == ShaderRenderMode_DeferredShadingGBufferLayout1 ||
        (mode == ShaderRenderMode_Default && shader.type() == SurfaceShaderType_Transparent))
    {
        if (pick(d, s, DrawStateBit_LightProbes).lightProbes)
            key.objectLighting = ShaderObjectLighting_LightProbe;
        else if (pick(d, s, DrawStateBit_LightMapTransforms).lightMapTransforms)
            key.objectLighting = ShaderObjectLighting_LightMap;
    }
    key.tessellation = uint8_t(drawTessellation(pick(d, s, DrawStateBit_Tessellation).word2));
}

void sortBlocks(DispatchList& list, SortList& sl)
{
    const FrameAllocator& frame = *list.frame;
    std::atomic<uint32_t>* c = counters(frame, sl);
    const BlockEntry* gathered = frameAt<const BlockEntry>(frame, sl.gathered);
    BlockEntry* sorted = frameAt<BlockEntry>(frame, sl.sorted);
    const DrawState* d = frameAt<const DrawState>(frame, sl.defaultState);
    if (!c || !gathered || !sorted || !d)
        return;
    ShaderSystem* system = list.system;
    for (;;)
    {
        const uint32_t old = c[0].fetch_add(kSortBatch, std::memory_order_relaxed);
        if (old >= sl.total)
            return;
        const uint32_t batch = std::min(kSortBatch, sl.total - old);
        BlockEntry in[kSortBatch];
        BlockEntry out[kSortBatch];
        std::memcpy(in, gathered + old, batch * sizeof(BlockEntry));
        uint32_t kept = 0;
        for (uint32_t j = 0; j < batch; ++j)
        {
            BlockEntry e = in[j];
            const DrawRecord* r = frameAt<const DrawRecord>(frame, e.record);
            if (!r || (sl.passMask & r->passMask()) == 0)
                continue;
            const DrawState& s = r->state;
            const auto* shader = static_cast<const SurfaceShaderHandle*>(
                drawObject(pick(*d, s, DrawStateBit_Material).shader));
            if (!shader)
                continue;
            const bool z = drawZOnly(pick(*d, s, DrawStateBit_ZOnly).word1);
            const uint32_t mode = z ? uint32_t(ShaderRenderMode_ZOnly) : sl.renderMode;
            const uint8_t flags = shader->flags();
            if (mode == ShaderRenderMode_DeferredShadingUnlit && (flags & 1))
                continue;
            if ((mode == ShaderRenderMode_DeferredShadingGBufferLayout0 ||
                 mode == ShaderRenderMode_DeferredShadingGBufferLayout1) &&
                !(flags & 1))
                continue;
            if (mode == ShaderRenderMode_DeferredShadingEmissive && !(flags & 2))
                continue;
            const int32_t category = categoryOf(shader->type(), z, mode);
            if (category < 0 || !((sl.categoryMask >> category) & 1u))
                continue;
            if (mode == ShaderRenderMode_VelocityVector &&
                !has(*d, DrawStateBit_PrevWorldMatrices) && !has(s, DrawStateBit_PrevWorldMatrices))
                continue;
            const auto* decl =
                static_cast<const GeometryDeclarationObject*>(drawObject(r->geometry.declaration));
            const auto* fragment = static_cast<const VertexShaderFragmentObject*>(
                resolveDrawRef(frame, pick(*d, s, DrawStateBit_VertexFragment).vertexFragment));
            ShaderPermutationKey key;
            buildPermutationKey(frame, *d, s, *r, *shader, decl, fragment, mode, key);
            const uint64_t hash = permutationKeyHash(key);
            const ShaderSolution* solution = nullptr;
            const SurfaceShaderSolutionEntry* solutions = shader->solutions();
            for (uint32_t k = 0; k < shader->solutionCount(); ++k)
                if (solutions[k].keyHash == hash)
                {
                    solution = solutions[k].solution;
                    break;
                }
            if (!solution || !solution->drawRef)
            {
                if (system)
                    system->requestMissingSolution(
                        &key, r, const_cast<SurfaceShaderHandle*>(shader), sl.userValue);
                continue;
            }
            uint64_t sortKey = e.key();
            sortKey &= ~(0x3Full << 58);
            sortKey |= uint64_t(category) << 58;
            sortKey = (sortKey & ~0xFFFull) | ((old + j) & 0xFFFu);
            if (category >= int32_t(DrawCategory_TransparentDecal))
                sortKey ^= 0xFFFFFFFFull << 12;
            e.setKey(sortKey);
            e.solution = solution->drawRef;
            out[kept++] = e;
        }
        if (kept)
        {
            const uint32_t pos = c[2].fetch_add(kept, std::memory_order_relaxed);
            std::memcpy(sorted + pos, out, kept * sizeof(BlockEntry));
        }
        // Release: the output written above is visible to whoever sees the processed count.
        c[1].fetch_add(batch, std::memory_order_release);
    }
}

void buildDrawArrays(DispatchList& list, SortList& sl)
{
    const FrameAllocator& frame = *list.frame;
    std::atomic<uint32_t>* c = counters(frame, sl);
    BlockEntry* sorted = frameAt<BlockEntry>(frame, sl.sorted);
    const uint32_t count = c ? c[2].load(std::memory_order_acquire) : 0;
    sl.drawCount = count;
    sl.drawBlocks = 0;
    sl.drawBlockSolutions = 0;
    if (count == 0 || !sorted)
    {
        sl.drawCount = 0;
        return;
    }
    auto* records = static_cast<uint32_t*>(list.frame->alloc(count * 4, 16));
    auto* solutions = static_cast<uint32_t*>(list.frame->alloc(count * 4, 16));
    if (!records || !solutions)
    {
        // Out of frame memory: the list draws nothing this frame (counted and logged by the
        // frame allocator).
        sl.drawCount = 0;
        return;
    }
    std::sort(sorted, sorted + count,
              [](const BlockEntry& a, const BlockEntry& b) { return a.key() < b.key(); });
    for (uint32_t i = 0; i < count; ++i)
    {
        records[i] = sorted[i].record;
        solutions[i] = sorted[i].solution;
    }
    sl.drawBlocks = frameRef(frame, records);
    sl.drawBlockSolutions = frameRef(frame, solutions);
}

void dispatchList(DispatchList& list)
{
    SortList* lists = frameAt<SortList>(*list.frame, list.sortLists);
    if (!lists)
        return;
    for (uint32_t i = 0; i < list.listCount; ++i)
    {
        SortList& sl = lists[i];
        if (!sl.gathered)
            continue;
        sortBlocks(list, sl);
        std::atomic<uint32_t>* c = counters(*list.frame, sl);
        uint32_t expected = sl.total;
        if (c[1].compare_exchange_strong(expected, 0xFFFFFFFFu, std::memory_order_acquire,
                                         std::memory_order_relaxed))
            buildDrawArrays(list, sl);
    }
}

namespace
{

void prepareJobEntry(uintptr_t a, uintptr_t, uintptr_t, uintptr_t)
{
    dispatchList(*reinterpret_cast<DispatchList*>(a));
}

} // namespace

Qv::Jobs::JobInstanceHandle ShaderSystem::dispatch(const DrawListDesc* descriptions, uint32_t count,
                                                   uint32_t* const* recordSlots, bool useJobs)
{
    using Qv::Jobs::JobDeclaration;
    using Qv::Jobs::JobInstanceHandle;
    if (count == 0 || !descriptions || !m_frameAllocator)
        return JobInstanceHandle();
    const ShaderSystemSettings& settings = *m_currentSettings;
    const uint32_t settingsMask = settingsCategoryMask(settings);
    FrameAllocator& frame = *m_frameAllocator;

    auto* list = static_cast<DispatchList*>(frame.alloc(sizeof(DispatchList), 16));
    auto* lists = static_cast<SortList*>(frame.alloc(count * uint32_t(sizeof(SortList)), 16));
    auto* cells = static_cast<uint32_t*>(frame.alloc(count * 16, 16));
    if (!list || !lists || !cells)
        return JobInstanceHandle();
    std::memset(cells, 0, count * 16);
    for (uint32_t i = 0; i < count; ++i)
    {
        SortList& sl = lists[i];
        std::memset(&sl, 0, sizeof(sl));
        sl.drawCount = kDrawCountUnset;
        const DrawListDesc& desc = descriptions[i];
        uint64_t total = 0;
        for (uint32_t b = 0; b < desc.blockCount; ++b)
            if (desc.blocks && desc.blocks[b])
                total += desc.blocks[b]->entryCount;
        BlockEntry* gathered = nullptr;
        BlockEntry* sorted = nullptr;
        uint32_t defaultRef = 0;
        if (total && total <= 0x0FFFFFFFu)
        {
            gathered = static_cast<BlockEntry*>(frame.alloc(uint32_t(total) * 16, 16));
            sorted = static_cast<BlockEntry*>(frame.alloc(uint32_t(total) * 16, 16));
            // A default state outside frame memory is copied in, so the list can refer to it.
            const DrawState* ds = desc.defaultState ? desc.defaultState : &m_defaultDrawState;
            defaultRef = ds == &m_defaultDrawState ? m_defaultDrawStateRef : frameRef(frame, ds);
            if (!defaultRef)
                if (auto* copy = static_cast<DrawState*>(frame.alloc(sizeof(DrawState), 16)))
                {
                    *copy = *ds;
                    defaultRef = frameRef(frame, copy);
                }
        }
        if (!gathered || !sorted || !defaultRef)
        {
            if (recordSlots && recordSlots[i])
                *recordSlots[i] = 0;
            sl.drawCount = 0;
            continue;
        }
        sl.userValue = desc.userValue;
        sl.categoryMask = desc.categoryMask & settingsMask;
        sl.renderMode = desc.renderMode;
        sl.passByte = desc.passByte;
        sl.passMask = desc.passMask;
        sl.defaultState = defaultRef;
        sl.counters = frameRef(frame, cells + 4 * i);
        sl.total = uint32_t(total);
        uint32_t at = 0;
        for (uint32_t b = 0; b < desc.blockCount; ++b)
        {
            const BlockHeader* h = desc.blocks[b];
            if (!h || !h->entryCount)
                continue;
            const BlockEntry* e = resolveDrawRefAs<BlockEntry>(frame, h->entries);
            if (e)
                std::memcpy(gathered + at, e, h->entryCount * sizeof(BlockEntry));
            else
                std::memset(static_cast<void*>(gathered + at), 0, h->entryCount * 16);
            at += h->entryCount;
        }
        sl.gathered = frameRef(frame, gathered);
        sl.sorted = frameRef(frame, sorted);
    }
    list->listCount = count;
    list->sortLists = frameRef(frame, lists);
    list->frame = &frame;
    list->system = this;
    m_lastSortLists = lists;

    int32_t n = settings.DispatchPrepareJobCount;
    Qv::Jobs::JobScheduler* scheduler = g_jobScheduler;
    if (n < 0)
        n = scheduler ? scheduler->GetWorkerCount() + 1 : 0;
    if (!useJobs || !scheduler)
        n = 0;
    if (n > int32_t(kMaxPrepareJobs))
        n = int32_t(kMaxPrepareJobs);
    if (n == 0)
    {
        dispatchList(*list);
        return drawStage(descriptions, lists, count, recordSlots, useJobs, nullptr, nullptr);
    }
    const JobInstanceHandle gate = scheduler->AddJob(JobDeclaration());
    const JobInstanceHandle barrier = scheduler->AddJob(JobDeclaration());
    const JobDeclaration prepare("shaderPrepare", &prepareJobEntry, 128, 63);
    for (int32_t i = 0; i < n; ++i)
    {
        const JobInstanceHandle job = scheduler->AddJob(prepare, reinterpret_cast<uintptr_t>(list));
        job.AddContinuation(gate);
        barrier.AddContinuation(job);
    }
    if (settings.DispatchPrepareBlockEnable)
    {
        gate.Kick();
        waitForJob(barrier, 63);
        return drawStage(descriptions, lists, count, recordSlots, useJobs, nullptr, nullptr);
    }
    return drawStage(descriptions, lists, count, recordSlots, useJobs, &gate, &barrier);
}

Qv::Jobs::JobInstanceHandle ShaderSystem::drawStage(const DrawListDesc*, SortList*, uint32_t,
                                                    uint32_t* const*, bool,
                                                    const Qv::Jobs::JobInstanceHandle* gate,
                                                    const Qv::Jobs::JobInstanceHandle* barrier)
{
    if (gate && barrier)
    {
        gate->Kick();
        waitForJob(*barrier, 63);
    }
    return Qv::Jobs::JobInstanceHandle();
}

} // namespace km
