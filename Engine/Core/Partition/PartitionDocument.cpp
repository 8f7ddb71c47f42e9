// The three encodings of partition documents: XML text through expat, and the two binary forms
// with their shared numbered string table and LEB128 node encodings.
#include "Engine/Core/Partition/PartitionDocument.h"

#include "Engine/Core/Stream/BufferedStream.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Stream/XmlWriter.h"
#include "External/Qv/qvstl/Sort.h"
#include "External/Qv/qvstl/Vector.h"

#include <expat.h>

#include <cstring>
#include <memory>
#include <new>

namespace km
{

namespace
{

constexpr char kMagicBinary[] = "{binary}";
constexpr char kMagicDbxng1[] = "{dbxng1}";
constexpr char kMagicBinXml[] = "{binxml}";
constexpr uint32_t kMagicLength = 8;
constexpr uint32_t kBinaryBlock = 32768;
constexpr uint32_t kXmlPiece = 65536;
constexpr uint32_t kMaxElementCount = 0xFFFFFF;

// Flag byte of a node encoding.
constexpr uint8_t kFlagAttributeMask = 0x07;
constexpr uint8_t kFlagElementSize = 0x10;
constexpr uint8_t kFlagText = 0x20;
constexpr uint8_t kFlagBinary = 0x40;
constexpr uint8_t kFlagChildren = 0x80;

const char s_empty[] = "";

uint32_t loadBigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void storeBigEndian32(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

} // namespace

void copyReversed(void* dst, const void* src, uint32_t count, uint32_t elementSize)
{
    auto* out = static_cast<uint8_t*>(dst);
    const auto* in = static_cast<const uint8_t*>(src);
    for (uint32_t e = 0; e < count; ++e, out += elementSize, in += elementSize)
    {
        // Swap from both ends so the copy also works in place.
        for (uint32_t i = 0, j = elementSize; i < j--; ++i)
        {
            const uint8_t a = in[i];
            const uint8_t b = in[j];
            out[i] = b;
            out[j] = a;
        }
    }
}

PartitionDocument::PartitionDocument(Allocator* allocator)
    : m_allocator(XmlDocument::kBlockSize / 2, allocator)
{
    m_root = XmlElement::create(&m_allocator, s_empty);
}

PartitionDocument* PartitionDocument::parse(Stream& stream, Allocator* allocator)
{
    auto* document = new (std::nothrow) PartitionDocument(allocator);
    if (!document || !document->m_root)
    {
        delete document;
        return nullptr;
    }
    uint8_t head[kMagicLength];
    const uint64_t available = stream.remaining();
    const uint32_t headLength = available < kMagicLength ? uint32_t(available) : kMagicLength;
    bool ok = headLength == 0 || stream.read(head, headLength) == 0;
    if (ok)
    {
        if (headLength == kMagicLength && (std::memcmp(head, kMagicBinary, kMagicLength) == 0 ||
                                           std::memcmp(head, kMagicDbxng1, kMagicLength) == 0))
            document->m_mode = Mode_Dbxng1;
        else if (headLength == kMagicLength && std::memcmp(head, kMagicBinXml, kMagicLength) == 0)
            document->m_mode = Mode_BinXml;
        else
            document->m_mode = Mode_Xml;
        ok = document->m_mode == Mode_Xml ? document->readXml(stream, head, headLength)
                                          : document->readBinary(stream);
    }
    if (!ok)
    {
        delete document;
        return nullptr;
    }
    return document;
}

// ---- XML text ----------------------------------------------------------------------------------

namespace
{

// An open element and the character data gathered for it so far (in the document's memory).
struct XmlFrame
{
    XmlElement* element;
    char* text;
    uint32_t length;
    uint32_t capacity;
};

struct XmlReadState
{
    XML_Parser parser;
    BlockLinearAllocator* allocator;
    qvstl::vector<XmlFrame> stack;
    bool failed;
};

void failXml(XmlReadState& state)
{
    state.failed = true;
    XML_StopParser(state.parser, XML_FALSE);
}

bool isLayout(const char* text, int length)
{
    for (int i = 0; i < length; ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r')
            return false;
    return true;
}

void XMLCALL onXmlStart(void* user, const XML_Char* name, const XML_Char** attributes)
{
    XmlReadState& state = *static_cast<XmlReadState*>(user);
    if (state.failed)
        return;
    XmlElement* element = XmlElement::create(state.allocator, state.allocator->copyText(name));
    if (!element || !element->name)
        return failXml(state);
    if (attributes && attributes[0] && !element->setAttributes(attributes, true))
        return failXml(state);
    state.stack.back().element->appendChild(element);
    state.stack.push_back(XmlFrame{element, nullptr, 0, 0});
}

void XMLCALL onXmlEnd(void* user, const XML_Char*)
{
    XmlReadState& state = *static_cast<XmlReadState*>(user);
    if (state.failed || state.stack.size() <= 1)
        return;
    XmlFrame& frame = state.stack.back();
    if (frame.text)
    {
        frame.text[frame.length] = 0;
        frame.element->text = frame.text;
    }
    state.stack.pop_back();
}

void XMLCALL onXmlText(void* user, const XML_Char* text, int length)
{
    XmlReadState& state = *static_cast<XmlReadState*>(user);
    if (state.failed || length <= 0 || state.stack.size() <= 1)
        return;
    XmlFrame& frame = state.stack.back();
    // Layout before an element's first real text is dropped; after it, kept.
    if (frame.length == 0 && isLayout(text, length))
        return;
    const uint64_t needed = uint64_t(frame.length) + uint64_t(length) + 1;
    if (needed > 0x7FFFFFFF)
        return failXml(state);
    if (needed > frame.capacity)
    {
        uint64_t capacity = frame.capacity ? frame.capacity : 64;
        while (capacity < needed)
            capacity *= 2;
        // The old buffer is abandoned in the document's memory; doubling keeps that bounded.
        auto* grown = static_cast<char*>(state.allocator->alloc(uint32_t(capacity), 1));
        if (!grown)
            return failXml(state);
        if (frame.length)
            std::memcpy(grown, frame.text, frame.length);
        frame.text = grown;
        frame.capacity = uint32_t(capacity);
    }
    std::memcpy(frame.text + frame.length, text, size_t(length));
    frame.length += uint32_t(length);
}

} // namespace

bool PartitionDocument::readXml(Stream& stream, const uint8_t* head, uint32_t headLength)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        return false;
    XmlReadState state{parser, &m_allocator, {}, false};
    state.stack.reserve(kNodeStackInline);
    state.stack.push_back(XmlFrame{m_root, nullptr, 0, 0});
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, &onXmlStart, &onXmlEnd);
    XML_SetCharacterDataHandler(parser, &onXmlText);

