// The prefix tree's node routines, lookups, ordered walks and the save, load and pack forms.
// Recursion depth is bounded by the key length limit: every node below the root adds at least
// one character to its key.
#include "Engine/Core/Stream/PrefixTree.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Core/Stream/Stream.h"

#include <cstring>

namespace km
{

namespace
{

constexpr uint16_t kListEnd = 0xFFFF;

inline int compareBytes(char a, char b)
{
    return int(uint8_t(a)) - int(uint8_t(b));
}

inline uint64_t roundUp8(uint64_t v)
{
    return (v + 7) & ~uint64_t(7);
}

bool writeU16(Stream& stream, uint16_t v)
{
    const uint8_t bytes[2] = {uint8_t(v & 0xFF), uint8_t(v >> 8)};
    return stream.write(bytes, 2) == 0;
}

bool readExact(Stream& stream, void* dst, uint64_t count)
{
    return count == 0 || stream.read(dst, count) == 0;
}

} // namespace

PrefixTree::PrefixTree(Allocator* allocator, bool caseSensitive)
    : m_allocator(allocator), m_caseSensitive(caseSensitive ? 1 : 0)
{
    m_root = allocNode(false, false, nullptr);
}

PrefixTree::~PrefixTree()
{
    clear(true, false);
}

void PrefixTree::onNodeCreated(uint32_t, PrefixTreeNode*) {}
void PrefixTree::onNodeDestroyed(uint32_t, PrefixTreeNode*) {}

uint32_t PrefixTree::nodeSize(uint32_t)
{
    return sizeof(PrefixTreeNode);
}

bool PrefixTree::writeValue(PrefixTreeNode*, Stream&)
{
    return true;
}

bool PrefixTree::readValue(PrefixTreeNode*, Stream&)
{
    return true;
}

// ---- Node routines ---------------------------------------------------------------------------

bool PrefixTree::inBlock(const void* p) const
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return m_block && b >= m_block && b < m_block + m_blockSize;
}

PrefixTreeNode* PrefixTree::allocNode(bool terminal, bool runHook, PackCursor* cursor)
{
    const uint32_t kind = terminal ? PrefixTreeNodeKind_Terminal : PrefixTreeNodeKind_Inner;
    uint32_t size = nodeSize(kind);
    if (size < sizeof(PrefixTreeNode))
        size = sizeof(PrefixTreeNode);
    void* memory = nullptr;
    if (cursor)
    {
        if (uint64_t(cursor->end - cursor->next) < size)
            return nullptr;
        memory = cursor->next;
        cursor->next += size;
    }
    else
    {
        memory = m_allocator->alloc(size, alignof(PrefixTreeNode));
    }
    if (!memory)
        return nullptr;
    std::memset(memory, 0, size);
    PrefixTreeNode* node = static_cast<PrefixTreeNode*>(memory);
    node->childAndFlags = (terminal ? PrefixTreeNode::kTerminal : 0) | PrefixTreeNode::kInlineLabel;
    if (runHook)
        onNodeCreated(kind, node);
    return node;
}

void PrefixTree::freeLabel(PrefixTreeNode* node)
{
    if (!node->hasInlineLabel() && node->label.text && !inBlock(node->label.text))
        m_allocator->free(node->label.text);
    std::memset(&node->label, 0, sizeof(node->label));
    node->childAndFlags |= PrefixTreeNode::kInlineLabel;
}

void PrefixTree::freeNode(PrefixTreeNode* node, bool runHook)
{
    if (runHook)
        onNodeDestroyed(node->isTerminal() ? PrefixTreeNodeKind_Terminal : PrefixTreeNodeKind_Inner,
                        node);
    freeLabel(node);
    if (!inBlock(node))
        m_allocator->free(node);
}

void PrefixTree::freeSubtree(PrefixTreeNode* node, bool runHook)
{
    PrefixTreeNode* child = node->firstChild();
    while (child)
    {
        PrefixTreeNode* next = child->next;
        freeSubtree(child, runHook);
        child = next;
    }
    freeNode(node, runHook);
}

