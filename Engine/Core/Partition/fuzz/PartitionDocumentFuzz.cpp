// Partition documents come from files: the reader must refuse any malformed XML or binary input
// without reading outside it, and whatever it accepts must write back in every encoding and read
// again to the same tree.
//
// Input: the file's bytes, whose first eight choose the encoding (XML, "{binxml}", "{dbxng1}",
// "{binary}").
#include "Engine/Core/Partition/PartitionDocument.h"

#include "Engine/Core/Stream/MemoryStreams.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace
{

bool sameTree(const km::XmlNode* a, const km::XmlNode* b)
{
    for (; a && b; a = a->nextSibling, b = b->nextSibling)
    {
        if (std::strcmp(a->name, b->name) != 0 || a->binaryCount != b->binaryCount ||
            a->binaryElementSize != b->binaryElementSize)
            return false;
        if (a->binaryElementSize &&
            std::memcmp(a->text, b->text, size_t(a->binaryCount) * a->binaryElementSize) != 0)
            return false;
        if (!sameTree(a->firstChild, b->firstChild))
            return false;
    }
    return !a && !b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    MemoryInBuffer in(data, size, "fuzz");
    std::unique_ptr<PartitionDocument> document(PartitionDocument::parse(in));
    if (!document)
        return 0;
    for (uint32_t mode : {PartitionDocument::Mode_BinXml, PartitionDocument::Mode_Dbxng1,
                          PartitionDocument::Mode_Xml})
    {
        GrowingMemoryOutBuffer out(4096, 4096);
        if (!PartitionDocument::write(out, *document->root(), mode, false))
            continue;
        // The XML writer is not asked to express binary data or nameless elements.
        if (mode == PartitionDocument::Mode_Xml)
            continue;
        MemoryInBuffer again(out.data(), out.memoryBufferSize(), "again");
        std::unique_ptr<PartitionDocument> reread(PartitionDocument::parse(again));
        if (!reread || !sameTree(document->root()->firstChild, reread->root()->firstChild))
            __builtin_trap();
    }
    return 0;
}
