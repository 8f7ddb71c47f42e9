#include "Engine/Core/Settings/Runtime/CommandLine.h"

#include "Engine/Core/FileSystem/VirtualFileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <cstring>
#include <string>
#include <vector>

namespace km
{
namespace
{

class CommandLineTest : public ::testing::Test
{
protected:
    void SetUp() override { CommandLine::reset(); }
    void TearDown() override { CommandLine::reset(); }
    void use(std::vector<const char*> args)
    {
        CommandLine::reset();
        CommandLine line(int32_t(args.size()), args.data());
    }
};

struct OptionCase
{
    std::vector<const char*> args;
    const char* name;
    const char* expected;
};

TEST_F(CommandLineTest, OptionValueRule)
{
    const OptionCase cases[] = {
        {{"game", "-level", "-quick"}, "level", "-level"},
        {{"game", "-name", "+x"}, "name", "+x"},
        {{"game", "+name", "-1"}, "name", "-1"},
        {{"game", "-level", "MP_001"}, "level", "MP_001"},
        {{"game", "-x", "-single"}, "single", "-single"},
        {{"game", "-LOWPRIORITY"}, "lowPriority", "-LOWPRIORITY"},
        {{"game", "level", "x"}, "level", "dflt"},
        {{"game", "-levels", "x"}, "level", "dflt"},
    };
    for (const OptionCase& c : cases)
    {
        use(c.args);
        const char* got = CommandLine::getOption(c.name, "dflt");
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, c.expected) << c.name;
    }
}

TEST_F(CommandLineTest, IndexContinuesAndEndsAtMinusOne)
{
    use({"game", "-super", "a", "-super", "b"});
    int32_t index = 0;
    EXPECT_STREQ(CommandLine::getOption("super", nullptr, &index), "a");
    EXPECT_EQ(index, 2);
    EXPECT_STREQ(CommandLine::getOption("super", nullptr, &index), "b");
    EXPECT_EQ(index, 4);
    EXPECT_STREQ(CommandLine::getOption("super", "none", &index), "none");
    EXPECT_EQ(index, -1);
    EXPECT_EQ(CommandLine::getOption("missing"), nullptr);
}

TEST_F(CommandLineTest, NoArgumentsGivesPlaceholder)
{
    CommandLine line(0, nullptr);
    EXPECT_EQ(CommandLine::argumentCount(), 1);
    EXPECT_STREQ(CommandLine::argument(0), "<no argv[0]>");
    EXPECT_STREQ(CommandLine::argument(-1), "");
    EXPECT_STREQ(CommandLine::argument(1), "");
}

TEST_F(CommandLineTest, DefaultConstructorAndAppending)
{
    CommandLine line;
    EXPECT_STREQ(CommandLine::argument(0), "<argv0>");
    CommandLine::append("-a");
    CommandLine::appendText("  -b\t1 \n -c  ", false);
    ASSERT_EQ(CommandLine::argumentCount(), 5);
    EXPECT_STREQ(CommandLine::argument(3), "1");
    CommandLine::appendText("x y", true);
    ASSERT_EQ(CommandLine::argumentCount(), 3);
    EXPECT_STREQ(CommandLine::argument(0), "<argv0>");
    EXPECT_STREQ(CommandLine::argument(2), "y");
    CommandLine::reset();
    CommandLine::appendText("z", true);
    EXPECT_STREQ(CommandLine::argument(0), "<no argv[0]>");
    EXPECT_STREQ(CommandLine::argument(1), "z");
}

TEST_F(CommandLineTest, AppendsTheWordsOfAFile)
{
    std::filesystem::path path = std::filesystem::temp_directory_path() / "km_cmdline_args.txt";
    std::ofstream(path) << "-level MP_001\n  -single\n";
    CommandLine line;
    EXPECT_TRUE(CommandLine::appendFile(getVirtualFileSystem(), path.string().c_str(), false));
    ASSERT_EQ(CommandLine::argumentCount(), 4);
    EXPECT_STREQ(CommandLine::getOption("level"), "MP_001");
    EXPECT_STREQ(CommandLine::argument(3), "-single");
    EXPECT_FALSE(CommandLine::appendFile(getVirtualFileSystem(), "/no/such/args.txt", false));
    std::filesystem::remove(path);
}

TEST(SplitText, MatchesWordsSeparatedByWhiteSpace)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"   \t\n", {}},
        {"a", {"a"}},
        {" a  bc\td\r\ne ", {"a", "bc", "d", "e"}},
        {"\"a b\"", {"\"a", "b\""}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> got;
        splitText(c.text, [&](const char* f, const char* l) { got.emplace_back(f, l); });
        EXPECT_EQ(got, c.words) << c.text;
    }
}