bool PrefixTree::setNodeLabel(PrefixTreeNode* node, const char* text, uint32_t length,
                              PackCursor* cursor)
{
    char copy[kMaxKeyLength + 1];
    if (length > kMaxKeyLength)
        return false;
    // The text may be the node's own label: take it before the old label goes.
    std::memcpy(copy, text, length);
    for (uint32_t i = 0; i < length; ++i)
        copy[i] = fold(copy[i]);
    freeLabel(node);
    if (length <= kInlineLabelLength)
    {
        std::memcpy(node->label.inlineText, copy, length);
        return true;
    }
    char* stored = nullptr;
    if (cursor)
    {
        if (uint64_t(cursor->end - cursor->next) < uint64_t(length) + 1)
            return false;
        stored = reinterpret_cast<char*>(cursor->next);
        cursor->next += length + 1;
    }
    else
    {
        stored = static_cast<char*>(m_allocator->alloc(length + 1, 4));
    }
    if (!stored)
        return false;
    std::memcpy(stored, copy, length);
    stored[length] = 0;
    node->label.text = stored;
    node->childAndFlags &= ~PrefixTreeNode::kInlineLabel;
    return true;
}

PrefixTreeNode* PrefixTree::previousSibling(const PrefixTreeNode* node) const
{
    if (!node->parent)
        return nullptr;
    PrefixTreeNode* prev = nullptr;
    for (PrefixTreeNode* c = node->parent->firstChild(); c && c != node; c = c->next)
        prev = c;
    return prev;
}

void PrefixTree::replaceLink(PrefixTreeNode* oldNode, PrefixTreeNode* newNode)
{
    PrefixTreeNode* parent = oldNode->parent;
    if (!parent)
    {
        if (m_root == oldNode)
            m_root = newNode;
        return;
    }
    if (parent->firstChild() == oldNode)
    {
        parent->setFirstChild(newNode);
        return;
    }
    for (PrefixTreeNode* c = parent->firstChild(); c; c = c->next)
        if (c->next == oldNode)
        {
            c->next = newNode;
            return;
        }
}

PrefixTreeNode* PrefixTree::replaceNode(PrefixTreeNode* node, bool terminal)
{
    PrefixTreeNode* fresh = allocNode(terminal, true, nullptr);
    if (!fresh)
        return nullptr;
    // Label and links move over; the old node goes without its label.
    fresh->label = node->label;
    fresh->childAndFlags = (node->childAndFlags & ~PrefixTreeNode::kTerminal) |
                           (terminal ? PrefixTreeNode::kTerminal : 0);
    fresh->next = node->next;
    fresh->parent = node->parent;
    replaceLink(node, fresh);
    for (PrefixTreeNode* c = fresh->firstChild(); c; c = c->next)
        c->parent = fresh;
    onNodeDestroyed(node->isTerminal() ? PrefixTreeNodeKind_Terminal : PrefixTreeNodeKind_Inner,
                    node);
    if (!inBlock(node))
        m_allocator->free(node);
    return fresh;
}

void PrefixTree::ensureRoot()
{
    if (!m_root)
        m_root = allocNode(false, true, nullptr);
}

// ---- Insert, find, remove --------------------------------------------------------------------

