#include "Engine/Core/Text/Strings/PathText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace km;

namespace
{

std::string str(const String& s)
{
    return std::string(s.data(), s.size());
}

} // namespace

TEST(PathText, Pieces)
{
    const String path("a/b/c.txt");
    EXPECT_EQ(str(getDirectory(path)), "a/b/");
    EXPECT_EQ(str(getPathFileName(path)), "c.txt");
    EXPECT_EQ(str(getExtension(path)), "txt");
    EXPECT_EQ(str(getDirectory(String("file"))), "");
    EXPECT_EQ(str(getPathFileName(String("file"))), "file");
    EXPECT_EQ(str(getPathFileName(String("a\\b"))), "b");
    EXPECT_EQ(str(getExtension(String("file"))), "");
    EXPECT_EQ(str(getExtension(String("file."))), "");
}

TEST(PathText, StripExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"dir/file.txt", "dir/file"},
        {"file.", "file"},
        {"dir.old/file", "dir.old/file"},
        {"file", "file"},
        {".hidden", ".hidden"},
        {"dir.old\\file", "dir.old\\file"},
        {"a.b.c", "a.b"},
        {"", ""},
        {"dir/x.", "dir/x"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(str(stripExtension(String(in))), out) << in;
}

TEST(PathText, Separators)
{
    String p("a/b");
    ensureTrailingSeparator(p, '\\');
    EXPECT_EQ(str(p), "a\\b\\");
    ensureTrailingSeparator(p, '\\');
    EXPECT_EQ(str(p), "a\\b\\");
    String empty;
    ensureTrailingSeparator(empty, '/');
    EXPECT_EQ(str(empty), "");
    EXPECT_EQ(str(withTrailingSeparator(String("x\\y/"), '/')), "x/y/");
    EXPECT_EQ(str(withSeparators(String("a\\b/c"), '/')), "a/b/c");
    EXPECT_EQ(str(joinPath(String("dir"), "name", '/')), "dir/name");
    EXPECT_EQ(str(joinPath(String("dir\\"), "name", '/')), "dir\\name");
    EXPECT_EQ(str(joinPath(String(), "name", '/')), "/name");
}

TEST(PathText, Join)
{
    std::vector<CString> parts;
    EXPECT_EQ(str(joinStrings(parts, ", ")), "");
    parts.emplace_back("one");
    EXPECT_EQ(str(joinStrings(parts, ", ")), "one");
    parts.emplace_back("two");
    parts.emplace_back("three");
    EXPECT_EQ(str(joinStrings(parts, ", ")), "one, two, three");
    // Longer than the 128 inline characters.
    std::vector<CString> many(40, CString("abcdef"));
    EXPECT_EQ(joinStrings(many, "-").size(), 40u * 6 + 39);
}

TEST(PathText, EscapingAndReplacing)
{
    EXPECT_EQ(str(escapeBackslashes("a\\b\\\\c")), "a\\\\b\\\\\\\\c");
    EXPECT_EQ(str(escapeBackslashes("")), "");

    String s("aXXbXXXc");
    removeAll(s, "XX");
    EXPECT_EQ(str(s), "abXc");
    String overlap("aaaa");
    removeAll(overlap, "aa");
    EXPECT_EQ(str(overlap), "");
    String untouched("abc");
    removeAll(untouched, "");
    EXPECT_EQ(str(untouched), "abc");

    String t("Hello World");
    EXPECT_TRUE(replaceFirstNoCase(t, "WORLD", "there"));
    EXPECT_EQ(str(t), "Hello there");
    EXPECT_FALSE(replaceFirstNoCase(t, "moon", "x"));

    String c("a,b,,c");
    replaceCharWithText(c, ',', ",,");
    EXPECT_EQ(str(c), "a,,b,,,,c");
    String d("x.y");
    replaceCharWithText(d, '.', "");
    EXPECT_EQ(str(d), "xy");
}

TEST(PathText, XmlEscapeOrder)
{
    EXPECT_EQ(str(xmlEscape("&<>'\"")), "&amp;&lt;&gt;&apos;&quot;");
    EXPECT_EQ(str(xmlEscape("&lt;")), "&amp;lt;");
    EXPECT_EQ(str(xmlEscape("plain")), "plain");
    EXPECT_EQ(str(xmlEscape(nullptr)), "");
}

TEST(PathText, SystemErrorText)
{
    // The C library is the oracle for known codes.
    EXPECT_EQ(str(systemErrorText(ENOENT)), std::string(strerror(ENOENT)));
    EXPECT_EQ(str(systemErrorText(0x7FFFFFF0u)), "");
    EXPECT_EQ(str(systemErrorText(0xFFFFFFFFu)), "");
}

TEST(PathText, FormatTime)
{
    EXPECT_EQ(str(formatTime(83.456f, true, true)), "01:23.45");
    EXPECT_EQ(str(formatTime(9.5f, false, false)), "09");
    EXPECT_EQ(str(formatTime(9.5f, true, false)), "00:09");
    EXPECT_EQ(str(formatTime(9.5f, false, true)), "09.50");
    EXPECT_EQ(str(formatTime(600.0f, false, false)), "10:00");
    EXPECT_EQ(str(formatTime(-3.0f, false, true)), "00.00");
    EXPECT_EQ(str(formatTime(__builtin_nanf(""), true, false)), "00:00");
}

TEST(PathText, FileNameOfPathCutsAtTheLastSeparator)
{
    const struct
    {
        const char* path;
        const char* name;
    } cases[] = {
        {"a/b/c.txt", "c.txt"}, {"a\\b\\c", "c"}, {"a/b\\c", "c"},  {"a\\b/c", "c"},
        {"dir/", ""},           {"dir\\", ""},    {"file", "file"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(fileNameOfPath(String(c.path))), c.name) << c.path;
}

TEST(PathText, SplitTextKeepsOnlyNonEmptyPieces)
{
    const struct
    {
        const char* text;
        const char* delimiters;
        std::vector<std::string> pieces;
    } cases[] = {
        {",a,,b,", ",", {"a", "b"}}, {"", ",", {}},
        {",,;", ",;", {}},           {"one two;three", " ;", {"one", "two", "three"}},
        {"whole", ",", {"whole"}},   {"x,y", "", {"x,y"}},
    };
    for (const auto& c : cases)
    {
        std::vector<String> out;
        out.emplace_back("kept");
        splitText(out, String(c.text), c.delimiters);
        std::vector<std::string> got;
        for (size_t i = 1; i < out.size(); ++i)
            got.push_back(str(out[i]));
        EXPECT_EQ(got, c.pieces) << c.text;
        EXPECT_EQ(str(out[0]), "kept");
    }
}

TEST(PathText, SplitTextFromSeveralThreadsAtOnce)
{
    auto work = [](const char* text, const char* first, const char* second, int* wrong)
    {
        for (int i = 0; i < 2000; ++i)
        {
            std::vector<String> out;
            splitText(out, String(text), ",");
            if (out.size() != 2 || str(out[0]) != first || str(out[1]) != second)
                ++*wrong;
        }
    };
    int wrong[4] = {};
    std::thread a(work, ",alpha,,beta,", "alpha", "beta", &wrong[0]);
    std::thread b(work, "gamma,delta", "gamma", "delta", &wrong[1]);
    std::thread c(work, ",,epsilon,zeta", "epsilon", "zeta", &wrong[2]);
    work("eta,theta,,", "eta", "theta", &wrong[3]);
    a.join();
    b.join();
    c.join();
    for (int w : wrong)
        EXPECT_EQ(w, 0);
}
