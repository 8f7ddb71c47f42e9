// Feeds arbitrary bytes to the prefix-tree loader of a folding and an exact tree, with a value
// on each terminal node. A load either succeeds with a well-formed tree (which then saves,
// packs, walks and answers lookups) or fails leaving an empty tree.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Core/Stream/PrefixTree.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

class ValueTree : public km::PrefixTree
{
public:
    explicit ValueTree(bool caseSensitive) : PrefixTree(&km::g_defaultAllocator, caseSensitive) {}
    ~ValueTree() override { clear(true, true); }
    uint32_t nodeSize(uint32_t kind) override { return kind ? 40 : 32; }
    bool writeValue(km::PrefixTreeNode* node, km::Stream& writer) override
    {
        return writer.write(reinterpret_cast<uint8_t*>(node) + 32, 2) == 0;
    }
    bool readValue(km::PrefixTreeNode* node, km::Stream& reader) override
    {
        return reader.read(reinterpret_cast<uint8_t*>(node) + 32, 2) == 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    ValueTree tree((data[0] & 1) != 0);
    km::MemoryInBuffer in(data + 1, size - 1, "MemoryInBuffer");
    if (!tree.load(in, true))
    {
        if (tree.count() != 0)
            std::abort();
        return 0;
    }
    uint32_t seen = 0;
    tree.forEach(
        [](const char* key, km::PrefixTreeNode*, void* user)
        {
            ++*static_cast<uint32_t*>(user);
            return key != nullptr;
        },
        &seen);
    if (seen != tree.count())
        std::abort();
    tree.findFloor("m");
    tree.pack();
    tree.insert("fuzz");
    tree.remove("fuzz");
    tree.unpack();
    return 0;
}