PrefixTree::InsertResult PrefixTree::insert(const char* key)
{
    if (!key || ::strnlen(key, kMaxKeyLength + 1) > kMaxKeyLength)
        return {nullptr, false};
    ensureRoot();
    if (!m_root)
        return {nullptr, false};
    PrefixTreeNode* node = m_root;
    const char* rest = key;
    for (;;)
    {
        if (*rest == 0)
        {
            if (node->isTerminal())
                return {node, false};
            PrefixTreeNode* terminal = replaceNode(node, true);
            if (!terminal)
                return {nullptr, false};
            ++m_count;
            return {terminal, true};
        }
        const char first = fold(*rest);
        PrefixTreeNode* prev = nullptr;
        PrefixTreeNode* child = node->firstChild();
        bool descended = false;
        while (child)
        {
            const char* label = child->labelText();
            if (label[0] == first)
            {
                uint32_t m = 0;
                while (label[m] && rest[m] && label[m] == fold(rest[m]))
                    ++m;
                if (label[m] == 0)
                {
                    node = child;
                    rest += m;
                    descended = true;
                    break;
                }
                const uint32_t labelLength = uint32_t(std::strlen(label));
                if (rest[m] != 0)
                {
                    // Split: an inner node holds the common part, with the old child and the
                    // new key's rest below it.
                    PrefixTreeNode* inner = allocNode(false, true, nullptr);
                    PrefixTreeNode* leaf = allocNode(true, true, nullptr);
                    if (!inner || !leaf || !setNodeLabel(inner, label, m, nullptr) ||
                        !setNodeLabel(leaf, rest + m, uint32_t(std::strlen(rest + m)), nullptr))
                    {
                        if (inner)
                            freeNode(inner, true);
                        if (leaf)
                            freeNode(leaf, true);
                        return {nullptr, false};
                    }
                    inner->parent = node;
                    inner->next = child->next;
                    replaceLink(child, inner);
                    setNodeLabel(child, label + m, labelLength - m, nullptr);
                    child->parent = inner;
                    leaf->parent = inner;
                    if (compareBytes(child->labelText()[0], leaf->labelText()[0]) < 0)
                    {
                        inner->setFirstChild(child);
                        child->next = leaf;
                        leaf->next = nullptr;
                    }
                    else
                    {
                        inner->setFirstChild(leaf);
                        leaf->next = child;
                        child->next = nullptr;
                    }
                    ++m_count;
                    return {leaf, true};
                }
                // The key ends inside the label: a terminal node takes the key part and the
                // child, shortened, becomes its only child.
                PrefixTreeNode* terminal = allocNode(true, true, nullptr);
                if (!terminal || !setNodeLabel(terminal, label, m, nullptr))
                {
                    if (terminal)
                        freeNode(terminal, true);
                    return {nullptr, false};
                }
                terminal->parent = node;
                terminal->next = child->next;
                replaceLink(child, terminal);
                setNodeLabel(child, label + m, labelLength - m, nullptr);
                child->parent = terminal;
                child->next = nullptr;
                terminal->setFirstChild(child);
                ++m_count;
                return {terminal, true};
            }
            if (compareBytes(label[0], first) > 0)
                break;
            prev = child;
            child = child->next;
        }
        if (descended)
            continue;
        PrefixTreeNode* leaf = allocNode(true, true, nullptr);
        if (!leaf || !setNodeLabel(leaf, rest, uint32_t(std::strlen(rest)), nullptr))
        {
            if (leaf)
                freeNode(leaf, true);
            return {nullptr, false};
        }
        leaf->parent = node;
        leaf->next = child;
        if (prev)
            prev->next = leaf;
        else
            node->setFirstChild(leaf);
        ++m_count;
        return {leaf, true};
    }
}

PrefixTreeNode* PrefixTree::find(const char* key) const
{
    if (!m_root || !key)
        return m_root;
    PrefixTreeNode* node = m_root;
    const char* rest = key;
    while (*rest)
    {
        const char first = fold(*rest);
        PrefixTreeNode* child = node->firstChild();
        PrefixTreeNode* next = nullptr;
        for (; child; child = child->next)
        {
            const char* label = child->labelText();
            const int order = compareBytes(label[0], first);
            if (order > 0)
                break;
            if (order < 0)
                continue;
            uint32_t m = 0;
            while (label[m] && rest[m] && label[m] == fold(rest[m]))
                ++m;
            if (label[m] == 0)
            {
                next = child;
                rest += m;
            }
            break;
        }
        if (!next)
            return m_root;
        node = next;
    }
    return node->isTerminal() ? node : m_root;
}

