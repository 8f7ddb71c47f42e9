// PartitionDocument: the element tree of a partition file in memory, with its three encodings:
// XML text (".dbx"), "{binxml}" (one top-level element) and "{dbxng1}" (any number of top-level
// elements with a size table; also read under "{binary}"). The first eight bytes of a file choose
// the encoding.
//
// Every node, name, value, text and binary block comes from the document's block allocator and
// goes with the document. Binary elements hold element count x element size bytes in the
// machine's byte order; the binary encodings store each element big-endian.
//
// Reading refuses what it cannot trust: counts, offsets and string numbers are checked against
// the data actually read, and a file that ends early gives no document. Writing a binary encoding
// refuses a tree it cannot express whole (more than seven attributes on an element, or children
// deeper than the encoding's depth budget) instead of dropping parts of it.
#pragma once

#include "Engine/Core/Reflection/XmlElement.h"

#include <cstdint>

namespace km
{

class Allocator;
class Stream;

class PartitionDocument
{
public:
    enum Mode : uint32_t
    {
        Mode_Xml = 0,
        Mode_Dbxng1 = 1,
        Mode_BinXml = 2,
    };

    // Levels below a top-level element the binary writer can express.
    static constexpr uint32_t kBinaryDepthBudget = 1337;
    static constexpr uint32_t kMaxAttributes = 7;
    static constexpr uint32_t kNodeStackInline = 1024;

    explicit PartitionDocument(Allocator* allocator = nullptr);
    PartitionDocument(const PartitionDocument&) = delete;
    PartitionDocument& operator=(const PartitionDocument&) = delete;

    // A new document read from the stream in the encoding its first eight bytes name; null when
    // the XML is not well formed or the binary data is malformed or cut short. The caller
    // deletes it.
    static PartitionDocument* parse(Stream& stream, Allocator* allocator = nullptr);

    // Writes the tree in the document's own mode; false when the tree cannot be expressed.
    bool write(Stream& stream) const;
    // Writes the given tree (its root's children are the top-level elements) in the given mode.
    static bool write(Stream& stream, const XmlNode& root, uint32_t mode, bool byteOrderMark);

    XmlElement* root() { return m_root; }
    const XmlElement* root() const { return m_root; }
    BlockLinearAllocator* allocator() { return &m_allocator; }
    XmlElement* createElement(const char* name) { return XmlElement::create(&m_allocator, name); }

    uint32_t mode() const { return m_mode; }
    void setMode(uint32_t mode) { m_mode = mode; }
    bool byteOrderMark() const { return m_byteOrderMark; }
    void setByteOrderMark(bool on) { m_byteOrderMark = on; }

    // The pooled texts of a binary read, so attribute names can be compared by pointer; null in
    // an XML document or when the document does not contain the name.
    const char* refName() const { return m_refName; }
    const char* partitionGuidName() const { return m_partitionGuidName; }
    const char* arrayName() const { return m_arrayName; }
    const char* nameName() const { return m_nameName; }
    const char* nullName() const { return m_nullName; }

    // "{dbxng1}" reads: the encoded size of each top-level element.
    const uint32_t* topLevelSizes() const { return m_topLevelSizes; }
    uint32_t topLevelCount() const { return m_topLevelCount; }

private:
    bool readXml(Stream& stream, const uint8_t* head, uint32_t headLength);
    bool readBinary(Stream& stream);

    BlockLinearAllocator m_allocator;
    XmlElement* m_root = nullptr;
    uint32_t m_mode = Mode_Xml;
    bool m_byteOrderMark = false;
    const char* m_refName = nullptr;
    const char* m_partitionGuidName = nullptr;
    const char* m_arrayName = nullptr;
    const char* m_nameName = nullptr;
    const char* m_nullName = nullptr;
    const uint32_t* m_topLevelSizes = nullptr;
    uint32_t m_topLevelCount = 0;
};

// Copies count elements of elementSize bytes from src to dst with each element's bytes reversed
// (big-endian file order to the machine's and back). src and dst may be the same block.
void copyReversed(void* dst, const void* src, uint32_t count, uint32_t elementSize);

} // namespace km
