// A node of the engine's XML documents (partition files). Nodes, attribute arrays and texts are
// allocated from the document's block allocator and live as long as the document. The document's
// root node holds the top-level elements as its children.
#pragma once

#include <cstdint>

namespace km
{

class BlockLinearAllocator;

struct XmlNode
{
    BlockLinearAllocator* allocator;
    XmlNode* firstChild;
    XmlNode* lastChild; // kept by a parent for appending
    XmlNode* nextSibling;
    // Pairs of NUL-terminated texts, name then value, ended by a null name; null when none.
    const char** attributes;
    // NUL-terminated text, or for a binary value its data.
    const char* text;
    uint32_t binaryCount : 24;
    uint32_t binaryElementSize : 8;
    const char* name;
    uint8_t raw; // text and attribute values are written without escaping
};

} // namespace km