bool PrefixTree::removeAt(PrefixTreeNode* node, const char* rest)
{
    if (*rest == 0)
    {
        if (!node->isTerminal())
            return false;
        if (!node->firstChild() && node != m_root)
            return true;
        if (replaceNode(node, false))
            --m_count;
        return false;
    }
    const char first = fold(*rest);
    for (PrefixTreeNode* child = node->firstChild(); child; child = child->next)
    {
        const char* label = child->labelText();
        if (label[0] != first)
            continue;
        uint32_t m = 0;
        while (label[m] && rest[m] && label[m] == fold(rest[m]))
            ++m;
        if (label[m] != 0)
            return false;
        if (removeAt(child, rest + m))
        {
            PrefixTreeNode* prev = previousSibling(child);
            if (prev)
                prev->next = child->next;
            else
                node->setFirstChild(child->next);
            if (child->isTerminal())
                --m_count;
            freeNode(child, true);
        }
        break;
    }
    return node != m_root && !node->isTerminal() && !node->firstChild();
}

bool PrefixTree::remove(const char* key)
{
    if (!m_root || !key || ::strnlen(key, kMaxKeyLength + 1) > kMaxKeyLength)
        return false;
    const uint32_t before = m_count;
    removeAt(m_root, key);
    return m_count < before;
}

// ---- Order -------------------------------------------------------------------------------------

PrefixTreeNode* PrefixTree::lastKeyIn(PrefixTreeNode* node) const
{
    // The deepest last descendant; every leaf of a well-formed tree is a key, so the first
    // try down the last children answers at once.
    PrefixTreeNode* last = nullptr;
    for (PrefixTreeNode* c = node->firstChild(); c; c = c->next)
        last = c;
    if (last)
    {
        if (PrefixTreeNode* found = lastKeyIn(last))
            return found;
        PrefixTreeNode* best = nullptr;
        for (PrefixTreeNode* c = node->firstChild(); c != last; c = c->next)
            if (PrefixTreeNode* found = lastKeyIn(c))
                best = found;
        if (best)
            return best;
    }
    return node->isTerminal() ? node : nullptr;
}

PrefixTreeNode* PrefixTree::firstKey() const
{
    if (!m_root)
        return nullptr;
    PrefixTreeNode* node = m_root;
    // Depth-first in order: the node, then its children, then its next sibling.
    while (node)
    {
        if (node->isTerminal())
            return node;
        if (node->firstChild())
        {
            node = node->firstChild();
            continue;
        }
        while (node && !node->next)
            node = node->parent;
        if (node)
            node = node->next;
    }
    return m_root;
}

PrefixTreeNode* PrefixTree::floorIn(PrefixTreeNode* node, const char* rest) const
{
    PrefixTreeNode* candidate = node->isTerminal() ? node : nullptr;
    if (*rest == 0)
        return candidate;
    PrefixTreeNode* prev = nullptr;
    for (PrefixTreeNode* child = node->firstChild(); child; child = child->next)
    {
        const char* label = child->labelText();
        uint32_t m = 0;
        while (label[m] && rest[m] && label[m] == fold(rest[m]))
            ++m;
        if (label[m] == 0)
        {
            if (PrefixTreeNode* found = floorIn(child, rest + m))
                return found;
            break;
        }
        // The label is greater when the key ends inside it or differs upward.
        if (rest[m] == 0 || compareBytes(label[m], fold(rest[m])) > 0)
            break;
        prev = child;
    }
    for (; prev; prev = previousSibling(prev))
        if (PrefixTreeNode* found = lastKeyIn(prev))
            return found;
    return candidate;
}

PrefixTreeNode* PrefixTree::findFloor(const char* key) const
{
    if (!m_root)
        return nullptr;
    if (PrefixTreeNode* found = floorIn(m_root, key ? key : ""))
        return found;
    return firstKey();
}

PrefixTreeNode* PrefixTree::predecessor(PrefixTreeNode* node) const
{
    while (node && node != m_root)
    {
        PrefixTreeNode* parent = node->parent;
        for (PrefixTreeNode* prev = previousSibling(node); prev; prev = previousSibling(prev))
            if (PrefixTreeNode* found = lastKeyIn(prev))
                return found;
        if (parent && parent->isTerminal())
            return parent;
        node = parent;
    }
    return nullptr;
}

