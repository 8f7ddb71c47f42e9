// Builders of physics resource data for the loader tests and the fuzz seeds: an engine block
// with its relocation table, a packfile from the packfile writer, and a stand-in resource
// manager that fills the read requests from the resource's bytes.
#pragma once

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Physics/World/PhysicsResources.h"
#include "Platform/Physics/Packfile/PackfileWriter.h"

#include <cstring>
#include <vector>

namespace km::test
{

// The 16-byte metadata record of one resource, as its bundle holds it.
struct ResourceMetadata
{
    uint32_t words[4];
};

struct ResourceImage
{
    ResourceMetadata metadata{};
    std::vector<uint8_t> bytes;
};

inline void putWord(std::vector<uint8_t>& out, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(w >> (8 * i)));
}

inline Platform::Physics::Packfile::PackfileBytes containerPackfile()
{
    using namespace Platform::Physics::Packfile;
    PackfileWriter w;
    ShapeDesc box;
    box.shapeType = 4;
    w.addShape(box);
    w.addShape(ShapeDesc{});
    w.setContainerRoot({0, 1}, {});
    PackfileBytes bytes;
    w.write(bytes, false);
    return bytes;
}

inline Platform::Physics::Packfile::PackfileBytes ragdollPackfile()
{
    using namespace Platform::Physics::Packfile;
    PackfileWriter w;
    for (int i = 0; i < 2; ++i)
    {
        BodyDesc b;
        b.shape = w.addShape(ShapeDesc{});
        b.name = i == 0 ? "r_Hips" : "r_Spine";
        w.addBody(b);
    }
    ConstraintDesc c;
    c.child = 1;
    c.parent = 0;
    w.addConstraint(c);
    w.addSystem({{0, 1}, {0}, "ragdoll"});
    w.setPhysicsDataRoot({0});
    PackfileBytes bytes;
    w.write(bytes, true);
    return bytes;
}

// Engine block of 64 bytes: word 0 points at the entry array (offset 48), word 10 is the entry
// count 2, word 11 the array pointer; the last entry has bit 25 set when flagged. The relocation
// table lists words 0 and 11.
inline ResourceImage physicsDataImage(uint32_t skip = 5, bool flagged = true)
{
    std::vector<uint8_t> block;
    for (int i = 0; i < 16; ++i)
        putWord(block, 0);
    auto set = [&](int word, uint32_t v) { std::memcpy(&block[size_t(word) * 4], &v, 4); };
    set(0, 48);
    set(10, 2);
    set(11, 48);
    set(12, 7);
    set(13, flagged ? (1u << 25) | 3u : 3u);
    const auto pack = containerPackfile();
    std::vector<uint8_t> fix;
    putWord(fix, uint32_t(pack.localFixups.size()));
    putWord(fix, uint32_t(pack.globalFixups.size()));
    fix.insert(fix.end(), pack.localFixups.begin(), pack.localFixups.end());
    fix.insert(fix.end(), pack.globalFixups.begin(), pack.globalFixups.end());
    putWord(fix, 0);
    putWord(fix, 44);

    ResourceImage image;
    image.metadata = {
        {uint32_t(block.size()), uint32_t(pack.packfile.size()), skip, uint32_t(fix.size())}};
    image.bytes = block;
    image.bytes.insert(image.bytes.end(), pack.packfile.begin(), pack.packfile.end());
    image.bytes.insert(image.bytes.end(), skip, 0xEE); // never read
    image.bytes.insert(image.bytes.end(), fix.begin(), fix.end());
    return image;
}

inline ResourceImage ragdollImage()
{
    ResourceImage image;
    image.bytes = ragdollPackfile().packfile;
    image.metadata = {{uint32_t(image.bytes.size()), 0, 0, 0}};
    return image;
}

// A batch over metadata records (kept alive by the caller).
inline ResourceBatch makeBatch(const ResourceMetadata* metadata, uint32_t count)
{
    ResourceBatch batch;
    batch.allocator = &g_defaultAllocator;
    batch.count = count;
    batch.metadata = reinterpret_cast<const uint8_t*>(metadata);
    return batch;
}

// Reads every item from the images (ranges outside an image read nothing).
inline void fillRequests(const std::vector<ResourceImage>& images, const ResourceReadItem* items,
                         uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k)
    {
        const ResourceReadItem& r = items[k];
        if (!r.destination || r.size == 0 || r.entry >= images.size())
            continue;
        const std::vector<uint8_t>& bytes = images[r.entry].bytes;
        if (uint64_t(r.offset) + r.size <= bytes.size())
            std::memcpy(r.destination, bytes.data() + r.offset, r.size);
    }
}

} // namespace km::test
