// An ordered set of text keys stored as a compressed trie. Each node carries a label of one or
// more characters; a node's key is the concatenation of the labels from the root down, and
// nodes that end a key are terminal. Derived trees attach a value to terminal nodes through the
// virtual hooks (their terminal nodes may be larger than inner ones).
//
// Invariants: siblings are ordered by the first character of their labels (as unsigned bytes),
// ascending, and never share a first character; only the root has an empty label; under case
// folding labels hold no capitals A-Z; keys are at most kMaxKeyLength characters (longer keys
// are refused at insert and load). In packed mode the nodes and long labels live in one block;
// nodes inserted afterwards are allocated one by one and everything is freed by its owner.
//
// Save format: a list of sibling nodes is, per node, a u16 label length (little-endian), the
// label bytes, one terminal byte (0 or 1), the value (terminal nodes only, written by
// writeValue), then the node's child list; every list ends with the u16 0xFFFF. The top-level
// list holds the root alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

class Allocator;
class Stream;

struct PrefixTreeNode
{
    // Up to four characters inline (the rest of the word zero), else a pointer to a
    // zero-terminated copy.
    union
    {
        char inlineText[8];
        char* text;
    } label;
    PrefixTreeNode* next;
    // The first child, with bit 0 = label stored inline and bit 1 = terminal.
    uintptr_t childAndFlags;
    PrefixTreeNode* parent;

    static constexpr uintptr_t kInlineLabel = 1;
    static constexpr uintptr_t kTerminal = 2;

    PrefixTreeNode* firstChild() const
    {
        return reinterpret_cast<PrefixTreeNode*>(childAndFlags & ~uintptr_t(3));
    }
    void setFirstChild(PrefixTreeNode* child)
    {
        childAndFlags = reinterpret_cast<uintptr_t>(child) | (childAndFlags & 3);
    }
    bool isTerminal() const { return (childAndFlags & kTerminal) != 0; }
    bool hasInlineLabel() const { return (childAndFlags & kInlineLabel) != 0; }
    const char* labelText() const { return hasInlineLabel() ? label.inlineText : label.text; }
};
static_assert(sizeof(PrefixTreeNode) == 32);

enum PrefixTreeNodeKind : uint32_t
{
    PrefixTreeNodeKind_Inner = 0,
    PrefixTreeNodeKind_Terminal = 1,
};

class PrefixTree
{
public:
    static constexpr uint32_t kMaxKeyLength = 1023;
    static constexpr uint32_t kInlineLabelLength = 4;

    struct InsertResult
    {
        PrefixTreeNode* node; // null when the key was refused
        bool inserted;
    };

    // An inner root with an empty label; caseSensitive false folds A-Z to lower case.
    PrefixTree(Allocator* allocator, bool caseSensitive);
    // Frees every node (derived trees that need onNodeDestroyed call clear themselves first).
    virtual ~PrefixTree();
    PrefixTree(const PrefixTree&) = delete;
    PrefixTree& operator=(const PrefixTree&) = delete;

    virtual void onNodeCreated(uint32_t kind, PrefixTreeNode* node);
    virtual void onNodeDestroyed(uint32_t kind, PrefixTreeNode* node);
    virtual uint32_t nodeSize(uint32_t kind);
    // The value of a terminal node in the save format; false stops the save or load.
    virtual bool writeValue(PrefixTreeNode* node, Stream& writer);
    virtual bool readValue(PrefixTreeNode* node, Stream& reader);

    // Adds the key; its terminal node and whether it is new. Keys longer than kMaxKeyLength
    // (or null) are refused: { null, false }.
    InsertResult insert(const char* key);
    // The key's terminal node, or the root when the key is absent.
    PrefixTreeNode* find(const char* key) const;
    // True when the key was there and is gone.
    bool remove(const char* key);
    // The greatest key not above the given one; the first key when there is none.
    PrefixTreeNode* findFloor(const char* key) const;
    // The previous key in order, or null for the first.
    PrefixTreeNode* predecessor(PrefixTreeNode* node) const;
    // The first key in order, or the root when the tree is empty.
    PrefixTreeNode* firstKey() const;
    void clear(bool dropRoot, bool runHooks);

    using ForEachCallback = bool (*)(const char* key, PrefixTreeNode* node, void* userData);
    // Every key in order; a false answer stops the walk and is returned.
    bool forEach(ForEachCallback callback, void* userData) const;

    bool save(Stream& writer);
    // Replaces the tree by the one read. Malformed input (truncated, a label out of order, an
    // empty or NUL-holding label below the root, a key over kMaxKeyLength, a failed value)
    // leaves an empty tree and answers false.
    bool load(Stream& reader, bool runHooks);
    // Moves every node and long label into one block, and back.
    bool pack();
    bool unpack();

    // The label's text; inline labels are copied into scratch.
    static const char* getLabel(const PrefixTreeNode* node, char (&scratch)[8]);
    // The key of a node (at most kMaxKeyLength characters) into out; answers its length.
    uint32_t keyOf(const PrefixTreeNode* node, char (&out)[kMaxKeyLength + 1]) const;

    PrefixTreeNode* root() const { return m_root; }
    uint32_t count() const { return m_count; }
    bool isPacked() const { return m_packed != 0; }
    bool isCaseSensitive() const { return m_caseSensitive != 0; }
    Allocator* allocator() const { return m_allocator; }

private:
    struct PackCursor
    {
        uint8_t* next;
        uint8_t* end;
    };

    char fold(char c) const
    {
        return (!m_caseSensitive && c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    }
    bool inBlock(const void* p) const;
    PrefixTreeNode* allocNode(bool terminal, bool runHook, PackCursor* cursor);
    void freeNode(PrefixTreeNode* node, bool runHook);
    void freeSubtree(PrefixTreeNode* node, bool runHook);
    bool setNodeLabel(PrefixTreeNode* node, const char* text, uint32_t length, PackCursor* cursor);
    void freeLabel(PrefixTreeNode* node);
    PrefixTreeNode* replaceNode(PrefixTreeNode* node, bool terminal);
    PrefixTreeNode* previousSibling(const PrefixTreeNode* node) const;
    void replaceLink(PrefixTreeNode* oldNode, PrefixTreeNode* newNode);
    bool removeAt(PrefixTreeNode* node, const char* rest);
    PrefixTreeNode* floorIn(PrefixTreeNode* node, const char* rest) const;
    PrefixTreeNode* lastKeyIn(PrefixTreeNode* node) const;
    bool walk(PrefixTreeNode* node, char* key, uint32_t length, ForEachCallback callback,
              void* userData) const;
    bool saveList(PrefixTreeNode* first, Stream& writer);
    bool loadList(Stream& reader, PrefixTreeNode* parent, uint32_t keyLength, bool runHooks,
                  PackCursor* cursor);
    bool loadAll(Stream& reader, bool runHooks, PackCursor* cursor);
    uint64_t packedSize(PrefixTreeNode* node);
    void ensureRoot();

    Allocator* m_allocator;
    PrefixTreeNode* m_root = nullptr;
    uint32_t m_count = 0;
    uint32_t m_caseSensitive;
    uint8_t m_packed = 0;
    uint8_t* m_block = nullptr;
    uint64_t m_blockSize = 0;
};

} // namespace km
