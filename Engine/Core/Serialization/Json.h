// JSON text of binary object documents: the reader (yajl's event parser) and the writer with
// its three forms - compact JSON, and the table form (keys without quotes, "=" between key and
// value, arrays in braces) compact or pretty (line breaks, two-space indent by default).
//
// Reading: JSON integers become "long" members (integers beyond 64 bits become "double"),
// other numbers "double"; comments are allowed and UTF-8 is checked. A text that is not well
// formed yields the empty object and a failure indication, and the error ("JSON parse error"
// with the parser's text) goes to the reporter. An empty text, or one whose value is not an
// object or an array, yields the empty object (success). A top-level array yields an object of
// unnamed members.
//
// Writing: "int", "long", "varint" and "Timespan" as integers; "float" and "double" in the
// shortest form that reads back to the same value (a non-finite number as null); binary
// values as texts (hexadecimal, GUID text, base64). The writer walks with an explicit stack.
//
// Entry points: JsonReader (feed, finish), parseJson (text or stream, 4096-byte pieces), toJson,
// toJsonTable, toJsonPretty, writeJson (stream), writeJsonText, writeJsonTo (any JsonStyle); the
// reflected-field text hooks appendDbObjectText and parseDbObjectText for the DbObject primitive
// kind.
//
// JSON: parsing uses yajl 2.1 (libyajl-dev, linked through pkg-config) with comments allowed and
// UTF-8 checked. Integers become "long" (beyond 64 bits: "double"), other numbers "double". An
// escaped NUL ends a string (document strings cannot hold one). A malformed text yields the empty
// object, ok = false and one "JSON parse error: <yajl text>" report to the reporter (debug output
// by default). Empty texts and top-level scalars yield the empty object; a top-level array becomes
// an object of unnamed members. The writer is our own small generator (one walk for the compact,
// table and pretty forms, explicit stack): int/long/varint/Timespan as integers, float/double in
// the shortest round-trip form, non-finite numbers as null, ObjectId and Timestamp as lower-case
// hexadecimal, RecordId as {"$rid":{...}}, GUID as its text, SHA1 and Attachment as 40 hexadecimal
// digits, Blob as padded base64. Other bytes of strings are written as they are (a string that is
// not UTF-8 is written unchanged and will not read back).
//
// The reader builds in one builder, in place: a key writes the member name at once behind a
// type-byte placeholder, and a container opens with a 5-byte size slot
// (DbObjectBuilder::openContainerPayload, closeContainer) that closing the document shrinks to the
// minimal varint in one front-to-back pass, so no level is copied into its parent and the bytes
// equal those of child builders. Containers nested deeper than kJsonMaxDepth fail with "JSON parse
// error: containers nested deeper than 32768 levels". Numbers are read from yajl's span: integers
// of up to 18 digits and short decimals (mantissa up to 2^53, exponent within 22) exactly by hand,
// the rest with std::from_chars (and strtod for what that refuses: overflow and underflow). The
// writer fills a reserved buffer - the result string itself for toJson (reserved at the
// document's size, doubled when full), or an 8 KB buffer handed to the sink in pieces - writes
// numbers with std::to_chars at its cursor and escapes strings eight bytes at a time.
#pragma once

#include "Engine/Core/Serialization/DbObject.h"
#include "Engine/Core/Serialization/DbObjectBuilder.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace km
{

// Receives the reader's error messages (the engine's error output by default).
using JsonErrorReporter = DbValidationReporter;
const JsonErrorReporter& defaultJsonErrorReporter();

// Containers nested deeper than this are refused by the reader: a "JSON parse error" report and
// the empty object. Reading costs the same per level at any depth; the bound limits the memory
// outside text can spend on nesting.
constexpr uint32_t kJsonMaxDepth = 32768;

class JsonReader
{
public:
    explicit JsonReader(const JsonErrorReporter& reporter = defaultJsonErrorReporter());
    ~JsonReader();
    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    // Hands one piece of text to the parser; false once the text is known to be malformed.
    bool feed(const char* text, size_t length);
    // Sizes the document's buffer for a text of the given length (a hint; the buffer still
    // grows as needed).
    void reserveFor(uint64_t textLength);
    // Completes the parse: the document, or the empty object with ok false after an error.
    DbObjectRef finish(bool* ok = nullptr);
    bool failed() const { return m_failed; }

    // Nesting of containers open at the moment (for the parser's callbacks).
    uint32_t depth() const { return m_depth; }

private:
    struct Callbacks;
    friend struct Callbacks;

    // An open container: the mark of its size placeholder (none for the outermost, which is
    // the document itself) and whether its members are unnamed.
    struct Frame
    {
        uint32_t mark;
        bool isArray;
    };

    void fail();
    bool beginValue(uint8_t type);
    int openContainer(bool isArray);
    void closeContainer();
    void setPendingName(const char* text, size_t length);

    void* m_parser = nullptr; // yajl_handle
    JsonErrorReporter m_reporter;
    DbObjectBuilder m_builder;
    // Where the type byte of the member named by the last key goes, and whether it has a name.
    uint32_t m_typeAt = 0;
    bool m_named = false;
    uint32_t m_depth = 0;
    bool m_failed = false;
    bool m_tooDeep = false;
    bool m_sawText = false;
    qvstl::vector<Frame, ContainerAllocator> m_frames; // open containers, outermost first
};

// The whole text (length -1: up to its zero byte).
DbObjectRef parseJson(const char* text, int64_t length = -1, bool* ok = nullptr,
                      const JsonErrorReporter& reporter = defaultJsonErrorReporter());
// The stream's remaining bytes, pulled in pieces of 4096 bytes.
DbObjectRef parseJson(Stream& stream, bool* ok = nullptr,
                      const JsonErrorReporter& reporter = defaultJsonErrorReporter());

struct JsonStyle
{
    bool beautify = false;              // line breaks and indentation
    bool unquotedKeys = false;          // map keys without quotes
    bool tableStyle = false;            // "=" between key and value; arrays in braces
    const char* indentString = nullptr; // used when beautifying; null: two spaces
};

// Receives the writer's text piece by piece.
using JsonSink = void (*)(void* user, const char* text, size_t length);

// Writes the document (an object or an array) in the style.
void writeJsonTo(const DbObjectRef& ref, const JsonStyle& style, JsonSink sink, void* user);

// Table form with line breaks and a two-space indent.
std::string toJsonPretty(const DbObjectRef& ref);
// Compact table form.
std::string toJsonTable(const DbObjectRef& ref);
// Compact JSON.
std::string toJson(const DbObjectRef& ref);
// Compact JSON to a stream; false when the stream refuses a write.
bool writeJson(const DbObjectRef& ref, Stream& stream);
// Compact JSON appended to a text buffer.
void writeJsonText(const DbObjectRef& ref, TextBuffer& output);

// The value text of a DbObject-typed reflected field: compact JSON, bare with the JSON text flag
// (0x20), nothing with the Lua table flag (4), otherwise between two double quotes.
void appendDbObjectText(TextBuffer& buffer, const DbObjectRef& ref, uint32_t textFlags);
// Reads such a text back (one pair of surrounding double quotes accepted); out is unchanged
// when the text is not well formed.
bool parseDbObjectText(const char* text, DbObjectRef& out);

} // namespace km
