#include "Engine/Core/Stream/BufferedStream.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Stream/XmlNode.h"
#include "Engine/Core/Stream/XmlWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace km;

namespace
{

// Collects what is written and counts the write calls.
class CaptureStream final : public Stream
{
public:
    CaptureStream() : Stream(StreamMode_Out) {}
    int readBytes(void*, uint64_t) override { return -1; }
    uint64_t remaining() override { return 0; }
    void skip(uint64_t) override {}
    int writeBytes(const void* buffer, uint64_t count) override
    {
        text.append(static_cast<const char*>(buffer), count);
        ++writes;
        return 0;
    }
    void seek(uint64_t) override {}
    uint64_t tell() override { return text.size(); }
    void flush() override {}

    std::string text;
    int writes = 0;
};

XmlNode node(const char* name)
{
    XmlNode n{};
    n.name = name;
    return n;
}

void addChild(XmlNode& parent, XmlNode& child)
{
    if (parent.lastChild)
        parent.lastChild->nextSibling = &child;
    else
        parent.firstChild = &child;
    parent.lastChild = &child;
}

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

} // namespace

TEST(BufferedStreamWriter, VarUIntForms)
{
    struct Case
    {
        uint32_t value;
        std::vector<uint8_t> bytes;
    } cases[] = {{0, {0}},
                 {127, {0x7F}},
                 {128, {0x80, 0x01}},
                 {300, {0xAC, 0x02}},
                 {4294967295u, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}}};
    for (const Case& c : cases)
    {
        CaptureStream stream;
        uint8_t block[16];
        BufferedStreamWriter writer{&stream, block, 0, sizeof(block), 0, 0};
        writer.writeVarUInt(c.value);
        writer.finish();
        EXPECT_EQ(std::vector<uint8_t>(stream.text.begin(), stream.text.end()), c.bytes) << c.value;
        EXPECT_EQ(writer.total, c.bytes.size());
    }
}

TEST(BufferedStreamWriter, WritesWholeBlocks)
{
    CaptureStream stream;
    uint8_t block[8];
    BufferedStreamWriter writer{&stream, block, 0, sizeof(block), 0, 0};
    writer.write("0123456789abcdefXYZ", 19);
    EXPECT_EQ(stream.writes, 2);
    EXPECT_EQ(writer.total, 16u);
    writer.finish();
    EXPECT_EQ(stream.text, "0123456789abcdefXYZ");
    EXPECT_EQ(writer.total, 19u);
}

TEST(XmlWriter, EmptyElementWithEscapedAttribute)
{
    XmlNode root = node(nullptr);
    XmlNode a = node("a");
    const char* attributes[] = {"x", "1<2", nullptr};
    a.attributes = attributes;
    addChild(root, a);
    CaptureStream stream;
    XmlWriter::writeText(stream, root, false);
    EXPECT_EQ(stream.text, kDecl + "\r\n<a x=\"1&lt;2\" />");
}

TEST(XmlWriter, NestingEntitiesRawAndByteOrderMark)
{
    XmlNode root = node(nullptr);
    XmlNode parent = node("p");
    XmlNode child = node("c");
    child.text = "&<>\"'";
    XmlNode rawChild = node("r");
    rawChild.text = "a&b";
    rawChild.raw = 1;
    addChild(root, parent);
    addChild(parent, child);
    addChild(parent, rawChild);
    CaptureStream stream;
    XmlWriter::writeText(stream, root, true);
    EXPECT_EQ(stream.text,
              "\xEF\xBB\xBF" + kDecl +
                  "\r\n<p>\r\n\t<c>&amp;&lt;&gt;&quot;&apos;</c>\r\n\t<r>a&b</r>\r\n</p>");
}

TEST(XmlWriter, DeepNestingIndentsPastTheTabText)
{
    // Thirty levels: deeper than the 24 the indentation text covers.
    XmlNode root = node(nullptr);
    std::vector<XmlNode> chain(30, node("n"));
    addChild(root, chain[0]);
    for (size_t i = 1; i < chain.size(); ++i)
        addChild(chain[i - 1], chain[i]);
    CaptureStream stream;
    XmlWriter::writeText(stream, root, false);
    std::string deepest = "\r\n" + std::string(29, '\t') + "<n />";
    EXPECT_NE(stream.text.find(deepest), std::string::npos);
    EXPECT_EQ(stream.text.substr(stream.text.size() - 6), "\r\n</n>");
}