bool PrefixTree::walk(PrefixTreeNode* node, char* key, uint32_t length, ForEachCallback callback,
                      void* userData) const
{
    for (; node; node = node->next)
    {
        const char* label = node->labelText();
        const uint32_t labelLength = uint32_t(std::strlen(label));
        if (length + labelLength > kMaxKeyLength)
            continue;
        std::memcpy(key + length, label, labelLength);
        key[length + labelLength] = 0;
        if (node->isTerminal() && !callback(key, node, userData))
            return false;
        if (!walk(node->firstChild(), key, length + labelLength, callback, userData))
            return false;
    }
    key[length] = 0;
    return true;
}

bool PrefixTree::forEach(ForEachCallback callback, void* userData) const
{
    if (!m_root || !callback)
        return true;
    char key[kMaxKeyLength + 1];
    key[0] = 0;
    if (m_root->isTerminal() && !callback(key, m_root, userData))
        return false;
    return walk(m_root->firstChild(), key, 0, callback, userData);
}

const char* PrefixTree::getLabel(const PrefixTreeNode* node, char (&scratch)[8])
{
    if (!node->hasInlineLabel())
        return node->label.text;
    std::memcpy(scratch, node->label.inlineText, kInlineLabelLength);
    scratch[kInlineLabelLength] = 0;
    return scratch;
}

uint32_t PrefixTree::keyOf(const PrefixTreeNode* node, char (&out)[kMaxKeyLength + 1]) const
{
    const PrefixTreeNode* path[kMaxKeyLength + 2];
    uint32_t depth = 0;
    for (; node && depth < kMaxKeyLength + 2; node = node->parent)
        path[depth++] = node;
    uint32_t length = 0;
    while (depth > 0)
    {
        const char* label = path[--depth]->labelText();
        for (; *label && length < kMaxKeyLength; ++label)
            out[length++] = *label;
    }
    out[length] = 0;
    return length;
}

void PrefixTree::clear(bool dropRoot, bool runHooks)
{
    if (m_root)
        freeSubtree(m_root, runHooks);
    m_root = nullptr;
    m_count = 0;
    if (m_block)
    {
        m_allocator->free(m_block);
        m_block = nullptr;
        m_blockSize = 0;
    }
    m_packed = 0;
    if (!dropRoot)
        m_root = allocNode(false, runHooks, nullptr);
}

// ---- Save and load
// -------------------------------------------------------------------------------

bool PrefixTree::saveList(PrefixTreeNode* first, Stream& writer)
{
    for (PrefixTreeNode* node = first; node; node = node->next)
    {
        const char* label = node->labelText();
        const uint32_t length = uint32_t(std::strlen(label));
        const uint8_t terminal = node->isTerminal() ? 1 : 0;
        if (!writeU16(writer, uint16_t(length)) ||
            (length > 0 && writer.write(label, length) != 0) || writer.write(&terminal, 1) != 0)
            return false;
        if (terminal && !writeValue(node, writer))
            return false;
        if (!saveList(node->firstChild(), writer))
            return false;
    }
    return writeU16(writer, kListEnd);
}

bool PrefixTree::save(Stream& writer)
{
    if (!m_root)
        return writeU16(writer, kListEnd);
    // The top-level list holds the root alone.
    PrefixTreeNode* next = m_root->next;
    m_root->next = nullptr;
    const bool ok = saveList(m_root, writer);
    m_root->next = next;
    return ok;
}