    bool ok = XML_Parse(parser, reinterpret_cast<const char*>(head), int(headLength), XML_FALSE) ==
              XML_STATUS_OK;
    while (ok && !state.failed)
    {
        const uint64_t remaining = stream.remaining();
        const uint32_t piece = remaining < kXmlPiece ? uint32_t(remaining) : kXmlPiece;
        if (piece == 0)
        {
            ok = XML_Parse(parser, nullptr, 0, XML_TRUE) == XML_STATUS_OK;
            break;
        }
        void* buffer = XML_GetBuffer(parser, int(piece));
        if (!buffer || stream.read(buffer, piece) != 0)
        {
            ok = false;
            break;
        }
        ok = XML_ParseBuffer(parser, int(piece), XML_FALSE) == XML_STATUS_OK;
    }
    ok = ok && !state.failed;
    XML_ParserFree(parser);
    return ok;
}

// ---- Binary encodings: reading -----------------------------------------------------------------

namespace
{

struct BinaryReadContext
{
    BufferedStreamReader* reader;
    BlockLinearAllocator* allocator;
    qvstl::vector<XmlElement*>* stack;

    // Bytes still to come: what is buffered plus what the stream holds.
    uint64_t available() const
    {
        return uint64_t(reader->filled - reader->position) + reader->stream->remaining();
    }

    const char* string(uint32_t index) const
    {
        return index == 0 ? s_empty : reader->stringAt(index);
    }

