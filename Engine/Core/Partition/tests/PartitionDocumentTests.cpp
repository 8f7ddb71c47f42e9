// Partition documents: encoding recognition, the binary encodings byte for byte and in round
// trips, the XML whitespace rule and writer, and refusal of malformed or inexpressible input.
#include "Engine/Core/Partition/PartitionDocument.h"

#include "Engine/Core/Stream/MemoryStreams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace km
{
namespace
{

std::string writeToString(const PartitionDocument& document, bool* ok = nullptr)
{
    GrowingMemoryOutBuffer out(256, 256);
    const bool written = document.write(out);
    if (ok)
        *ok = written;
    return std::string(reinterpret_cast<const char*>(out.data()), out.memoryBufferSize());
}

std::unique_ptr<PartitionDocument> parseString(const std::string& bytes)
{
    MemoryInBuffer in(bytes.data(), bytes.size(), "test");
    return std::unique_ptr<PartitionDocument>(PartitionDocument::parse(in));
}

// A readable description of a tree: names, attributes, texts (or data bytes), children.
std::string describe(const XmlNode* node)
{
    std::string s;
    for (; node; node = node->nextSibling)
    {
        s += "<";
        s += node->name ? node->name : "(null)";
        if (node->attributes)
            for (const char* const* a = node->attributes; *a; a += 2)
                s += std::string(" ") + a[0] + "=" + (a[1] ? a[1] : "(null)");
        if (node->binaryElementSize)
        {
            s += " data" + std::to_string(node->binaryElementSize) + ":";
            const auto* p = reinterpret_cast<const uint8_t*>(node->text);
            for (uint32_t i = 0; i < node->binaryCount * node->binaryElementSize; ++i)
                s += std::to_string(p[i]) + ",";
        }
        else
            s += std::string(" text=") + (node->text ? node->text : "(null)");
        s += ">" + describe(node->firstChild) + "</>";
    }
    return s;
}

std::string describe(const PartitionDocument& document)
{
    return describe(document.root()->firstChild);
}

// Elements without text come back from a binary encoding with an empty text, null attribute
// values come back empty.
std::string withBinaryLosses(std::string description)
{
    for (auto [from, to] :
         {std::pair<std::string, std::string>{"text=(null)", "text="}, {"=(null)", "="}})
        for (size_t at; (at = description.find(from)) != std::string::npos;)
            description.replace(at, from.size(), to);
    return description;
}

XmlElement* add(PartitionDocument& document, XmlElement* parent, const char* name,
                const char* text = nullptr)
{
    XmlElement* element = document.createElement(name);
    element->text = text;
    parent->appendChild(element);
    return element;
}

const uint32_t s_words[3] = {0x01020304u, 0xA0B0C0D0u, 7u};

// A tree with attributes, a null attribute value, texts, an element without text, binary data
// of 4-byte and 1-byte elements and nesting.
void buildSample(PartitionDocument& document)
{
    XmlElement* top = add(document, document.root(), "partition");
    const char* attributes[] = {"name", "Cars/Sedan", "partitionGuid", "1234",
                                "null", nullptr,      nullptr};
    top->setAttributes(attributes, false);
    XmlElement* instance = add(document, top, "instance", "hello & <world>");
    instance->setAttribute("name", "first");
    add(document, instance, "empty");
    XmlElement* words = add(document, instance, "words");
    words->setBinaryData(s_words, 4, 3);
    static const uint8_t bytes[2] = {9, 250};
    add(document, top, "bytes")->setBinaryData(bytes, 1, 2);
    add(document, top, "name", "name");
}

TEST(PartitionDocument, RecognisesTheEncodingByItsLeadingText)
{
    PartitionDocument document;
    buildSample(document);
    document.setMode(PartitionDocument::Mode_Dbxng1);
    const std::string dbxng1 = writeToString(document);
    ASSERT_EQ(dbxng1.substr(0, 8), "{dbxng1}");
    std::string binary = dbxng1;
    binary.replace(0, 8, "{binary}");

    struct Case
    {
        std::string bytes;
        uint32_t mode;
    } cases[] = {{dbxng1, PartitionDocument::Mode_Dbxng1},
                 {binary, PartitionDocument::Mode_Dbxng1},
                 {"<a>x</a>", PartitionDocument::Mode_Xml},
                 {"<?xml version=\"1.0\"?><partition/>", PartitionDocument::Mode_Xml}};
    for (const Case& c : cases)
    {
        auto parsed = parseString(c.bytes);
        ASSERT_NE(parsed, nullptr) << c.bytes;
        EXPECT_EQ(parsed->mode(), c.mode);
    }
    EXPECT_EQ(describe(*parseString(binary)), describe(*parseString(dbxng1)));
}

TEST(PartitionDocument, BinXmlWritesTheWorkedExampleByteForByte)
{
    PartitionDocument document;
    document.setMode(PartitionDocument::Mode_BinXml);
    XmlElement* a = add(document, document.root(), "a", "t");
    a->setAttribute("x", "y");
    // Every string is used once: ties are numbered in text order here.
    const uint8_t expected[] = {'{', 'b', 'i', 'n', 'x', 'm', 'l', '}', 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, 29, 0, 0, 0, 5,
                                // offsets
                                0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 7,
                                // characters
                                0, 'a', 0, 't', 0, 'x', 0, 'y', 0,
                                // node: name 1, flags text + one attribute, x=y, text 2
                                1, 0x21, 3, 4, 2};
    EXPECT_EQ(writeToString(document),
              std::string(reinterpret_cast<const char*>(expected), sizeof(expected)));
}

TEST(PartitionDocument, BinaryRoundTripKeepsTheTreeUpToTheStatedLosses)
{
    for (uint32_t mode : {PartitionDocument::Mode_BinXml, PartitionDocument::Mode_Dbxng1})
    {
        PartitionDocument document;
        buildSample(document);
        document.setMode(mode);
        auto parsed = parseString(writeToString(document));
        ASSERT_NE(parsed, nullptr);
        EXPECT_EQ(parsed->mode(), mode);
        EXPECT_EQ(describe(*parsed), withBinaryLosses(describe(document)));
        // Data comes back in the machine's order.
        const XmlNode* words = parsed->root()->firstChild->firstChild->firstChild->nextSibling;
        ASSERT_EQ(words->binaryCount, 3u);
        EXPECT_EQ(std::memcmp(words->text, s_words, sizeof(s_words)), 0);
        // The writer left the source tree as it was.
        EXPECT_EQ(s_words[0], 0x01020304u);
        // Well-known names are the pooled texts.
        EXPECT_STREQ(parsed->nameName(), "name");
        EXPECT_STREQ(parsed->partitionGuidName(), "partitionGuid");
        EXPECT_STREQ(parsed->nullName(), "null");
        EXPECT_EQ(parsed->refName(), nullptr);
        EXPECT_EQ(parsed->arrayName(), nullptr);
        EXPECT_EQ(parsed->root()->firstChild->attributes[0], parsed->nameName());
    }
}

TEST(PartitionDocument, BinaryDataIsStoredBigEndian)
{
    PartitionDocument document;
    document.setMode(PartitionDocument::Mode_BinXml);
    const uint32_t word = 0x11223344u;
    add(document, document.root(), "w")->setBinaryData(&word, 4, 1);
    const std::string bytes = writeToString(document);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x11\x22\x33\x44"));
}

uint32_t bigEndianAt(const std::string& s, size_t at)
{
    const auto* p = reinterpret_cast<const uint8_t*>(s.data() + at);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

TEST(PartitionDocument, StringsAreNumberedByFallingUseAndVarintsGrow)
{
    PartitionDocument document;
    document.setMode(PartitionDocument::Mode_Dbxng1);
    // 300 distinct names (numbers above 127 take two varint bytes); "x" is used by all of them.
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
        names.push_back("n" + std::to_string(i));
    for (int i = 0; i < 300; ++i)
    {
        XmlElement* e = add(document, document.root(), names[i].c_str(), "x");
        if (i % 2 == 0)
            e->setAttribute("half", "x");
    }
    const std::string bytes = writeToString(document);
    EXPECT_EQ(bigEndianAt(bytes, 8), 300u);
    EXPECT_EQ(bigEndianAt(bytes, 12), 0u);
    const uint32_t count = bigEndianAt(bytes, 20);
    ASSERT_EQ(count, 303u);
    const size_t characters = 24 + 4 * size_t(count);
    auto stringAt = [&](uint32_t n)
    { return std::string(bytes.c_str() + characters + bigEndianAt(bytes, 24 + 4 * n)); };
    EXPECT_EQ(bigEndianAt(bytes, 24), 0u);
    EXPECT_EQ(stringAt(0), "");
    EXPECT_EQ(stringAt(1), "x");    // 450 uses
    EXPECT_EQ(stringAt(2), "half"); // 150 uses
    auto parsed = parseString(bytes);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(describe(*parsed), describe(document));
    ASSERT_EQ(parsed->topLevelCount(), 300u);
    // One top-level element: name (2 bytes past 127), flags, [attribute pair], text.
    uint32_t total = 0;
    for (uint32_t i = 0; i < 300; ++i)
        total += parsed->topLevelSizes()[i];
    EXPECT_EQ(size_t(total),
              bytes.size() - characters - (bigEndianAt(bytes, 16) - 4 * count) - 4 * 300);
}

TEST(PartitionDocument, MalformedXmlGivesNoDocument)
{
    for (const char* text : {"<a>", "<a></b>", "<a x='1' x='2'/>", "", "<a/><b/>", "plain"})
        EXPECT_EQ(parseString(text), nullptr) << text;
}

TEST(PartitionDocument, XmlDropsLayoutOnlyBeforeRealText)
{
    auto parsed = parseString("<a>\r\n\t <b>  </b>  x  \n<c/>\t</a>");
    ASSERT_NE(parsed, nullptr);
    const XmlNode* a = parsed->root()->firstChild;
    EXPECT_STREQ(a->text, "  x  \n\t");
    EXPECT_EQ(a->firstChild->text, nullptr); // only layout: no text at all
    EXPECT_STREQ(parseString("<a>&lt;&amp;&#65;</a>")->root()->firstChild->text, "<&A");
}

TEST(PartitionDocument, XmlWriterOutputReadsBackToTheSameTree)
{
    PartitionDocument document;
    document.setByteOrderMark(true);
    XmlElement* top = add(document, document.root(), "a");
    top->setAttribute("q", "\"'<&>");
    add(document, top, "b");
    add(document, top, "c", "t>");
    XmlElement* raw = add(document, top, "r", "<i/>");
    raw->raw = 1;
    const std::string text = writeToString(document);
    EXPECT_EQ(text, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                    "\r\n<a q=\"&quot;&apos;&lt;&amp;&gt;\">\r\n\t<b />\r\n\t<c>t&gt;</c>"
                    "\r\n\t<r><i/></r>\r\n</a>");
    auto parsed = parseString(text);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(describe(*parsed), "<a q=\"'<&> text=(null)><b text=(null)></><c text=t>></>"
                                 "<r text=(null)><i text=(null)></></></>");
}

// A chain of elements: levels counts the elements below the top-level one.
void buildChain(PartitionDocument& document, uint32_t levels)
{
    XmlElement* parent = add(document, document.root(), "top");
    for (uint32_t i = 0; i < levels; ++i)
        parent = add(document, parent, "e");
}

TEST(PartitionDocument, BinaryWriteRefusesWhatItCannotExpress)
{
    {
        PartitionDocument document;
        document.setMode(PartitionDocument::Mode_BinXml);
        buildChain(document, PartitionDocument::kBinaryDepthBudget);
        bool ok = false;
        const std::string bytes = writeToString(document, &ok);
        EXPECT_TRUE(ok);
        auto parsed = parseString(bytes);
        ASSERT_NE(parsed, nullptr);
        EXPECT_EQ(describe(*parsed), withBinaryLosses(describe(document)));
    }
    {
        PartitionDocument document;
        document.setMode(PartitionDocument::Mode_BinXml);
        buildChain(document, PartitionDocument::kBinaryDepthBudget + 1);
        bool ok = true;
        EXPECT_TRUE(writeToString(document, &ok).empty());
        EXPECT_FALSE(ok);
    }
    {
        PartitionDocument document;
        document.setMode(PartitionDocument::Mode_Dbxng1);
        XmlElement* e = add(document, document.root(), "e");
        const char* eight[] = {"a", "1", "b", "2", "c", "3", "d", "4",     "e",
                               "5", "f", "6", "g", "7", "h", "8", nullptr, nullptr};
        e->setAttributes(eight, false);
        bool ok = true;
        writeToString(document, &ok);
        EXPECT_FALSE(ok);
        eight[14] = nullptr; // seven fit
        e->setAttributes(eight, false);
        writeToString(document, &ok);
        EXPECT_TRUE(ok);
    }
    {
        // "{binxml}" holds exactly one top-level element.
        PartitionDocument document;
        document.setMode(PartitionDocument::Mode_BinXml);
        add(document, document.root(), "a");
        add(document, document.root(), "b");
        bool ok = true;
        writeToString(document, &ok);
        EXPECT_FALSE(ok);
    }
}

TEST(PartitionDocument, EveryCutOfABinaryFileIsRefused)
{
    for (uint32_t mode : {PartitionDocument::Mode_BinXml, PartitionDocument::Mode_Dbxng1})
    {
        PartitionDocument document;
        buildSample(document);
        document.setMode(mode);
        const std::string bytes = writeToString(document);
        for (size_t cut = 8; cut < bytes.size(); ++cut)
            EXPECT_EQ(parseString(bytes.substr(0, cut)), nullptr) << cut;
        EXPECT_NE(parseString(bytes), nullptr);
    }
}

TEST(PartitionDocument, OutOfRangeCountsAndOffsetsAreRefused)
{
    PartitionDocument document;
    buildSample(document);
    document.setMode(PartitionDocument::Mode_Dbxng1);
    const std::string bytes = writeToString(document);
    auto patched = [&](size_t at, uint32_t value)
    {
        std::string s = bytes;
        for (int i = 0; i < 4; ++i)
            s[at + i] = char(value >> (24 - 8 * i));
        return s;
    };
    const uint32_t count = bigEndianAt(bytes, 20);
    const uint32_t section = bigEndianAt(bytes, 16);
    struct Case
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"top-level count", patched(8, 0x40000000u)},
        {"section size", patched(16, 0xFFFFFFF0u)},
        {"section below table", patched(16, 4 * count)},
        {"string count", patched(20, 0)},
        {"string count beyond section", patched(20, section)},
        {"offset", patched(24 + 4, section)},
        {"unterminated area", patched(24 + 4 * count + section - 4 * count - 4, 0x41414141u)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseString(c.bytes), nullptr) << c.what;
    // A string number beyond the table.
    std::string badNumber = bytes;
    badNumber[24 + 4 * count + (section - 4 * count) + 4 * 1] = char(0x7F);
    EXPECT_EQ(parseString(badNumber), nullptr);
}

TEST(PartitionDocument, CopyReversedSwapsEachElement)
{
    struct Case
    {
        std::vector<uint8_t> in;
        uint32_t size;
        std::vector<uint8_t> out;
    } cases[] = {{{1, 2, 3, 4, 5, 6, 7, 8}, 4, {4, 3, 2, 1, 8, 7, 6, 5}},
                 {{1, 2, 3, 4, 5, 6}, 2, {2, 1, 4, 3, 6, 5}},
                 {{1, 2, 3}, 3, {3, 2, 1}},
                 {{1, 2, 3}, 1, {1, 2, 3}},
                 {{}, 8, {}}};
    for (const Case& c : cases)
    {
        const uint32_t count = uint32_t(c.in.size() / c.size);
        std::vector<uint8_t> out(c.in.size());
        copyReversed(out.data(), c.in.data(), count, c.size);
        EXPECT_EQ(out, c.out);
        std::vector<uint8_t> inPlace = c.in;
        copyReversed(inPlace.data(), inPlace.data(), count, c.size);
        EXPECT_EQ(inPlace, c.out);
    }
}

} // namespace
} // namespace km

