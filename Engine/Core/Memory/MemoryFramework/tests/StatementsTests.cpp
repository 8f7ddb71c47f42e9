#include "Engine/Core/Memory/MemoryFramework/Statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace km;

namespace
{

using Statements = std::vector<std::vector<std::string>>;

Statements tokenize(const std::string& text)
{
    Statements out;
    tokenizeStatements(
        text.data(), text.size(),
        [](const char* const* tokens, void* user)
        {
            auto* statements = static_cast<Statements*>(user);
            statements->emplace_back();
            for (; *tokens; ++tokens)
                statements->back().emplace_back(*tokens);
        },
        &out, '#', '[', ']');
    return out;
}

} // namespace

TEST(Statements, Tokenizer)
{
    EXPECT_EQ(tokenize("AddCategoryAllocator cat alloc [ a b ]"),
              (Statements{{"AddCategoryAllocator", "cat", "alloc", " a b "}}));
    EXPECT_EQ(tokenize("one two # remark here\nthree"), (Statements{{"one", "two"}, {"three"}}));
    EXPECT_EQ(tokenize("a b c d e f g\n"), (Statements{{"a", "b", "c", "d", "e", "f"}, {"g"}}));
    EXPECT_EQ(tokenize("# whole line\r\n\r\n  x\ty  \n"), (Statements{{"x", "y"}}));
    EXPECT_EQ(tokenize("k [g] rest"), (Statements{{"k", "g"}, {"rest"}}));
    // An unclosed group swallows the following lines; its text stops at its own line end.
    EXPECT_EQ(tokenize("k [open\nnext line ] after"), (Statements{{"k", "ope"}, {"after"}}));
    std::string longWord(300, 'w');
    Statements cut = tokenize(longWord);
    ASSERT_EQ(cut.size(), 1u);
    ASSERT_EQ(cut[0].size(), 2u);
    EXPECT_EQ(cut[0][0].size(), 256u);
    EXPECT_EQ(cut[0][1].size(), 44u);
    EXPECT_TRUE(tokenize("").empty());
}

TEST(Statements, KeyValueBlock)
{
    char data[128];
    KeyValueBlock block(data, sizeof(data));
    char text[64];
    snprintf(text, sizeof(text), "size=%d, pagesize=%d", 65536, 4096);
    block.parse(text);
    ASSERT_EQ(block.error(), nullptr);
    EXPECT_EQ(block.count(), 2);
    EXPECT_STREQ(block.find("pagesize"), "4096");
    EXPECT_EQ(block.getNumber("size", 10, -1), 65536);
    EXPECT_EQ(block.getNumber("missing", 10, -1), -1);

    block.parse("a = x ,b=y");
    ASSERT_EQ(block.error(), nullptr);
    EXPECT_STREQ(block.find("a"), "x ");

    for (const char* bad : {"key", "key =", "key=   "})
    {
        KeyValueBlock failing(data, sizeof(data));
        failing.parse("first=1");
        failing.parse(bad);
        ASSERT_NE(failing.error(), nullptr) << bad;
        EXPECT_EQ(std::string(failing.error()),
                  "Unexpected end of string found in key " + std::string(29, ' ') + "key");
        EXPECT_EQ(failing.count(), 1); // the earlier count stays
    }

    char small[8];
    KeyValueBlock tiny(small, sizeof(small));
    tiny.parse("abc=def");
    ASSERT_NE(tiny.error(), nullptr);
    EXPECT_STREQ(tiny.error(), "Ran out of supplied buffer size!");

    std::string many;
    for (int i = 0; i < 40; ++i)
        many += "k=1,";
    char bigData[512];
    KeyValueBlock full(bigData, sizeof(bigData));
    full.parse(many.c_str());
    EXPECT_NE(full.error(), nullptr); // never writes past its 32 pairs
}

TEST(Statements, ParseValue)
{
    struct Case
    {
        const char* text;
        int32_t base;
        int64_t value;
    } cases[] = {{"2M", 10, 2097152}, {"1.5k", 10, 1536},   {"0x10K", 10, 16384},
                 {" TRUE", 10, 1},    {"false", 10, 0},     {"falsey", 10, 0},
                 {"-12", 10, -12},    {"ff", 16, 255},      {"777", 8, 511},
                 {"word", 10, 0},     {"3 m", 10, 3145728}, {"1e300", 10, INT64_MAX}};
    for (const Case& c : cases)
        EXPECT_EQ(parseValue(c.text, c.base), c.value) << c.text;
    EXPECT_EQ(compareNoCaseN("ABCx", "abcy", 3), 0);
    EXPECT_NE(compareNoCaseN("ABCx", "abcy", 4), 0);
    EXPECT_EQ(compareNoCaseN("ab", "ab", 10), 0);
}

TEST(Statements, CharCursor)
{
    const char text[] = "ab";
    CharCursor cursor{text, text + 2};
    EXPECT_EQ(cursor.current(), 'a');
    cursor.advance();
    cursor.advance();
    EXPECT_TRUE(cursor.atEnd());
    EXPECT_EQ(cursor.advance(), text + 2);
    EXPECT_EQ(cursor.current(), 0);
}
