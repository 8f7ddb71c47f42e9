// Element operations of the engine's XML documents, and the document parse (through expat).
#include "Engine/Core/Reflection/XmlElement.h"

#include <expat.h>

#include <cstring>
#include <new>

namespace km
{

XmlElement* XmlElement::create(BlockLinearAllocator* document, const char* name)
{
    void* memory = document->alloc(sizeof(XmlElement), alignof(XmlElement));
    if (!memory)
        return nullptr;
    std::memset(memory, 0, sizeof(XmlElement));
    XmlElement* element = ::new (memory) XmlElement();
    element->allocator = document;
    element->name = name;
    return element;
}

uint32_t XmlElement::childCount() const
{
    uint32_t n = 0;
    for (const XmlNode* c = firstChild; c; c = c->nextSibling)
        ++n;
    return n;
}

void XmlElement::appendChild(XmlElement* child)
{
    child->nextSibling = nullptr;
    if (lastChild)
        lastChild->nextSibling = child;
    else
        firstChild = child;
    lastChild = child;
}

namespace
{

uint32_t pairCount(const char* const* pairs)
{
    uint32_t n = 0;
    if (pairs)
        while (pairs[2 * n])
            ++n;
    return n;
}

} // namespace

bool XmlElement::addAttribute(const char* name, const char* value, bool first)
{
    const uint32_t n = pairCount(attributes);
    auto* list = static_cast<const char**>(
        allocator->alloc(uint32_t((2 * n + 3) * sizeof(char*)), alignof(char*)));
    if (!list)
        return false;
    const uint32_t at = first ? 0 : 2 * n;
    const uint32_t copyTo = first ? 2 : 0;
    if (n)
        std::memcpy(list + copyTo, attributes, 2 * n * sizeof(char*));
    list[at] = name;
    list[at + 1] = value;
    list[2 * n + 2] = nullptr;
    attributes = list;
    return true;
}

bool XmlElement::setAttributes(const char* const* pairs, bool copyTexts)
{
    const uint32_t n = pairCount(pairs);
    auto* list = static_cast<const char**>(
        allocator->alloc(uint32_t((2 * n + 1) * sizeof(char*)), alignof(char*)));
    if (!list)
        return false;
    for (uint32_t i = 0; i < 2 * n; ++i)
    {
        list[i] = copyTexts && pairs[i] ? allocator->copyText(pairs[i]) : pairs[i];
        if (copyTexts && pairs[i] && !list[i])
            return false;
    }
    list[2 * n] = nullptr;
    attributes = list;
    return true;
}

bool XmlElement::setAttribute(const char* name, const char* value)
{
    auto* list =
        static_cast<const char**>(allocator->alloc(uint32_t(3 * sizeof(char*)), alignof(char*)));
    if (!list)
        return false;
    list[0] = name;
    list[1] = value;
    list[2] = nullptr;
    attributes = list;
    return true;
}

const char* XmlElement::findAttribute(const char* name) const
{
    if (!attributes)
        return nullptr;
    for (const char** pair = attributes; pair[0]; pair += 2)
        if (pair[0] == name || std::strcmp(pair[0], name) == 0)
            return pair[1];
    return nullptr;
}

void XmlElement::setBinaryData(const void* data, uint32_t width, uint32_t count)
{
    text = static_cast<const char*>(data);
    binaryElementSize = width & 0xFF;
    binaryCount = count & 0xFFFFFF;
}

bool XmlElement::setTextCopy(const char* value, size_t length)
{
    char* copy = allocator->copyText(value, uint32_t(length));
    if (!copy)
        return false;
    text = copy;
    return true;
}

// ---- Document ----------------------------------------------------------------------------------

XmlDocument::XmlDocument(Allocator* parent) : m_allocator(kBlockSize, parent)
{
    m_root = XmlElement::create(&m_allocator, "");
}

namespace
{

struct ParseState
{
    XML_Parser parser;
    BlockLinearAllocator* allocator;
    XmlElement* stack[XmlDocument::kMaxDepth + 1];
    uint32_t depth;
    // Character data of the innermost open element, gathered in the document's memory.
    char* text;
    uint32_t textLength;
    uint32_t textCapacity;
    bool failed;
};

void fail(ParseState& state)
{
    state.failed = true;
    XML_StopParser(state.parser, XML_FALSE);
}

// The gathered text goes to the innermost element unless it has children and the text is only
// white space.
void flushText(ParseState& state)
{
    XmlElement* element = state.stack[state.depth];
    if (state.textLength == 0 || state.depth == 0)
    {
        state.textLength = 0;
        return;
    }
    bool blank = true;
    for (uint32_t i = 0; i < state.textLength && blank; ++i)
        blank = state.text[i] == ' ' || state.text[i] == '\t' || state.text[i] == '\r' ||
                state.text[i] == '\n';
    if (!(blank && element->firstChild))
    {
        if (!element->setTextCopy(state.text, state.textLength))
            fail(state);
    }
    state.textLength = 0;
}

void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char** attributes)
{
    ParseState& state = *static_cast<ParseState*>(user);
    if (state.failed)
        return;
    state.textLength = 0; // text before a child element is layout
    if (state.depth >= XmlDocument::kMaxDepth)
        return fail(state);
    XmlElement* element = XmlElement::create(state.allocator, state.allocator->copyText(name));
    if (!element || !element->name)
        return fail(state);
    if (attributes && attributes[0] && !element->setAttributes(attributes, true))
        return fail(state);
    state.stack[state.depth]->appendChild(element);
    state.stack[++state.depth] = element;
}

void XMLCALL onEnd(void* user, const XML_Char*)
{
    ParseState& state = *static_cast<ParseState*>(user);
    if (state.failed)
        return;
    flushText(state);
    --state.depth;
}

void XMLCALL onText(void* user, const XML_Char* text, int length)
{
    ParseState& state = *static_cast<ParseState*>(user);
    if (state.failed || length <= 0)
        return;
    const uint64_t needed = uint64_t(state.textLength) + uint64_t(length);
    if (needed > 0x7FFFFFFF)
        return fail(state);
    if (needed > state.textCapacity)
    {
        uint64_t capacity = state.textCapacity ? state.textCapacity : 256;
        while (capacity < needed)
            capacity *= 2;
        // Gathered in the document's memory; the old buffer is abandoned there.
        auto* grown = static_cast<char*>(state.allocator->alloc(uint32_t(capacity), 1));
        if (!grown)
            return fail(state);
        if (state.textLength)
            std::memcpy(grown, state.text, state.textLength);
        state.text = grown;
        state.textCapacity = uint32_t(capacity);
    }
    std::memcpy(state.text + state.textLength, text, size_t(length));
    state.textLength = uint32_t(needed);
}

} // namespace

bool XmlDocument::parse(const char* text, size_t length)
{
    m_allocator.reset(false);
    m_root = XmlElement::create(&m_allocator, "");
    if (!m_root)
        return false;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser)
        return false;
    auto* state = new (std::nothrow) ParseState{};
    if (!state)
    {
        XML_ParserFree(parser);
        return false;
    }
    state->parser = parser;
    state->allocator = &m_allocator;
    state->stack[0] = m_root;
    XML_SetUserData(parser, state);
    XML_SetElementHandler(parser, &onStart, &onEnd);
    XML_SetCharacterDataHandler(parser, &onText);
    bool ok = true;
    // expat takes an int length: feed the text in pieces.
    size_t offset = 0;
    do
    {
        const size_t piece = length - offset > (1u << 30) ? (1u << 30) : length - offset;
        const bool last = offset + piece == length;
        if (XML_Parse(parser, text + offset, int(piece), last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK)
            ok = false;
        offset += piece;
    } while (ok && offset < length);
    ok = ok && !state->failed;
    delete state;
    XML_ParserFree(parser);
    if (!ok)
    {
        m_allocator.reset(false);
        m_root = XmlElement::create(&m_allocator, "");
    }
    return ok;
}

} // namespace km
