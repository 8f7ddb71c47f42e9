// The prepare stage of a dispatch: every draw of every draw list is filtered by pass, render
// mode and category, resolved to a shader solution through its permutation key and 64-bit
// hash, re-keyed (position, inverted depth for the transparent categories, category in the
// top six bits) and sorted; each list ends with two parallel arrays of draw-record and
// solution references in draw order.
//
// Work is shared between up to 32 "shaderPrepare" jobs only through three counters per list:
// the claim counter hands out batches of 16 entries, the output counter output ranges, and the
// processed counter (raised with release order after a batch's writes) elects, by one
// compare-and-swap with acquire order, the job that builds the list's arrays.
//
// Entry points: DrawListDesc, SortList, DispatchList, DrawCategory, settingsCategoryMask,
// dispatchList, sortBlocks, buildDrawArrays, buildPermutationKey, VertexShaderFragmentObject.
#pragma once

#include "Engine/Render/Shader/DrawBlock.h"
#include "Engine/Render/Shader/ShaderTypes.h"

#include <atomic>
#include <cstdint>

namespace km
{

class FrameAllocator;
class GeometryDeclarationObject;
class ShaderSystem;
class ShaderSystemSettings;
class SurfaceShaderHandle;

enum DrawCategory : uint32_t
{
    DrawCategory_ZOnly = 0,
    DrawCategory_Opaque = 1,
    DrawCategory_OpaqueAlphaTest = 2,
    DrawCategory_OpaqueAlphaTestDecal = 3,
    DrawCategory_OpaqueAlphaTestSimple = 4,
    DrawCategory_TransparentDecal = 5,
    DrawCategory_Transparent = 6,
};

// What a vertex shader fragment reference of a draw state resolves to.
struct VertexShaderFragmentObject
{
    uint32_t nameHash = 0;
};

// What a renderer hands to the shader system for one pass.
struct DrawListDesc
{
    uint32_t userValue = 0;
    uint32_t blockCount = 0;
    const BlockHeader* const* blocks = nullptr;
    uint32_t categoryMask = 127;
    uint32_t renderMode = ShaderRenderMode_Default;
    const void* renderTargetSet = reinterpret_cast<const void*>(~uintptr_t(0));
    uint32_t passWord = 0;
    float passScalar = 0.0f;
    uint8_t passByte = 0;
    const DrawState* defaultState = nullptr;
    uint8_t passMask = 255;
    uint32_t viewBlock[12] = {0, 1};
    uint32_t passValue = 0;
};

// One list's prepare record in frame memory; links are frame references.
struct alignas(16) SortList
{
    uint32_t userValue;
    uint32_t categoryMask;
    uint32_t renderMode;
    uint32_t total;
    uint32_t gathered; // BlockEntry[total], 0 when the list has nothing
    uint8_t passByte;
    uint8_t passMask;
    uint8_t spare[2];
    uint32_t defaultState;       // DrawState
    uint32_t counters;           // three u32: claim, processed, output
    uint32_t sorted;             // BlockEntry[total]
    uint32_t drawCount;          // 0xFFFFFFFF until built
    uint32_t drawBlocks;         // u32 record references [drawCount]
    uint32_t drawBlockSolutions; // u32 solution references [drawCount]
};
static_assert(sizeof(SortList) == 48);

struct DispatchList
{
    uint32_t listCount;
    uint32_t sortLists; // SortList[listCount]
    FrameAllocator* frame;
    ShaderSystem* system;
};

constexpr uint32_t kSortBatch = 16;
constexpr uint32_t kMaxPrepareJobs = 32;
constexpr uint32_t kDrawCountUnset = 0xFFFFFFFFu;

// Bits 0-6 from DrawZOnly, DrawOpaque, DrawOpaqueAlphaTest, DrawOpaqueAlphaTestDecal,
// DrawOpaqueAlphaTestSimple, DrawTransparentDecal, DrawTransparent.
uint32_t settingsCategoryMask(const ShaderSystemSettings& settings);

// The prepare job's entry and the inline path: every list of the dispatch list in order.
void dispatchList(DispatchList& list);
void sortBlocks(DispatchList& list, SortList& sortList);
void buildDrawArrays(DispatchList& list, SortList& sortList);
// The key of a draw under the decided render mode.
void buildPermutationKey(const FrameAllocator& frame, const DrawState& defaultState,
                         const DrawState& drawState, const DrawRecord& record,
                         const SurfaceShaderHandle& shader, const GeometryDeclarationObject* decl,
                         const VertexShaderFragmentObject* fragment, uint32_t renderMode,
                         ShaderPermutationKey& key);

} // namespace km
