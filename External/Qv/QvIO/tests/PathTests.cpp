#include "External/Qv/QvIO/Path.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace Qv::IO;

std::u16string widen(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

std::string narrow(const char16_t* begin, const char16_t* end)
{
    std::string out;
    for (const char16_t* p = begin; p < end; ++p)
        out.push_back(char(*p));
    return out;
}

// Each case runs in both widths and with "\" and "/" as the input separator.
std::string flip(std::string text)
{
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

std::string canonical8(const std::string& in, bool backslashes = true)
{
    PathString8 path(in.c_str());
    Canonicalize(path, backslashes);
    return path.c_str();
}

std::string canonical16(const std::string& in)
{
    const std::u16string wide = widen(in);
    PathString path(wide.c_str());
    Canonicalize(path, true);
    return narrow(path.begin(), path.end());
}

struct Pair
{
    const char* in;
    const char* out;
};

TEST(PathCanonicalize, FoldsDotsInBothWidthsAndSeparators)
{
    const Pair cases[] = {
        {"a\\.\\b", "a\\b"},
        {"a\\\\b", "a\\b"},
        {"a\\b\\..\\c", "a\\c"},
        {"a\\..\\..\\b", "..\\b"},
        {"..\\..\\x", "..\\..\\x"},
        {"a\\..\\..\\..\\b", "..\\..\\b"},
        {"C:\\a\\..\\..\\b", "C:\\..\\b"},
        {"C:\\a\\b\\..\\c\\", "C:\\a\\c\\"},
        {"a\\b\\", "a\\b\\"},
        {"\\\\server\\share\\..\\x", "\\\\server\\x"},
        {"\\\\server\\..\\x", "\\\\server\\..\\x"},
        {"\\a\\..\\..\\b", "\\..\\b"},
        {".\\a", "a"},
        {"a\\.", "a\\."},
        {"a\\..", "a\\.."},
        {"a.\\b", "a.\\b"},
        {"x..\\y", "x..\\y"},
        {"", ""},
    };
    for (const Pair& c : cases)
    {
        EXPECT_EQ(canonical8(c.in), c.out) << c.in;
        EXPECT_EQ(canonical16(c.in), c.out) << c.in;
        // Forward slashes are accepted alike; leading backslashes are the UNC marker, so only
        // paths without one are flipped.
        if (c.in[0] != '\\')
        {
            EXPECT_EQ(canonical8(flip(c.in)), c.out) << flip(c.in);
            EXPECT_EQ(canonical16(flip(c.in)), c.out) << flip(c.in);
        }
    }
}

TEST(PathCanonicalize, KeepsSlashesWithoutTheFlag)
{
    EXPECT_EQ(canonical8("a/./b//c/../d", false), "a/b/d");
}

TEST(PathJoin, EmptyAbsoluteAndRelativeParts)
{
    const struct
    {
        const char* path;
        const char* part;
        const char* out;
    } cases[] = {
        {"", "x", "\\x"},       {"a\\b", "C:\\y", "C:\\y"},
        {"a\\b", "\\y", "\\y"}, {"a\\b", "/y", "/y"},
        {"a\\", "y", "a\\y"},   {"a/", "y", "a/y"},
        {"a", "y", "a\\y"},     {"a", "", "a"},
    };
    for (const auto& c : cases)
    {
        PathString8 path(c.path);
        JoinPath(path, c.part);
        EXPECT_STREQ(path.c_str(), c.out) << c.path << " + " << c.part;
        const std::u16string wp = widen(c.path), wq = widen(c.part);
        PathString wide(wp.c_str());
        JoinPath(wide, wq.c_str());
        EXPECT_EQ(narrow(wide.begin(), wide.end()), c.out);
    }
    PathString8 canonical("C:\\a\\b");
    JoinPathCanonical(canonical, "..\\c/./d");
    EXPECT_STREQ(canonical.c_str(), "C:\\a\\c\\d");
}

TEST(PathSplit, RootDirectoryNameExtension)
{
    const struct
    {
        const char* path;
        const char* root;
        const char* dir;
        const char* name;
        const char* ext;
    } cases[] = {
        {"C:\\dir\\name.ext", "C:", "\\dir\\", "name", ".ext"},
        {"C:/dir/name.ext", "C:", "/dir/", "name", ".ext"},
        {"dir.d\\file", "", "dir.d\\", "file", ""},
        {"file.tar.gz", "", "", "file.tar", ".gz"},
        {"\\\\server\\share\\a.b", "\\\\server\\", "share\\", "a", ".b"},
        {"\\\\server.com", "\\\\server.com", "", "", ""},
        {"a\\b\\", "", "a\\b\\", "", ""},
        {":.e", ":.", "", "e", ""},
    };
    for (const auto& c : cases)
    {
        PathString8 path(c.path), root, dir, name, ext;
        SplitPath(path, &root, &dir, &name, &ext);
        EXPECT_STREQ(root.c_str(), c.root) << c.path;
        EXPECT_STREQ(dir.c_str(), c.dir) << c.path;
        EXPECT_STREQ(name.c_str(), c.name) << c.path;
        EXPECT_STREQ(ext.c_str(), c.ext) << c.path;
        const std::u16string w = widen(c.path);
        PathString wide(w.c_str()), wn, we;
        SplitPath<char16_t>(wide, nullptr, nullptr, &wn, &we);
        EXPECT_EQ(narrow(wn.begin(), wn.end()), c.name);
        EXPECT_EQ(narrow(we.begin(), we.end()), c.ext);
    }
}

TEST(PathComponents, FindingAndTruncating)
{
    const char* text = "a\\b\\";
    EXPECT_EQ(FindComponentEnd(text, text + 4, -1), text + 3);
    EXPECT_EQ(FindComponentEnd(text, text + 4, -2), text + 1);
    EXPECT_EQ(FindComponentEnd(text, text + 4, 0), text + 1);
    const char* drive = "C:\\a\\b";
    EXPECT_EQ(FindComponentForward(drive, drive + 6), drive + 3);
    EXPECT_EQ(FindComponent(drive, drive + 6, -2), drive + 3);
    EXPECT_EQ(FindComponent(drive, drive + 6, -3), drive);
    const char* unc = "\\\\srv\\share";
    EXPECT_EQ(FindComponentForward(unc, nullptr), unc + 6);
    EXPECT_EQ(FindComponentBackward(unc, unc + 6), unc);

    PathString8 path("a\\b\\c");
    TruncateComponents(path, -1);
    EXPECT_STREQ(path.c_str(), "a\\b\\");
    TruncateComponents(path, 1);
    EXPECT_STREQ(path.c_str(), "a\\");
}

TEST(PathCompare, SeparatorsAreAlike)
{
    const struct
    {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"a/b", "a\\b", 0}, {"a\\b", "a/b", 0}, {"a", "ab", 1}, {"ab", "a", -1},
        {"a\\", "ab", -1},  {"ab", "a\\", 1},   {"", "", 0},    {"x", "y", 1},
    };
    for (const auto& c : cases)
    {
        const size_t la = std::char_traits<char>::length(c.a);
        const size_t lb = std::char_traits<char>::length(c.b);
        EXPECT_EQ(ComparePathRanges(c.a, c.a + la, c.b, c.b + lb), c.result) << c.a << " " << c.b;
        const std::u16string wa = widen(c.a), wb = widen(c.b);
        EXPECT_EQ(ComparePathRanges(wa.data(), wa.data() + la, wb.data(), wb.data() + lb),
                  c.result);
    }
    EXPECT_EQ(ComparePaths(PathString8("C:\\a/b"), PathString8("C:/a\\b")), 0);
    EXPECT_NE(ComparePaths(PathString8("C:\\a"), PathString8("C:\\a\\b")), 0);
    EXPECT_TRUE(IsPathPrefix(PathString8("C:\\a"), PathString8("C:\\a\\b")));
    EXPECT_FALSE(IsPathPrefix(PathString8("C:\\x"), PathString8("C:\\a\\b")));
}

TEST(PathRelative, ComputesUpAndDown)
{
    PathString8 result;
    ComputeRelativePath(result, PathString8("a\\b\\c"), PathString8("a\\d"));
    EXPECT_STREQ(result.c_str(), "..\\..\\d");
    ComputeRelativePath(result, PathString8("a"), PathString8("a\\d"));
    EXPECT_STREQ(result.c_str(), "d");
    ComputeRelativePath(result, PathString8("a\\b"), PathString8("a\\b"));
    EXPECT_STREQ(result.c_str(), "");
    ComputeRelativePath(result, PathString8("a\\b"), PathString8("C:\\x"));
    EXPECT_STREQ(result.c_str(), "C:\\x");
}

TEST(PathTests, RangeTestsAndSeparators)
{
    EXPECT_TRUE(IsRelativePath("", static_cast<const char*>(nullptr)));
    EXPECT_TRUE(IsRelativePath("a\\b", static_cast<const char*>(nullptr)));
    EXPECT_FALSE(IsRelativePath("\\a", static_cast<const char*>(nullptr)));
    EXPECT_FALSE(IsRelativePath("C:a", static_cast<const char*>(nullptr)));
    EXPECT_TRUE(IsUncPath("\\\\a", static_cast<const char*>(nullptr)));
    EXPECT_FALSE(IsUncPath("//a", static_cast<const char*>(nullptr)));
    EXPECT_FALSE(HasDrivePrefix("a\\b:c", static_cast<const char*>(nullptr)));
    EXPECT_FALSE(HasTrailingSeparator("", -1));
    EXPECT_TRUE(HasTrailingSeparator("a/", -1));

    char buffer[4] = "ab";
    EXPECT_TRUE(EnsureTrailingSeparator(buffer, 4));
    EXPECT_STREQ(buffer, "ab\\");
    EXPECT_FALSE(EnsureTrailingSeparator(buffer, 4));
    char tight[3] = "ab";
    EXPECT_FALSE(EnsureTrailingSeparator(tight, 3));
    char empty[2] = "";
    EXPECT_TRUE(EnsureTrailingSeparator(empty, 2));
    EXPECT_STREQ(empty, "\\");
    StripTrailingSeparator(buffer);
    EXPECT_STREQ(buffer, "ab");

    PathString8 path("a/b\\c");
    ReplaceSeparators(path, '|');
    EXPECT_STREQ(path.c_str(), "a|b|c");
}

TEST(PathString, GrowsBeyondItsLocalRoomAndConverts)
{
    std::string longText(300, 'x');
    PathString8 path(longText.c_str());
    EXPECT_EQ(path.size(), 300u);
    JoinPath(path, "y");
    EXPECT_EQ(path.size(), 302u);
    PathString wide;
    ASSERT_TRUE(AssignPath(wide, "C:\\d\xC3\xA9j\xC3\xA0"));
    EXPECT_EQ(wide.size(), 7u);
    EXPECT_EQ(wide.c_str()[4], u'\u00E9');
    PathString8 back;
    ASSERT_TRUE(AssignPath(back, wide.c_str()));
    EXPECT_STREQ(back.c_str(), "C:\\d\xC3\xA9j\xC3\xA0");
}

} // namespace
