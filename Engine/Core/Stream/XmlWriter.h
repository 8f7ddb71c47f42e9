// Writes the engine's XML documents as text: a declaration, then each element on its own line,
// indented by one tab per level, with the five XML entities escaped unless the node is raw.
#pragma once

#include <cstdint>

namespace km
{

class Stream;
struct XmlNode;
struct BufferedStreamWriter;

namespace XmlWriter
{

constexpr uint32_t kBlockSize = 32768;

void writeText(Stream& stream, const XmlNode& document, bool byteOrderMark);
void writeElement(const XmlNode& node, BufferedStreamWriter& writer);
bool writeEscaped(BufferedStreamWriter& writer, const char* text, bool raw);

} // namespace XmlWriter
} // namespace km