bool PrefixTree::loadList(Stream& reader, PrefixTreeNode* parent, uint32_t keyLength, bool runHooks,
                          PackCursor* cursor)
{
    PrefixTreeNode* last = nullptr;
    for (;;)
    {
        uint8_t lengthBytes[2];
        if (!readExact(reader, lengthBytes, 2))
            return false;
        const uint32_t length = uint32_t(lengthBytes[0]) | (uint32_t(lengthBytes[1]) << 8);
        if (length == kListEnd)
            return parent != nullptr || m_root != nullptr;
        if (!parent && (m_root || length != 0))
            return false; // the top-level list holds the root alone, with an empty label
        if (parent && length == 0)
            return false; // only the root has an empty label
        if (keyLength + length > kMaxKeyLength)
            return false;
        char label[kMaxKeyLength + 1];
        if (!readExact(reader, label, length))
            return false;
        if (std::memchr(label, 0, length))
            return false;
        uint8_t terminal = 0;
        if (!readExact(reader, &terminal, 1))
            return false;
        if (last && compareBytes(last->labelText()[0], fold(label[0])) >= 0)
            return false; // siblings ascend by first character and never share one

        PrefixTreeNode* node = allocNode(terminal != 0, runHooks, cursor);
        if (!node)
            return false;
        if (!setNodeLabel(node, label, length, cursor))
        {
            freeNode(node, runHooks);
            return false;
        }
        if (cursor)
            cursor->next =
                reinterpret_cast<uint8_t*>(roundUp8(reinterpret_cast<uintptr_t>(cursor->next)));
        node->parent = parent;
        if (!parent)
            m_root = node;
        else if (last)
            last->next = node;
        else
            parent->setFirstChild(node);
        last = node;
        if (terminal)
        {
            ++m_count;
            if (!readValue(node, reader))
                return false;
        }
        if (!loadList(reader, node, keyLength + length, runHooks, cursor))
            return false;
    }
}

bool PrefixTree::loadAll(Stream& reader, bool runHooks, PackCursor* cursor)
{
    if (loadList(reader, nullptr, 0, runHooks, cursor) && m_root)
        return true;
    clear(false, runHooks);
    return false;
}

bool PrefixTree::load(Stream& reader, bool runHooks)
{
    clear(true, runHooks);
    return loadAll(reader, runHooks, nullptr);
}

uint64_t PrefixTree::packedSize(PrefixTreeNode* node)
{
    uint64_t size = 0;
    for (; node; node = node->next)
    {
        uint64_t own =
            nodeSize(node->isTerminal() ? PrefixTreeNodeKind_Terminal : PrefixTreeNodeKind_Inner);
        if (own < sizeof(PrefixTreeNode))
            own = sizeof(PrefixTreeNode);
        if (!node->hasInlineLabel())
            own += std::strlen(node->label.text) + 1;
        size += roundUp8(own) + packedSize(node->firstChild());
    }
    return size;
}

bool PrefixTree::pack()
{
    if (m_packed)
        return true;
    if (!m_root)
        ensureRoot();
    const uint64_t size = packedSize(m_root);
    if (size == 0 || size > 0xFFFFFFF0u)
        return false;
    AllocatingBuffer scratch(m_allocator, "AllocatingBuffer");
    if (!save(scratch))
        return false;
    uint8_t* block = static_cast<uint8_t*>(m_allocator->alloc(uint32_t(size), 8));
    if (!block)
        return false;
    clear(true, false);
    m_block = block;
    m_blockSize = size;
    PackCursor cursor{block, block + size};
    MemoryInBuffer in(scratch.data(), scratch.size(), "MemoryInBuffer");
    if (!loadList(in, nullptr, 0, false, &cursor) || !m_root)
    {
        // Cannot happen for our own data; fall back to separate nodes.
        clear(true, false);
        in.seek(0);
        loadAll(in, false, nullptr);
        return false;
    }
    m_packed = 1;
    return true;
}

bool PrefixTree::unpack()
{
    if (!m_packed)
        return true;
    AllocatingBuffer scratch(m_allocator, "AllocatingBuffer");
    if (!save(scratch))
        return false;
    clear(true, false);
    MemoryInBuffer in(scratch.data(), scratch.size(), "MemoryInBuffer");
    return loadAll(in, false, nullptr);
}

} // namespace km