    // One top-level element with everything below it.
    bool readNode()
    {
        const size_t base = stack->size();
        for (;;)
        {
            const uint32_t nameIndex = reader->readVarUInt();
            if (reader->failed)
                return false;
            if (nameIndex == 0)
            {
                // The end of a list of children; a top-level element cannot start with one.
                if (stack->size() == base)
                    return false;
                stack->pop_back();
                if (stack->size() == base)
                    return true;
                continue;
            }
            const char* name = reader->stringAt(nameIndex);
            if (!name)
                return false;
            const uint8_t flags = reader->readByte();
            XmlElement* element = XmlElement::create(allocator, name);
            if (!element || reader->failed)
                return false;
            const uint32_t attributeCount = flags & kFlagAttributeMask;
            if (attributeCount)
            {
                auto* list = static_cast<const char**>(allocator->alloc(
                    uint32_t((2 * attributeCount + 1) * sizeof(char*)), alignof(char*)));
                if (!list)
                    return false;
                for (uint32_t i = 0; i < attributeCount; ++i)
                {
                    list[2 * i] = string(reader->readVarUInt());
                    list[2 * i + 1] = string(reader->readVarUInt());
                    if (reader->failed || !list[2 * i] || !list[2 * i + 1])
                        return false;
                }
                list[2 * attributeCount] = nullptr;
                element->attributes = list;
            }
            if (flags & kFlagBinary)
            {
                const uint32_t count = reader->readVarUInt();
                const uint32_t size = (flags & kFlagElementSize) ? reader->readVarUInt() : 1;
                if (reader->failed || count > kMaxElementCount || size == 0 || size > 255)
                    return false;
                const uint64_t bytes = uint64_t(count) * size;
                if (bytes > available())
                    return false;
                auto* data = static_cast<uint8_t*>(allocator->alloc(uint32_t(bytes) + 1, 16));
                if (!data || !reader->read(data, bytes))
                    return false;
                copyReversed(data, data, count, size);
                data[bytes] = 0;
                element->text = reinterpret_cast<const char*>(data);
                element->binaryCount = count;
                element->binaryElementSize = size;
            }
            else if (flags & kFlagText)
            {
                element->text = string(reader->readVarUInt());
                if (reader->failed || !element->text)
                    return false;
            }
            stack->back()->appendChild(element);
            if (flags & kFlagChildren)
                stack->push_back(element);
            else if (stack->size() == base)
                return true;
        }
    }
};

} // namespace

bool PartitionDocument::readBinary(Stream& stream)
{
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kBinaryBlock]);
    if (!block)
        return false;
    BufferedStreamReader reader{};
    reader.attach(&stream, block.get(), kBinaryBlock);
    qvstl::vector<XmlElement*> stack;
    stack.reserve(kNodeStackInline);
    stack.push_back(m_root);
    BinaryReadContext context{&reader, &m_allocator, &stack};

    uint8_t header[16];
    if (!reader.read(header, sizeof(header)))
        return false;
    const uint32_t topLevelCount = loadBigEndian32(header);
    const uint32_t sectionSize = loadBigEndian32(header + 8);
    const uint32_t stringCount = loadBigEndian32(header + 12);
    // The table and at least the empty string's terminator must fit in the section, and the
    // section in what the stream still holds.
    if (stringCount == 0 || uint64_t(stringCount) * 4 >= sectionSize ||
        sectionSize > context.available())
        return false;
    const uint32_t characterBytes = sectionSize - stringCount * 4;
    auto* offsets =
        static_cast<uint32_t*>(m_allocator.alloc(stringCount * uint32_t(sizeof(uint32_t)), 4));
    auto* characters = static_cast<char*>(m_allocator.alloc(characterBytes, 4));
    if (!offsets || !characters || !reader.read(offsets, uint64_t(stringCount) * 4) ||
        !reader.read(characters, characterBytes))
        return false;
    // Every string ends inside the area once its last byte is a terminator.
    if (characters[characterBytes - 1] != 0)
        return false;
    for (uint32_t i = 0; i < stringCount; ++i)
    {
        offsets[i] = loadBigEndian32(reinterpret_cast<const uint8_t*>(&offsets[i]));
        if (offsets[i] >= characterBytes)
            return false;
    }
    reader.setStringTable(offsets, stringCount, characters, characterBytes);

    struct WellKnown
    {
        const char* text;
        const char** slot;
    } wellKnown[] = {{"ref", &m_refName},
                     {"partitionGuid", &m_partitionGuidName},
                     {"array", &m_arrayName},
                     {"name", &m_nameName},
                     {"null", &m_nullName}};
    uint32_t found = 0;
    for (uint32_t i = 0; i < stringCount && found < 5; ++i)
    {
        const char* text = characters + offsets[i];
        for (WellKnown& known : wellKnown)
            if (!*known.slot && std::strcmp(text, known.text) == 0)
            {
                *known.slot = text;
                ++found;
            }
    }

    if (m_mode == Mode_BinXml)
        return context.readNode();

    if (uint64_t(topLevelCount) * 4 > context.available())
        return false;
    auto* sizes = static_cast<uint32_t*>(
        m_allocator.alloc(topLevelCount * uint32_t(sizeof(uint32_t)) + 4, 4));
    if (!sizes || !reader.read(sizes, uint64_t(topLevelCount) * 4))
        return false;
    for (uint32_t i = 0; i < topLevelCount; ++i)
        sizes[i] = loadBigEndian32(reinterpret_cast<const uint8_t*>(&sizes[i]));
    m_topLevelSizes = sizes;
    m_topLevelCount = topLevelCount;
    for (uint32_t i = 0; i < topLevelCount; ++i)
        if (!context.readNode())
            return false;
    return true;
}

