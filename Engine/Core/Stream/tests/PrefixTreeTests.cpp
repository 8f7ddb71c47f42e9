// Prefix tree: the structure examples, order, floor and predecessor against a std::set oracle,
// case folding, the save format byte for byte, malformed loads, pack and unpack, values of a
// derived tree, and the key length limit.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Core/Stream/PrefixTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace km;

namespace
{

std::vector<std::string> keys(const PrefixTree& tree)
{
    std::vector<std::string> out;
    tree.forEach(
        [](const char* key, PrefixTreeNode*, void* user)
        {
            static_cast<std::vector<std::string>*>(user)->push_back(key);
            return true;
        },
        &out);
    return out;
}

std::string keyOf(const PrefixTree& tree, const PrefixTreeNode* node)
{
    char buffer[PrefixTree::kMaxKeyLength + 1];
    tree.keyOf(node, buffer);
    return buffer;
}

std::vector<uint8_t> saved(PrefixTree& tree)
{
    AllocatingBuffer out(&g_defaultAllocator, "AllocatingBuffer");
    EXPECT_TRUE(tree.save(out));
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

bool loadBytes(PrefixTree& tree, const std::vector<uint8_t>& bytes)
{
    MemoryInBuffer in(bytes.data(), bytes.size(), "MemoryInBuffer");
    return tree.load(in, true);
}

// The node's label through getLabel.
std::string label(const PrefixTreeNode* node)
{
    char scratch[8];
    return PrefixTree::getLabel(node, scratch);
}

} // namespace

TEST(PrefixTree, SplitsAndMarksTerminals)
{
    PrefixTree tree(&g_defaultAllocator, true);
    EXPECT_TRUE(tree.insert("abc").inserted);
    EXPECT_TRUE(tree.insert("abd").inserted);
    PrefixTreeNode* ab = tree.root()->firstChild();
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(label(ab), "ab");
    EXPECT_FALSE(ab->isTerminal());
    EXPECT_EQ(label(ab->firstChild()), "c");
    EXPECT_EQ(label(ab->firstChild()->next), "d");

    const PrefixTree::InsertResult r = tree.insert("ab");
    EXPECT_TRUE(r.inserted);
    EXPECT_TRUE(r.node->isTerminal());
    EXPECT_EQ(tree.root()->firstChild(), r.node);
    EXPECT_EQ(r.node->firstChild()->parent, r.node);
    EXPECT_EQ(tree.count(), 3u);
    EXPECT_FALSE(tree.insert("ab").inserted);
    EXPECT_EQ(tree.find("ab"), r.node);
    EXPECT_EQ(keys(tree), (std::vector<std::string>{"ab", "abc", "abd"}));
}

TEST(PrefixTree, KeyEndingInsideALabel)
{
    PrefixTree tree(&g_defaultAllocator, true);
    tree.insert("abc");
    const PrefixTree::InsertResult r = tree.insert("ab");
    EXPECT_TRUE(r.inserted);
    EXPECT_EQ(label(r.node), "ab");
    ASSERT_NE(r.node->firstChild(), nullptr);
    EXPECT_EQ(label(r.node->firstChild()), "c");
    EXPECT_EQ(r.node->firstChild()->next, nullptr);
    EXPECT_EQ(keyOf(tree, tree.find("abc")), "abc");
}

TEST(PrefixTree, CaseFolding)
{
    PrefixTree folded(&g_defaultAllocator, false);
    EXPECT_TRUE(folded.insert("Foo").inserted);
    EXPECT_FALSE(folded.insert("foo").inserted);
    EXPECT_EQ(folded.count(), 1u);
    EXPECT_EQ(keys(folded), (std::vector<std::string>{"foo"}));
    EXPECT_NE(folded.find("FOO"), folded.root());
    EXPECT_TRUE(folded.remove("fOO"));
    EXPECT_EQ(folded.count(), 0u);

    PrefixTree exact(&g_defaultAllocator, true);
    exact.insert("Foo");
    exact.insert("foo");
    EXPECT_EQ(exact.count(), 2u);
    EXPECT_EQ(keys(exact), (std::vector<std::string>{"Foo", "foo"}));
}

TEST(PrefixTree, FindOfAnAbsentKeyIsTheRoot)
{
    PrefixTree tree(&g_defaultAllocator, true);
    tree.insert("alpha");
    EXPECT_EQ(tree.find("alp"), tree.root());
    EXPECT_EQ(tree.find("alphabet"), tree.root());
    EXPECT_EQ(tree.find("beta"), tree.root());
    EXPECT_EQ(keyOf(tree, tree.find("zzz")), "");
}

TEST(PrefixTree, RemoveLeavesSingleChildInnerNodes)
{
    PrefixTree tree(&g_defaultAllocator, true);
    tree.insert("abc");
    tree.insert("abd");
    EXPECT_TRUE(tree.remove("abd"));
    PrefixTreeNode* ab = tree.root()->firstChild();
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(label(ab), "ab");
    EXPECT_EQ(label(ab->firstChild()), "c");
    EXPECT_EQ(ab->firstChild()->next, nullptr);
    EXPECT_FALSE(tree.remove("abd"));
    EXPECT_FALSE(tree.remove("ab"));
    EXPECT_TRUE(tree.remove("abc"));
    EXPECT_EQ(tree.root()->firstChild(), nullptr);
    EXPECT_EQ(tree.count(), 0u);
    // A terminal node with children becomes inner.
    tree.insert("x");
    tree.insert("xy");
    EXPECT_TRUE(tree.remove("x"));
    EXPECT_EQ(keys(tree), (std::vector<std::string>{"xy"}));
    // The empty key lives on the root.
    EXPECT_TRUE(tree.insert("").inserted);
    EXPECT_TRUE(tree.root()->isTerminal());
    EXPECT_TRUE(tree.remove(""));
    EXPECT_FALSE(tree.root()->isTerminal());
}

TEST(PrefixTree, InlineLabels)
{
    PrefixTree tree(&g_defaultAllocator, true);
    tree.insert("wxyz");
    tree.insert("longer-label");
    PrefixTreeNode* four = tree.find("wxyz");
    EXPECT_TRUE(four->hasInlineLabel());
    EXPECT_EQ(std::memcmp(four->label.inlineText, "wxyz", 4), 0);
    EXPECT_EQ(label(four), "wxyz");
    PrefixTreeNode* longer = tree.find("longer-label");
    EXPECT_FALSE(longer->hasInlineLabel());
    EXPECT_STREQ(longer->label.text, "longer-label");
}

TEST(PrefixTree, OrderFloorAndPredecessorMatchAStdSet)
{
    std::mt19937 random(8);
    const char alphabet[] = "abcAB";
    for (bool caseSensitive : {true, false})
    {
        PrefixTree tree(&g_defaultAllocator, caseSensitive);
        std::set<std::string> oracle;
        auto fold = [&](std::string s)
        {
            if (!caseSensitive)
                for (char& c : s)
                    if (c >= 'A' && c <= 'Z')
                        c = char(c + 32);
            return s;
        };
        auto randomKey = [&]()
        {
            std::string s(1 + random() % 7, 'a');
            for (char& c : s)
                c = alphabet[random() % 5];
            return s;
        };
        for (int i = 0; i < 600; ++i)
        {
            const std::string key = randomKey();
            if (random() % 4 == 0)
            {
                EXPECT_EQ(tree.remove(key.c_str()), oracle.erase(fold(key)) == 1);
            }
            else
            {
                const bool fresh = oracle.insert(fold(key)).second;
                const PrefixTree::InsertResult r = tree.insert(key.c_str());
                EXPECT_EQ(r.inserted, fresh);
                EXPECT_EQ(keyOf(tree, r.node), fold(key));
            }
            ASSERT_EQ(tree.count(), oracle.size());
        }
        EXPECT_EQ(keys(tree), std::vector<std::string>(oracle.begin(), oracle.end()));
        for (int i = 0; i < 300; ++i)
        {
            const std::string probe = randomKey();
            auto it = oracle.upper_bound(fold(probe));
            const std::string expected = it == oracle.begin() ? *oracle.begin() : *std::prev(it);
            EXPECT_EQ(keyOf(tree, tree.findFloor(probe.c_str())), expected) << probe;
        }
        for (auto it = oracle.begin(); it != oracle.end(); ++it)
        {
            PrefixTreeNode* node = tree.find(it->c_str());
            ASSERT_TRUE(node->isTerminal());
            PrefixTreeNode* before = tree.predecessor(node);
            if (it == oracle.begin())
                EXPECT_EQ(before, nullptr);
            else
                EXPECT_EQ(keyOf(tree, before), *std::prev(it));
        }
    }
}

TEST(PrefixTree, ForEachStopsOnFalse)
{
    PrefixTree tree(&g_defaultAllocator, true);
    for (const char* k : {"a", "b", "c"})
        tree.insert(k);
    int calls = 0;
    EXPECT_FALSE(tree.forEach([](const char*, PrefixTreeNode*, void* user)
                              { return ++*static_cast<int*>(user) < 2; },
                              &calls));
    EXPECT_EQ(calls, 2);
}

TEST(PrefixTree, SaveFormat)
{
    PrefixTree tree(&g_defaultAllocator, true);
    tree.insert("ab");
    tree.insert("abcdef");
    tree.insert("b");
    const std::vector<uint8_t> expected = {
        0x00, 0x00, 0,                                   // root: empty label, inner
        0x02, 0x00, 'a', 'b', 1,                         // "ab", terminal
        0x04, 0x00, 'c', 'd', 'e',  'f',  1, 0xFF, 0xFF, // "cdef" and its empty child list
        0xFF, 0xFF,                                      // end of "ab"'s children
        0x01, 0x00, 'b', 1,   0xFF, 0xFF,                // "b"
        0xFF, 0xFF,                                      // end of the root's children
        0xFF, 0xFF,                                      // end of the top-level list
    };
    EXPECT_EQ(saved(tree), expected);

    PrefixTree back(&g_defaultAllocator, true);
    back.insert("zz");
    ASSERT_TRUE(loadBytes(back, expected));
    EXPECT_EQ(back.count(), 3u);
    EXPECT_EQ(keys(back), (std::vector<std::string>{"ab", "abcdef", "b"}));
    EXPECT_EQ(saved(back), expected);
}

TEST(PrefixTree, MalformedLoadsLeaveAnEmptyTree)
{
    const std::vector<std::vector<uint8_t>> cases = {
        {},                                                                 // nothing
        {0x00, 0x00},                                                       // truncated root
        {0xFF, 0xFF},                                                       // no root
        {0x01, 0x00, 'x', 0, 0xFF, 0xFF, 0xFF, 0xFF},                       // root with a label
        {0x00, 0x00, 0, 0x00, 0x00, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, // empty child label
        {0x00, 0x00, 0, 0x01, 0x00, 'b', 1, 0xFF, 0xFF, 0x01, 0x00, 'a', 1, 0xFF, 0xFF, 0xFF, 0xFF,
         0xFF, 0xFF},                                                               // out of order
        {0x00, 0x00, 0, 0x02, 0x00, 'a', 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, // NUL
        {0x00, 0x00, 0, 0xFF, 0xFF, 0x00, 0x00, 0, 0xFF, 0xFF, 0xFF, 0xFF},         // two roots
        {0x00, 0x00, 0, 0x05, 0x00, 'a', 'b'},                                      // cut label
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        PrefixTree tree(&g_defaultAllocator, true);
        tree.insert("keep");
        EXPECT_FALSE(loadBytes(tree, cases[i])) << i;
        EXPECT_EQ(tree.count(), 0u) << i;
        ASSERT_NE(tree.root(), nullptr);
        EXPECT_EQ(tree.root()->firstChild(), nullptr);
        EXPECT_TRUE(tree.insert("again").inserted);
    }
    // Siblings that fold to one first character are refused by a folding tree.
    const std::vector<uint8_t> clash = {0x00, 0x00, 0, 0x01, 0x00, 'A',  1,    0xFF, 0xFF, 0x01,
                                        0x00, 'a',  1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    PrefixTree exact(&g_defaultAllocator, true);
    EXPECT_TRUE(loadBytes(exact, clash));
    PrefixTree folded(&g_defaultAllocator, false);
    EXPECT_FALSE(loadBytes(folded, clash));
}

TEST(PrefixTree, KeysOf1024CharactersAreRefused)
{
    PrefixTree tree(&g_defaultAllocator, false);
    const std::string longest(1023, 'k');
    const std::string tooLong(1024, 'k');
    EXPECT_TRUE(tree.insert(longest.c_str()).inserted);
    const PrefixTree::InsertResult refused = tree.insert(tooLong.c_str());
    EXPECT_FALSE(refused.inserted);
    EXPECT_EQ(refused.node, nullptr);
    EXPECT_EQ(tree.count(), 1u);
    EXPECT_EQ(keyOf(tree, tree.findFloor(tooLong.c_str())), longest);
    EXPECT_EQ(keys(tree), (std::vector<std::string>{longest}));

    // A saved tree whose key grows to 1024 characters through two labels is refused.
    std::vector<uint8_t> bytes = {0x00, 0x00, 0};
    bytes.insert(bytes.end(), {0x00, 0x02}); // 512
    bytes.insert(bytes.end(), 512, 'a');
    bytes.push_back(0);
    bytes.insert(bytes.end(), {0x00, 0x02});
    bytes.insert(bytes.end(), 512, 'b');
    bytes.push_back(1);
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    PrefixTree loaded(&g_defaultAllocator, true);
    EXPECT_FALSE(loadBytes(loaded, bytes));
    bytes[3 + 2 + 512 + 1] = 0xFF; // 511 characters: 1023 in all
    bytes[3 + 2 + 512 + 2] = 0x01;
    bytes.erase(bytes.begin() + 3 + 2 + 512 + 3);
    EXPECT_TRUE(loadBytes(loaded, bytes));
    EXPECT_EQ(loaded.count(), 1u);
}

TEST(PrefixTree, PackAndUnpackKeepEverything)
{
    PrefixTree tree(&g_defaultAllocator, false);
    std::set<std::string> oracle;
    std::mt19937 random(12);
    for (int i = 0; i < 300; ++i)
    {
        std::string key = "Name" + std::to_string(random() % 1000) + "_ObjectWithALongerLabel";
        tree.insert(key.c_str());
        for (char& c : key)
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
        oracle.insert(key);
    }
    const std::vector<uint8_t> before = saved(tree);
    ASSERT_TRUE(tree.pack());
    EXPECT_TRUE(tree.isPacked());
    EXPECT_EQ(tree.count(), oracle.size());
    EXPECT_EQ(keys(tree), std::vector<std::string>(oracle.begin(), oracle.end()));
    EXPECT_EQ(saved(tree), before);

    // Packed trees still take insertions and removals.
    EXPECT_TRUE(tree.insert("zzz-added-after-packing").inserted);
    EXPECT_TRUE(tree.remove(oracle.begin()->c_str()));
    oracle.erase(oracle.begin());
    oracle.insert("zzz-added-after-packing");
    EXPECT_EQ(keys(tree), std::vector<std::string>(oracle.begin(), oracle.end()));

    ASSERT_TRUE(tree.unpack());
    EXPECT_FALSE(tree.isPacked());
    EXPECT_EQ(keys(tree), std::vector<std::string>(oracle.begin(), oracle.end()));
    ASSERT_TRUE(tree.pack());
    tree.clear(false, true);
    EXPECT_EQ(tree.count(), 0u);
    EXPECT_FALSE(tree.isPacked());
    EXPECT_TRUE(tree.insert("fresh").inserted);
}

namespace
{

// A tree whose terminal nodes carry one 32-bit value after the node words.
class ValueTree : public PrefixTree
{
public:
    struct Terminal
    {
        PrefixTreeNode node;
        uint32_t value;
    };

    ValueTree() : PrefixTree(&g_defaultAllocator, true) {}
    ~ValueTree() override { clear(true, true); }

    uint32_t nodeSize(uint32_t kind) override
    {
        return kind == PrefixTreeNodeKind_Terminal ? uint32_t(sizeof(Terminal))
                                                   : uint32_t(sizeof(PrefixTreeNode));
    }
    void onNodeCreated(uint32_t kind, PrefixTreeNode*) override { created += kind + 1; }
    void onNodeDestroyed(uint32_t kind, PrefixTreeNode*) override { destroyed += kind + 1; }
    bool writeValue(PrefixTreeNode* node, Stream& writer) override
    {
        return writer.write(&reinterpret_cast<Terminal*>(node)->value, 4) == 0;
    }
    bool readValue(PrefixTreeNode* node, Stream& reader) override
    {
        return reader.read(&reinterpret_cast<Terminal*>(node)->value, 4) == 0;
    }
    static uint32_t& valueOf(PrefixTreeNode* node)
    {
        return reinterpret_cast<Terminal*>(node)->value;
    }

    uint32_t created = 0;
    uint32_t destroyed = 0;
};

} // namespace

TEST(PrefixTree, DerivedValuesSurviveSaveLoadAndPacking)
{
    ValueTree tree;
    for (uint32_t i = 0; i < 50; ++i)
    {
        const std::string key = "entity/" + std::to_string(i * 37);
        ValueTree::valueOf(tree.insert(key.c_str()).node) = i + 1000;
    }
    EXPECT_GT(tree.created, 0u);
    // A node changing kind keeps its label and links, and the value slot comes with the kind.
    ValueTree::valueOf(tree.insert("entity/").node) = 7;
    ASSERT_TRUE(tree.pack());
    for (uint32_t i = 0; i < 50; ++i)
    {
        const std::string key = "entity/" + std::to_string(i * 37);
        EXPECT_EQ(ValueTree::valueOf(tree.find(key.c_str())), i + 1000);
    }
    EXPECT_EQ(ValueTree::valueOf(tree.find("entity/")), 7u);
    const std::vector<uint8_t> bytes = saved(tree);
    ValueTree other;
    ASSERT_TRUE(loadBytes(other, bytes));
    EXPECT_EQ(ValueTree::valueOf(other.find("entity/74")), 1002u);
    EXPECT_EQ(other.count(), 51u);
    // A value cut short fails the load.
    ValueTree cut;
    EXPECT_FALSE(loadBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30)));
    EXPECT_EQ(cut.count(), 0u);
}
