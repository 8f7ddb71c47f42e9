// The element tree of the engine's XML documents, as built and read by the XML form of reflected
// objects: XmlElement is the document node (Stream/XmlNode.h, written out by XmlWriter) with
// its operations, and XmlDocument owns the block allocator every element, attribute list and
// text of one tree comes from.
//
// Nothing in a tree is freed alone: the whole tree goes with its document's allocator. Element
// names and fixed attribute texts may point at static text; everything generated is copied into
// the document. A binary element's data points at the written value in place.
#pragma once

#include "Engine/Core/Memory/Linear/BlockLinearAllocator.h"
#include "Engine/Core/Stream/XmlNode.h"

#include <cstddef>
#include <cstdint>

namespace km
{

struct XmlElement : XmlNode
{
    // A cleared element from the document's allocator; null when it has no memory.
    static XmlElement* create(BlockLinearAllocator* document, const char* name);

    XmlElement* firstChildElement() const { return static_cast<XmlElement*>(firstChild); }
    XmlElement* nextSiblingElement() const { return static_cast<XmlElement*>(nextSibling); }
    uint32_t childCount() const;

    // Appends child after the last child.
    void appendChild(XmlElement* child);
    // Copies the pair list into the document with the new pair in front (first) or at the end.
    // Texts are not copied. False when the document has no memory (the list is unchanged).
    bool addAttribute(const char* name, const char* value, bool first);
    // Replaces the list with a null-terminated pair list; with copyTexts the texts are copied
    // into the document.
    bool setAttributes(const char* const* pairs, bool copyTexts);
    // Replaces the list with this one pair (texts not copied).
    bool setAttribute(const char* name, const char* value);
    // The value of the named attribute (exact comparison), or null.
    const char* findAttribute(const char* name) const;
    // Refers to count elements of width bytes at data, in place.
    void setBinaryData(const void* data, uint32_t width, uint32_t count);
    bool isBinary() const { return binaryElementSize != 0; }
    // A copy of text becomes the element's text.
    bool setTextCopy(const char* text, size_t length);
};

static_assert(sizeof(XmlElement) == sizeof(XmlNode), "an element is exactly a document node");

// One XML document: its allocator and a root whose children are the top-level elements.
class XmlDocument
{
public:
    static constexpr uint32_t kBlockSize = 32768;

    explicit XmlDocument(Allocator* parent = nullptr);
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    BlockLinearAllocator* allocator() { return &m_allocator; }
    XmlElement* root() { return m_root; }
    XmlElement* createElement(const char* name) { return XmlElement::create(&m_allocator, name); }

    // Replaces the tree with the parse of an XML text (UTF-8). Character data of an element with
    // child elements is dropped when it is only white space. Nesting deeper than kMaxDepth
    // fails. False on any parse error (the tree is then empty).
    static constexpr uint32_t kMaxDepth = 256;
    bool parse(const char* text, size_t length);

private:
    BlockLinearAllocator m_allocator;
    XmlElement* m_root = nullptr;
};

} // namespace km
