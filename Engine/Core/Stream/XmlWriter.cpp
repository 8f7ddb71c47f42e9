// The XML text writer of the engine's documents.
#include "Engine/Core/Stream/XmlWriter.h"

#include "Engine/Core/Stream/BufferedStream.h"
#include "Engine/Core/Stream/XmlNode.h"

#include <cstring>

namespace km
{
namespace XmlWriter
{

namespace
{

void writeText(BufferedStreamWriter& writer, const char* text)
{
    writer.write(text, static_cast<uint32_t>(strlen(text)));
}

} // namespace

void writeText(Stream& stream, const XmlNode& document, bool byteOrderMark)
{
    uint8_t* block = new uint8_t[kBlockSize];
    BufferedStreamWriter writer{&stream, block, 0, kBlockSize, 0, 0};
    if (byteOrderMark)
        writer.write("\xEF\xBB\xBF", 3);
    writeText(writer, "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    for (const XmlNode* child = document.firstChild; child; child = child->nextSibling)
        writeElement(*child, writer);
    writer.finish();
    delete[] block;
}

void writeElement(const XmlNode& node, BufferedStreamWriter& writer)
{
    writer.depth += 1;
    writer.writeNewline();
    writer.write("<", 1);
    writeText(writer, node.name ? node.name : "");
    if (node.attributes)
        for (const char** pair = node.attributes; pair[0]; pair += 2)
        {
            writer.write(" ", 1);
            writeText(writer, pair[0]);
            writer.write("=\"", 2);
            writeEscaped(writer, pair[1] ? pair[1] : "", node.raw != 0);
            writer.write("\"", 1);
        }
    if (!node.text && !node.firstChild)
        writer.write(" />", 3);
    else
    {
        writer.write(">", 1);
        if (node.text)
            writeEscaped(writer, node.text, node.raw != 0);
        for (const XmlNode* child = node.firstChild; child; child = child->nextSibling)
            writeElement(*child, writer);
        if (node.firstChild)
            writer.writeNewline();
        writer.write("</", 2);
        writeText(writer, node.name ? node.name : "");
        writer.write(">", 1);
    }
    writer.depth -= 1;
}

bool writeEscaped(BufferedStreamWriter& writer, const char* text, bool raw)
{
    if (raw)
    {
        writeText(writer, text);
        return true;
    }
    for (const char* p = text; *p; ++p)
    {
        switch (*p)
        {
        case '&':
            writer.write("&amp;", 5);
            break;
        case '<':
            writer.write("&lt;", 4);
            break;
        case '>':
            writer.write("&gt;", 4);
            break;
        case '"':
            writer.write("&quot;", 6);
            break;
        case '\'':
            writer.write("&apos;", 6);
            break;
        default:
            writer.write(p, 1);
            break;
        }
    }
    return true;
}

} // namespace XmlWriter
} // namespace km
