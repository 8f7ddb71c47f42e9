#include "External/Qv/QvIO/Directory.h"

#include "TempTree.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{

using namespace Qv::IO;

std::vector<std::string> names(const DirectoryEntryList& list)
{
    std::vector<std::string> out;
    for (const DirectoryEntry& entry : list)
        out.push_back(std::to_string(entry.type) + ":" + narrowText(entry.name.c_str()));
    return out;
}

class DirectoryListing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tree.file("a.txt", "12");
        tree.file("b.dat");
        tree.dir("sub");
    }
    TempTree tree;
};

TEST_F(DirectoryListing, FlagCombinationsAndMaximum)
{
    const std::u16string root = tree.wide();
    const struct
    {
        uint32_t flags;
        uint32_t maximum;
        std::vector<std::string> expected;
    } cases[] = {
        {3, 100, {"2:a.txt", "2:b.dat", "1:sub\\"}},
        {2, 100, {"2:a.txt", "2:b.dat"}},
        {1, 100, {"1:sub\\"}},
        {15, 100, {"2:a.txt", "2:b.dat", "1:sub\\", "1:.\\", "1:..\\"}},
        {15, 4, {"2:a.txt", "2:b.dat", "1:sub\\", "1:.\\"}},
        {15, 2, {"2:a.txt", "2:b.dat"}},
        {12, 100, {"1:.\\", "1:..\\"}},
    };
    for (const auto& c : cases)
    {
        DirectoryEntryList list;
        EXPECT_EQ(ReadDirectory(root.c_str(), list, nullptr, c.flags, c.maximum), c.expected.size())
            << c.flags;
        EXPECT_EQ(names(list), c.expected) << c.flags << " " << c.maximum;
    }
    DirectoryEntryList filtered;
    EXPECT_EQ(ReadDirectory(root.c_str(), filtered, u"*.TXT", 3), 1u);
    EXPECT_EQ(names(filtered), std::vector<std::string>{"2:a.txt"});
    DirectoryEntryList missing;
    EXPECT_EQ(ReadDirectory(tree.wide("nothing").c_str(), missing, nullptr, 15), 0u);
}

TEST_F(DirectoryListing, SearchPatternsKnowOnlyStarAndQuestionMark)
{
    tree.file("x[1].txt");
    tree.file("x1.txt");
    tree.file("noext");
    const std::u16string root = tree.wide();
    DirectoryEntryList literal;
    EXPECT_EQ(ReadDirectory(root.c_str(), literal, u"x[1].txt", 2), 1u);
    EXPECT_EQ(names(literal), std::vector<std::string>{"2:x[1].txt"});
    DirectoryEntryList all;
    EXPECT_EQ(ReadDirectory(root.c_str(), all, u"*.*", 2), 5u);
    DirectoryEntryList one;
    EXPECT_EQ(ReadDirectory(root.c_str(), one, u"?.txt", 2), 1u);
}

TEST_F(DirectoryListing, NamesThatAreNotUnicodeTextAreLeftOut)
{
    tree.file("abc\xff");
    DirectoryEntryList list;
    EXPECT_EQ(ReadDirectory(tree.wide().c_str(), list, nullptr, 2), 2u);
    EXPECT_EQ(names(list), (std::vector<std::string>{"2:a.txt", "2:b.dat"}));
}

TEST_F(DirectoryListing, FindNextAfterTheLastEntryKeepsIt)
{
    const std::u16string root = tree.wide();
    EntryFindData* state = DirectoryFindFirst(root.c_str(), u"*.dat", nullptr);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->owned, 1);
    EXPECT_EQ(narrowText(state->name), "b.dat");
    EXPECT_EQ(narrowText(state->pattern), "*.dat");
    EXPECT_EQ(DirectoryFindNext(state), nullptr);
    EXPECT_EQ(narrowText(state->name), "b.dat");
    DirectoryFindFinish(state);

    EXPECT_EQ(DirectoryFindFirst(root.c_str(), u"*.none", nullptr), nullptr);

    EntryFindData local{};
    ASSERT_EQ(DirectoryFindFirst(root.c_str(), nullptr, &local), &local);
    EXPECT_EQ(narrowText(local.name), ".\\");
    EXPECT_EQ(local.owned, 0);
    DirectoryFindFinish(&local);
}

TEST_F(DirectoryListing, RecursiveReaderFiltersDirectoriesButDescendsIntoAll)
{
    tree.file("sub/c.txt");
    tree.file("sub/d.bin");
    tree.dir("sub/inner.txt");
    tree.file("sub/inner.txt/e.txt");

    RecursiveDirectoryReader reader;
    DirectoryEntryList list;
    const std::u16string base = tree.wide() + u"/";
    EXPECT_EQ(reader.Read(base.c_str(), list, u"*.txt", 3, true, false), 3u);
    EXPECT_EQ(names(list),
              (std::vector<std::string>{"2:a.txt", "2:sub\\c.txt", "2:sub\\inner.txt\\e.txt"}))
        << "a directory name with its backslash never matches *.txt";

    DirectoryEntryList all;
    EXPECT_EQ(reader.Read(base.c_str(), all, nullptr, 1, false, false), 2u);
    EXPECT_EQ(names(all), (std::vector<std::string>{"1:sub\\", "1:sub\\inner.txt\\"}));

    DirectoryEntryList full;
    const std::u16string noSlash = tree.wide();
    EXPECT_EQ(reader.Read(noSlash.c_str(), full, u"*.bin", 2, false, true), 1u);
    EXPECT_EQ(names(full), std::vector<std::string>{"2:" + tree.root() + "\\sub\\d.bin"});

    DirectoryEntryList capped;
    EXPECT_EQ(reader.Read(base.c_str(), capped, nullptr, 3, true, false, 2), 2u);
    EXPECT_EQ(capped.size(), 2u);
}

} // namespace