// ---- Binary encodings: writing -----------------------------------------------------------------

namespace
{

struct StringEntry
{
    const char* text;
    uint32_t count;
    uint32_t number;
};

bool textLess(const char* a, const char* b)
{
    return std::strcmp(a, b) < 0;
}

struct BinaryWriter
{
    qvstl::vector<const char*> uses;
    qvstl::vector<StringEntry> byText; // sorted by text once numbered
    BufferedStreamWriter* out = nullptr;

    void use(const char* text)
    {
        if (text && *text)
            uses.push_back(text);
    }

    // Gathers every string of the element and below; false when the element cannot be written
    // whole.
    bool collect(const XmlNode& node, uint32_t budget)
    {
        if (!node.name || !*node.name)
            return false;
        if (node.firstChild && budget == 0)
            return false;
        use(node.name);
        uint32_t attributeCount = 0;
        if (node.attributes)
            for (const char* const* a = node.attributes; *a; a += 2, ++attributeCount)
            {
                use(a[0]);
                use(a[1]);
            }
        if (attributeCount > PartitionDocument::kMaxAttributes)
            return false;
        if (node.binaryElementSize == 0)
            use(node.text);
        for (const XmlNode* child = node.firstChild; child; child = child->nextSibling)
            if (!collect(*child, budget - 1))
                return false;
        return true;
    }

    // Numbers the strings by falling use count, 1 upwards.
    void number()
    {
        qvstl::sort(uses.begin(), uses.end(), &textLess);
        for (size_t i = 0; i < uses.size();)
        {
            size_t j = i + 1;
            while (j < uses.size() && std::strcmp(uses[i], uses[j]) == 0)
                ++j;
            byText.push_back(StringEntry{uses[i], uint32_t(j - i), 0});
            i = j;
        }
        qvstl::vector<StringEntry*> byCount;
        byCount.reserve(byText.size());
        for (StringEntry& entry : byText)
            byCount.push_back(&entry);
        qvstl::sort(byCount.begin(), byCount.end(),
                    [](const StringEntry* a, const StringEntry* b) {
                        return a->count != b->count ? a->count > b->count
                                                    : std::strcmp(a->text, b->text) < 0;
                    });
        for (size_t i = 0; i < byCount.size(); ++i)
            byCount[i]->number = uint32_t(i + 1);
    }

    uint32_t numberOf(const char* text) const
    {
        if (!text || !*text)
            return 0;
        size_t low = 0, high = byText.size();
        while (low < high)
        {
            const size_t middle = (low + high) / 2;
            const int order = std::strcmp(byText[middle].text, text);
            if (order == 0)
                return byText[middle].number;
            if (order < 0)
                low = middle + 1;
            else
                high = middle;
        }
        return 0;
    }

    void encode(const XmlNode& node)
    {
        uint32_t attributeCount = 0;
        if (node.attributes)
            for (const char* const* a = node.attributes; *a; a += 2)
                ++attributeCount;
        uint8_t flags = uint8_t(attributeCount);
        if (node.binaryElementSize)
            flags |= kFlagBinary | (node.binaryElementSize != 1 ? kFlagElementSize : 0);
        else
            flags |= kFlagText;
        if (node.firstChild)
            flags |= kFlagChildren;
        out->writeVarUInt(numberOf(node.name));
        out->write(&flags, 1);
        for (uint32_t i = 0; i < attributeCount; ++i)
        {
            out->writeVarUInt(numberOf(node.attributes[2 * i]));
            out->writeVarUInt(numberOf(node.attributes[2 * i + 1]));
        }
        if (node.binaryElementSize)
        {
            const uint32_t count = node.binaryCount;
            const uint32_t size = node.binaryElementSize;
            out->writeVarUInt(count);
            if (size != 1)
                out->writeVarUInt(size);
            // Big-endian elements, converted through a scratch block so the tree stays as is.
            uint8_t scratch[4080];
            const uint32_t perPiece = uint32_t(sizeof(scratch)) / size;
            const auto* data = reinterpret_cast<const uint8_t*>(node.text);
            for (uint32_t done = 0; done < count;)
            {
                const uint32_t n = count - done < perPiece ? count - done : perPiece;
                copyReversed(scratch, data + uint64_t(done) * size, n, size);
                out->write(scratch, n * size);
                done += n;
            }
        }
        else
        {
            out->writeVarUInt(numberOf(node.text));
        }
        if (node.firstChild)
        {
            for (const XmlNode* child = node.firstChild; child; child = child->nextSibling)
                encode(*child);
            out->writeVarUInt(0);
        }
    }
};

} // namespace