TEST(PercentDecode, DecodesPairsOfHexDigitsOnly)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a%20b", "a b"}, {"%41%6a", "Aj"}, {"100%", "100%"}, {"%4", "%4"},
        {"%zz", "%zz"},   {"a+b", "a+b"},   {"%%41", "%A"},
    };
    for (const auto& c : cases)
    {
        char buffer[32];
        std::strcpy(buffer, c.first);
        percentDecode(buffer);
        EXPECT_STREQ(buffer, c.second) << c.first;
    }
}

struct Params
{
    int32_t a = -5;
    bool b = true;
    String s;
    bool verbose = false;
    ParameterEntry table[4] = {
        {"a", ParameterKind::Integer, &a, "count of things", 0, 0},
        {"b", ParameterKind::Boolean, &b, nullptr, 0, 0},
        {"name", ParameterKind::String, &s, "who", 1, 0},
        {"verbose", ParameterKind::Boolean, &verbose, nullptr, 0, 0},
    };
};

TEST(ParseParameters, IntegerAndEmptyBoolean)
{
    Params p;
    String out;
    EXPECT_FALSE(parseParameters("a=1&b", p.table, 4, &out));
    EXPECT_EQ(p.a, 1);
    EXPECT_FALSE(p.b);
    EXPECT_STREQ(out.c_str(), "mandatory parameter 'name' missing\n"
                              "\n"
                              "Available options:\n"
                              "  a (integer) count of things\n"
                              "  b (boolean)\n"
                              "  name (string) (required) who\n"
                              "  verbose (boolean)\n");
}

TEST(ParseParameters, BooleanWordsAndIntegers)
{
    const std::pair<const char*, bool> cases[] = {
        {"TRUE", true}, {"Yes", true}, {"no", false}, {"False", false},
        {"2", true},    {"0", false},  {"x", false},  {"-1", true},
    };
    for (const auto& c : cases)
    {
        Params p;
        p.verbose = !c.second;
        std::string text = std::string("name=n&verbose=") + c.first;
        EXPECT_TRUE(parseParameters(text.c_str(), p.table, 4, nullptr)) << c.first;
        EXPECT_EQ(p.verbose, c.second) << c.first;
    }
}

TEST(ParseParameters, DecodesAndReportsUnknownNames)
{
    Params p;
    String out;
    EXPECT_FALSE(parseParameters("n%61me=J%20D&a=12x&zz=1&name=!", p.table, 4, &out));
    EXPECT_STREQ(p.s.c_str(), "J D!");
    EXPECT_EQ(p.a, 12);
    EXPECT_EQ(std::strncmp(out.c_str(), "unknown parameter 'zz'\n\nAvailable options:\n", 43), 0)
        << out.c_str();
    Params q;
    EXPECT_TRUE(parseParameters("name=x", q.table, 4, nullptr));
    // Empty pairs are unknown (empty) names, not a write into a shared empty text.
    Params r;
    String empty;
    EXPECT_FALSE(parseParameters("&name=y&", r.table, 4, &empty));
    EXPECT_EQ(std::strncmp(empty.c_str(), "unknown parameter ''\n", 21), 0);
    EXPECT_STREQ(r.s.c_str(), "y");
    EXPECT_EQ(q.a, -5);
}

} // namespace
} // namespace km
