#include "External/Qv/QvIO/PathValidation.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace Qv::IO;

std::u16string widen(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

struct Case
{
    std::string text;
    int32_t type;
    bool valid;
};

TEST(PathValidation, FileNames)
{
    const Case cases[] = {
        {"nul.txt", 5, false},
        {"CON", 5, false},
        {"aux  ", 5, false},
        {"aux \t", 5, false},
        {"Com7.log", 2, false},
        {"clock$", 6, false},
        {"console", 5, true},
        {"con1", 5, true},
        {"lpt0", 5, true},
        {"con", 4, true},
        {"con", 7, true},
        {"...", 5, false},
        {". .", 1, false},
        {"", 5, false},
        {std::string(255, 'n'), 5, true},
        {std::string(256, 'n'), 5, false},
        {"a:b", 5, false},
        {"a*b", 5, false},
        {"a\\b", 5, false},
        {"a:b", 7, true},
        {"a*b", 7, true},
        {"a\\b", 7, true},
        {"a/b", 7, false},
        {"a<b", 12, false},
        {"file.txt", 5, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(IsValidFileName(c.text.c_str(), c.type), c.valid) << c.text << " " << c.type;
        EXPECT_EQ(IsValidFileName(widen(c.text).c_str(), c.type), c.valid) << c.text;
    }
}

TEST(PathValidation, Paths)
{
    const std::string longName =
        "C:\\" + std::string(100, 'a') + "\\" + std::string(100, 'b') + "\\" + std::string(96, 'c');
    const Case cases[] = {
        {"C:\\dir\\file.txt", 5, true},
        {"c:\\dir\\", 5, true},
        {"C:/dir/file.txt", 5, false}, // the root needs a backslash
        {"dir\\file.txt", 5, false},
        {"\\dir\\file.txt", 5, false},
        {"1:\\dir", 5, false},
        {"C:\\a\\\\b", 5, false},
        {"C:\\a\\nul\\b", 5, false},
        {"C:\\a\\nul.txt", 5, false},
        {"C:\\a\\. .\\b", 5, false},
        {"C:\\a\\b?", 5, false},
        {"C:\\a\\b\x01", 5, false},
        {"\\\\server\\share\\x", 5, true},
        {"\\\\server\\share\\", 5, true},
        {"\\\\con\\share\\x", 5, false},
        {"\\\\server\\prn.x\\x", 5, false},
        {"\\\\ser*ver\\share\\x", 5, false},
        {"\\\\\\share\\x", 5, false},
        {"\\\\server\\\\x", 5, false},
        {"\\\\server\\share", 5, false},
        {"\\\\?\\C:\\dir", 5, true},
        {"\\\\?\\UNC\\server\\share\\x", 5, true},
        {"\\\\?\\UNC\\con\\share\\x", 5, false},
        {longName, 5, false},
        {"\\\\?\\" + longName, 5, true},
        {"\\\\?\\C:\\" + std::string(257, 'x'), 5, false},
        {"ab", 1, false},
        {"abc", 1, true},
        {std::string(260, 'q'), 1, true},
        {std::string(261, 'q'), 1, false},
        {"a*|:", 4, true},
    };
    ASSERT_GT(longName.size(), 260u);
    for (const Case& c : cases)
    {
        EXPECT_EQ(IsValidPath(c.text.c_str(), c.type), c.valid) << c.text << " " << c.type;
        EXPECT_EQ(IsValidPath(widen(c.text).c_str(), c.type), c.valid) << c.text;
    }
}

TEST(PathValidation, MalformedEightBitTextIsInvalid)
{
    // Conversion stops at the bad byte; the shorter text must not be what is judged.
    EXPECT_FALSE(IsValidFileName("ok\xFF:*", 3));
    EXPECT_FALSE(IsValidPath("C:\\ok\xC3", 5));
    EXPECT_TRUE(IsValidFileName("d\xC3\xA9j\xC3\xA0", 3));
}

TEST(PathValidation, PathCharactersAndComponents)
{
    for (char16_t c : std::u16string(u"<>:\"/\\|*?"))
    {
        EXPECT_FALSE(IsValidPathChar(c, 5)) << char(c);
        EXPECT_EQ(IsValidPathChar(c, 0), c != u'/') << char(c);
    }
    EXPECT_TRUE(IsValidPathChar(u'a', 3));

    PathString path(u"a/bc\\:d");
    PathString component;
    size_t index = 0;
    std::u16string seen;
    while (NextPathComponent(path, component, index))
        seen += std::u16string(component.c_str()) + u"|";
    EXPECT_EQ(seen, u"a|bc||d|");
    EXPECT_EQ(index, path.size());
}

} // namespace
