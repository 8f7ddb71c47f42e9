// Small fakes of the streaming manager's neighbours: a realm that records requests and can be
// made idle, a level, a focus that can be moved, and a heap allocator that counts allocations.
#pragma once

#include "Engine/Game/Realm/ClientLevel.h"
#include "Engine/Game/Realm/GameRealm.h"
#include "Engine/Game/Streaming/SpatialStreamingFocus.h"
#include "External/Qv/Allocator/ICoreAllocator.h"

#include "Engine/Core/Text/TextUtil.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace km::test
{

class FakeRealm : public GameRealm
{
public:
    std::vector<std::pair<std::string, bool>> streamIns; // name, high priority
    std::vector<std::string> streamOuts;
    std::vector<std::pair<uint32_t, SubLevelRequestKind>> queue;
    std::vector<uint32_t> known;
    bool busy = false;
    float lastValue = 0;
    bool lastFilterAcceptsGroups = false;
    int32_t lastClassifiedGroup = -1;

    bool hasSubLevelRequest(uint32_t h, bool firstOnly, SubLevelRequestKind kind) const override
    {
        if (firstOnly)
            return !queue.empty() && queue.front().first == h && queue.front().second == kind;
        for (auto it = queue.rbegin(); it != queue.rend(); ++it)
            if (it->first == h)
                return it->second == kind;
        return false;
    }
    bool isIdle() const override { return !busy && queue.empty(); }
    bool isSubLevelKnown(uint32_t h) const override
    {
        for (uint32_t k : known)
            if (k == h)
                return true;
        return false;
    }
    void requestSubLevelStreamIn(const char* name, uint32_t, ClientLevel*, bool high,
                                 const SubLevelStreamInParams* params) override
    {
        streamIns.emplace_back(name, high);
        queue.emplace_back(hashStringNoCase(name), SubLevelRequest_StreamIn);
        lastValue = params ? params->value : 0;
        lastFilterAcceptsGroups =
            params && params->filter(params->filterContext, "StaticModelGroupEntityData");
    }
    void requestSubLevelStreamOut(const char* name, uint32_t,
                                  const SubLevelStreamOutClassifier* c) override
    {
        streamOuts.emplace_back(name);
        queue.emplace_back(hashStringNoCase(name), SubLevelRequest_StreamOut);
        lastClassifiedGroup = c ? c->classify(c->context, "ClientStaticModelGroupEntity") : -1;
    }
    // Every queued stream-in finishes loading; stream-outs finish too.
    void completeAll()
    {
        for (auto& [h, kind] : queue)
            if (kind == SubLevelRequest_StreamIn)
                known.push_back(h);
        queue.clear();
    }
    // Only the stream-in of one name finishes.
    void complete(const char* name)
    {
        const uint32_t h = hashStringNoCase(name);
        for (size_t i = 0; i < queue.size(); ++i)
            if (queue[i].first == h)
            {
                known.push_back(h);
                queue.erase(queue.begin() + long(i));
                return;
            }
    }
    bool requestedIn(const std::string& name) const
    {
        for (auto& [n, high] : streamIns)
            if (n == name)
                return true;
        return false;
    }
    bool requestedOut(const std::string& name) const
    {
        for (auto& n : streamOuts)
            if (n == name)
                return true;
        return false;
    }
    void clearLog()
    {
        streamIns.clear();
        streamOuts.clear();
    }
};

class FakeLevel : public ClientLevel
{
public:
    uint8_t suppress = 0;
    uint8_t suppressesLodChunks() const override { return suppress; }
};

class TestFocus : public SpatialStreamingFocus
{
public:
    float x = 0, z = 0, aheadX = 0, aheadZ = 0;
    bool valid = true, blocks = true, resettable = false;
    const char* getName() const override { return "Test"; }
    bool isValid() const override { return valid; }
    void getPosition(float& ox, float& oz) const override
    {
        ox = x;
        oz = z;
    }
    bool isResettable() const override { return resettable; }
    void getLookAheadPosition(float, float& ox, float& oz) const override
    {
        ox = aheadX;
        oz = aheadZ;
    }
    bool blocksGame() const override { return blocks; }
    void update(float) override {}
    void moveTo(float nx, float nz)
    {
        x = aheadX = nx;
        z = aheadZ = nz;
    }
};

class CountingAllocator : public Qv::Allocator::ICoreAllocator
{
public:
    uint64_t allocations = 0, frees = 0;
    void* Alloc(size_t size, const char*, uint32_t, uint32_t alignment, uint32_t) override
    {
        ++allocations;
        // aligned_alloc wants a size that is a whole number of alignments.
        const size_t align = alignment < 16 ? 16 : alignment;
        const size_t rounded = size == 0 ? align : (size + align - 1) / align * align;
        return std::aligned_alloc(align, rounded);
    }
    void* Alloc(size_t size, const char* name, uint32_t flags) override
    {
        return Alloc(size, name, flags, 16, 0);
    }
    void Free(void* block, size_t) override
    {
        ++frees;
        std::free(block);
    }
};

} // namespace km::test