#ifdef KM_FUZZ_CORPUS_DIR
namespace km
{
namespace
{

// The document fuzz target's seeds are what the writer gives for the sample tree in each
// encoding. KM_WRITE_FUZZ_SEEDS=1 rewrites them.
TEST(PartitionDocumentFuzzSeeds, SeedsAreTheWrittenSample)
{
    struct Seed
    {
        const char* name;
        uint32_t mode;
    } seeds[] = {{"sample-binxml", PartitionDocument::Mode_BinXml},
                 {"sample-dbxng1", PartitionDocument::Mode_Dbxng1},
                 {"sample-xml", PartitionDocument::Mode_Xml}};
    for (const Seed& seed : seeds)
    {
        PartitionDocument document;
        buildSample(document);
        // Binary data is not part of the XML text form.
        if (seed.mode == PartitionDocument::Mode_Xml)
        {
            XmlNode* top = document.root()->firstChild;
            top->firstChild->firstChild->nextSibling = nullptr;
            top->firstChild->nextSibling = top->firstChild->nextSibling->nextSibling;
        }
        document.setMode(seed.mode);
        const std::string bytes = writeToString(document);
        const std::string path =
            std::string(KM_FUZZ_CORPUS_DIR) + "/PartitionDocumentFuzz/" + seed.name;
        if (std::getenv("KM_WRITE_FUZZ_SEEDS"))
            std::ofstream(path, std::ios::binary) << bytes;
        std::ifstream file(path, std::ios::binary);
        const std::string stored((std::istreambuf_iterator<char>(file)),
                                 std::istreambuf_iterator<char>());
        EXPECT_EQ(stored, bytes) << seed.name;
        EXPECT_NE(parseString(stored), nullptr) << seed.name;
    }
}

} // namespace
} // namespace km
#endif