bool PartitionDocument::write(Stream& stream) const
{
    return write(stream, *m_root, m_mode, m_byteOrderMark);
}

bool PartitionDocument::write(Stream& stream, const XmlNode& root, uint32_t mode,
                              bool byteOrderMark)
{
    if (mode == Mode_Xml)
    {
        XmlWriter::writeText(stream, root, byteOrderMark);
        return true;
    }
    if (mode != Mode_Dbxng1 && mode != Mode_BinXml)
        return false;
    uint32_t topLevelCount = 0;
    for (const XmlNode* node = root.firstChild; node; node = node->nextSibling)
        ++topLevelCount;
    // "{binxml}" holds exactly one top-level element.
    if (mode == Mode_BinXml && topLevelCount != 1)
        return false;

    BinaryWriter writer;
    for (const XmlNode* node = root.firstChild; node; node = node->nextSibling)
        if (!writer.collect(*node, kBinaryDepthBudget))
            return false;
    writer.number();

    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kBinaryBlock]);
    if (!block)
        return false;
    GrowingMemoryOutBuffer encoded(kBinaryBlock, kBinaryBlock);
    BufferedStreamWriter nodes{&encoded, block.get(), 0, kBinaryBlock, 0, 0};
    writer.out = &nodes;
    qvstl::vector<uint32_t> sizes;
    for (const XmlNode* node = root.firstChild; node; node = node->nextSibling)
    {
        const uint64_t before = uint64_t(nodes.total) + nodes.used;
        writer.encode(*node);
        sizes.push_back(uint32_t(uint64_t(nodes.total) + nodes.used - before));
    }
    nodes.finish();
    if (encoded.memoryBufferSize() != uint64_t(nodes.total))
        return false;

    // The string section: the offsets, then the characters with the empty string first.
    const uint32_t stringCount = uint32_t(writer.byText.size()) + 1;
    qvstl::vector<const char*> byNumber(stringCount, s_empty);
    for (const StringEntry& entry : writer.byText)
        byNumber[entry.number] = entry.text;
    uint64_t characterBytes = 0;
    for (const char* text : byNumber)
        characterBytes += std::strlen(text) + 1;
    const uint64_t sectionSize = uint64_t(stringCount) * 4 + characterBytes;
    if (sectionSize > 0xFFFFFFFFu)
        return false;

    BufferedStreamWriter output{&stream, block.get(), 0, kBinaryBlock, 0, 0};
    output.write(mode == Mode_BinXml ? kMagicBinXml : kMagicDbxng1, kMagicLength);
    uint8_t word[4];
    const uint32_t headerWords[4] = {mode == Mode_Dbxng1 ? topLevelCount : 0, 0,
                                     uint32_t(sectionSize), stringCount};
    for (uint32_t value : headerWords)
    {
        storeBigEndian32(word, value);
        output.write(word, 4);
    }
    uint32_t offset = 0;
    for (const char* text : byNumber)
    {
        storeBigEndian32(word, offset);
        output.write(word, 4);
        offset += uint32_t(std::strlen(text) + 1);
    }
    for (const char* text : byNumber)
        output.write(text, uint32_t(std::strlen(text) + 1));
    if (mode == Mode_Dbxng1)
        for (uint32_t size : sizes)
        {
            storeBigEndian32(word, size);
            output.write(word, 4);
        }
    const uint64_t nodeBytes = encoded.memoryBufferSize();
    for (uint64_t done = 0; done < nodeBytes;)
    {
        const uint64_t piece = nodeBytes - done < 0x40000000u ? nodeBytes - done : 0x40000000u;
        output.write(encoded.data() + done, uint32_t(piece));
        done += piece;
    }
    output.finish();
    return true;
}

} // namespace km
