// The JSON writer: a small generator of our own with the compact, table and pretty forms.
//
// The generator keeps one state per open container (just opened, expecting a key, expecting a
// value, inside an array) and writes separators and indentation from it, so every form comes
// out of one walk. The walk uses an explicit stack of member ranges: nesting depth costs heap,
// not thread stack.
#include "Engine/Core/Serialization/Json.h"

#include "Engine/Core/Reflection/ValueText.h"
#include "Engine/Core/Serialization/Base64.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Text/Guid.h"
#include "Engine/Core/Text/TextBuffer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace km
{

namespace
{

enum class GenState : uint8_t
{
    Start,      // nothing written at this level yet (top level)
    MapStart,   // map opened, no member yet
    MapKey,     // a key is due
    MapValue,   // a value is due (after a key)
    ArrayStart, // array opened, no item yet
    InArray,    // an item is due after others
    Complete,   // the top-level value is written
};

class JsonGenerator
{
public:
    JsonGenerator(const JsonStyle& style, JsonSink sink, void* user)
        : m_style(style), m_sink(sink), m_user(user),
          m_indent(style.indentString ? style.indentString : "  ")
    {
        m_states.push_back(GenState::Start);
    }

    void key(const char* text, size_t length)
    {
        beforeValue();
        if (m_style.unquotedKeys)
            put(text, length);
        else
            putQuoted(text, length);
        m_states.back() = GenState::MapValue;
    }
    void key(const char* text) { key(text, std::strlen(text)); }

    void openMap() { open(GenState::MapStart, "{"); }
    void openArray() { open(GenState::ArrayStart, m_style.tableStyle ? "{" : "["); }
    void closeMap() { close("}"); }
    void closeArray() { close(m_style.tableStyle ? "}" : "]"); }

    void null() { atom("null", 4); }
    void boolean(bool value) { value ? atom("true", 4) : atom("false", 5); }
    void integer(int64_t value)
    {
        char buffer[24];
        const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), value);
        atom(buffer, size_t(r.ptr - buffer));
    }
    // The shortest text that reads back to the same value; null for infinities and NaN.
    void number(double value)
    {
        if (!std::isfinite(value))
            return null();
        char buffer[32];
        const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), value);
        atom(buffer, size_t(r.ptr - buffer));
    }
    void number(float value)
    {
        if (!std::isfinite(value))
            return null();
        char buffer[32];
        const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), value);
        atom(buffer, size_t(r.ptr - buffer));
    }
    void string(const char* text, size_t length)
    {
        beforeValue();
        putQuoted(text, length);
        afterValue();
    }

private:
    void put(const char* text, size_t length)
    {
        if (length)
            m_sink(m_user, text, length);
    }
    void put(const char* text) { put(text, std::strlen(text)); }

    void putIndent(size_t depth)
    {
        for (size_t i = 0; i < depth; ++i)
            put(m_indent);
    }

    // Separator before a key or value, then the indentation of a new line.
    void beforeValue()
    {
        GenState& state = m_states.back();
        if (state == GenState::MapKey || state == GenState::InArray)
        {
            put(",");
            if (m_style.beautify)
                put("\n");
        }
        else if (state == GenState::MapValue)
        {
            if (m_style.tableStyle)
                put(m_style.beautify ? " =" : "=");
            else
                put(":");
            if (m_style.beautify)
                put(" ");
            return;
        }
        if (m_style.beautify && state != GenState::Start)
        {
            if (state == GenState::MapStart || state == GenState::ArrayStart)
                put("\n");
            putIndent(m_states.size() - 1);
        }
    }

    void afterValue()
    {
        GenState& state = m_states.back();
        switch (state)
        {
        case GenState::MapValue:
            state = GenState::MapKey;
            break;
        case GenState::ArrayStart:
            state = GenState::InArray;
            break;
        case GenState::Start:
            state = GenState::Complete;
            if (m_style.beautify)
                put("\n");
            break;
        default:
            break;
        }
    }

    void atom(const char* text, size_t length)
    {
        beforeValue();
        put(text, length);
        afterValue();
    }

    void open(GenState state, const char* bracket)
    {
        beforeValue();
        put(bracket);
        m_states.push_back(state);
    }

    void close(const char* bracket)
    {
        const GenState inner = m_states.back();
        m_states.pop_back();
        const bool empty = inner == GenState::MapStart || inner == GenState::ArrayStart;
        if (m_style.beautify && !empty)
        {
            put("\n");
            putIndent(m_states.size() - 1);
        }
        put(bracket);
        afterValue();
    }

    // Escapes quotes, backslashes and control characters; other bytes pass as they are.
    void putQuoted(const char* text, size_t length)
    {
        static const char s_hex[] = "0123456789ABCDEF";
        put("\"");
        size_t start = 0;
        for (size_t i = 0; i < length; ++i)
        {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            const char* escape = nullptr;
            char unicode[7];
            switch (c)
            {
            case '"':
                escape = "\\\"";
                break;
            case '\\':
                escape = "\\\\";
                break;
            case '\n':
                escape = "\\n";
                break;
            case '\r':
                escape = "\\r";
                break;
            case '\t':
                escape = "\\t";
                break;
            case '\b':
                escape = "\\b";
                break;
            case '\f':
                escape = "\\f";
                break;
            default:
                if (c < 0x20)
                {
                    std::memcpy(unicode, "\\u00", 4);
                    unicode[4] = s_hex[c >> 4];
                    unicode[5] = s_hex[c & 15];
                    unicode[6] = 0;
                    escape = unicode;
                }
                break;
            }
            if (escape)
            {
                put(text + start, i - start);
                put(escape);
                start = i + 1;
            }
        }
        put(text + start, length - start);
        put("\"");
    }

    JsonStyle m_style;
    JsonSink m_sink;
    void* m_user;
    const char* m_indent;
    std::vector<GenState> m_states;
};

void putHex(JsonGenerator& gen, const uint8_t* bytes, size_t count)
{
    static const char s_digits[] = "0123456789abcdef";
    char text[64];
    for (size_t i = 0; i < count; ++i)
    {
        text[2 * i] = s_digits[bytes[i] >> 4];
        text[2 * i + 1] = s_digits[bytes[i] & 15];
    }
    gen.string(text, 2 * count);
}

template <class T> T load(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// The members of a container element, homogeneous arrays included.
DbMemberRange containerMembers(const DbElement& element)
{
    const uint8_t* cursor = element.payload();
    if (!cursor)
        return DbMemberRange();
    const uint32_t n = readVarint32(cursor);
    return DbMemberRange(cursor, cursor + n);
}

struct Level
{
    DbMemberRange range;
    bool inArray;
};

} // namespace

void writeJsonTo(const DbObjectRef& ref, const JsonStyle& style, JsonSink sink, void* user)
{
    JsonGenerator gen(style, sink, user);
    const DbElement root = ref.element();
    const bool rootIsArray =
        root.typeCode() == DbObjectType_Array || root.typeCode() == DbObjectType_HomoArray;
    rootIsArray ? gen.openArray() : gen.openMap();
    std::vector<Level> stack;
    stack.push_back(
        {(rootIsArray || root.isObject()) ? containerMembers(root) : DbMemberRange(), rootIsArray});

    while (!stack.empty())
    {
        Level& level = stack.back();
        DbElement e;
        if (!level.range.next(e))
        {
            level.inArray ? gen.closeArray() : gen.closeMap();
            stack.pop_back();
            continue;
        }
        if (!level.inArray)
            gen.key(e.name());
        switch (e.typeCode())
        {
        case DbObjectType_Array:
        case DbObjectType_HomoArray:
            gen.openArray();
            stack.push_back({containerMembers(e), true});
            break;
        case DbObjectType_DbObject:
            gen.openMap();
            stack.push_back({containerMembers(e), false});
            break;
        case DbObjectType_Null:
            gen.null();
            break;
        case DbObjectType_Bool:
            gen.boolean(e.payload()[0] != 0);
            break;
        case DbObjectType_String:
            gen.string(reinterpret_cast<const char*>(e.stringAfterLength()), e.stringLength());
            break;
        case DbObjectType_Int:
            gen.integer(load<int32_t>(e.payload()));
            break;
        case DbObjectType_Long:
            gen.integer(load<int64_t>(e.payload()));
            break;
        case DbObjectType_Varint:
        case DbObjectType_Timespan:
        {
            int64_t value = 0;
            e.asTimespan(value);
            gen.integer(value);
            break;
        }
        case DbObjectType_Float:
            gen.number(load<float>(e.payload()));
            break;
        case DbObjectType_Double:
            gen.number(load<double>(e.payload()));
            break;
        case DbObjectType_ObjectId:
            putHex(gen, e.payload(), 12);
            break;
        case DbObjectType_Timestamp:
            putHex(gen, e.payload(), 8);
            break;
        case DbObjectType_RecordId:
            gen.openMap();
            gen.key("$rid");
            gen.openMap();
            gen.key("extent");
            gen.integer(load<uint16_t>(e.payload()));
            gen.key("page");
            gen.integer(load<uint16_t>(e.payload() + 2));
            gen.key("slot");
            gen.integer(load<uint16_t>(e.payload() + 4));
            gen.closeMap();
            gen.closeMap();
            break;
        case DbObjectType_Guid:
        {
            char text[37];
            Guid::toString(load<Guid>(e.payload()), text);
            gen.string(text, 36);
            break;
        }
        case DbObjectType_Sha1:
        case DbObjectType_Attachment:
            putHex(gen, e.payload(), kDbSha1Size);
            break;
        case DbObjectType_Blob:
        {
            const uint8_t* data = nullptr;
            uint32_t size = 0;
            e.blob(data, size);
            std::vector<char> text(base64EncodedSize(size), 0);
            const size_t written = base64Encode(data, size, text.data());
            gen.string(text.data(), written - 1);
            break;
        }
        default:
            // Types without a JSON form (and without a size: the walk of this level ends).
            gen.null();
            break;
        }
    }
}

namespace
{

void appendToString(void* user, const char* text, size_t length)
{
    static_cast<std::string*>(user)->append(text, length);
}

std::string toText(const DbObjectRef& ref, const JsonStyle& style)
{
    std::string out;
    writeJsonTo(ref, style, appendToString, &out);
    return out;
}

struct StreamSink
{
    Stream* stream;
    char buffer[4096];
    size_t used = 0;
    bool ok = true;

    void flush()
    {
        if (used && ok)
            ok = stream->write(buffer, used) == 0;
        used = 0;
    }
    static void put(void* user, const char* text, size_t length)
    {
        StreamSink& sink = *static_cast<StreamSink*>(user);
        while (length)
        {
            if (sink.used == sizeof(sink.buffer))
                sink.flush();
            const size_t piece = std::min(length, sizeof(sink.buffer) - sink.used);
            std::memcpy(sink.buffer + sink.used, text, piece);
            sink.used += piece;
            text += piece;
            length -= piece;
        }
    }
};

void appendToTextBuffer(void* user, const char* text, size_t length)
{
    static_cast<TextBuffer*>(user)->appendN(text, length);
}

} // namespace

std::string toJsonPretty(const DbObjectRef& ref)
{
    JsonStyle style;
    style.beautify = true;
    style.unquotedKeys = true;
    style.tableStyle = true;
    return toText(ref, style);
}

std::string toJsonTable(const DbObjectRef& ref)
{
    JsonStyle style;
    style.unquotedKeys = true;
    style.tableStyle = true;
    return toText(ref, style);
}

std::string toJson(const DbObjectRef& ref)
{
    return toText(ref, JsonStyle());
}

bool writeJson(const DbObjectRef& ref, Stream& stream)
{
    StreamSink sink;
    sink.stream = &stream;
    writeJsonTo(ref, JsonStyle(), StreamSink::put, &sink);
    sink.flush();
    return sink.ok;
}

void writeJsonText(const DbObjectRef& ref, TextBuffer& output)
{
    writeJsonTo(ref, JsonStyle(), appendToTextBuffer, &output);
}

void appendDbObjectText(TextBuffer& buffer, const DbObjectRef& ref, uint32_t textFlags)
{
    if (textFlags & TextFlag_Json)
        return writeJsonText(ref, buffer);
    if (textFlags & TextFlag_LuaTable)
        return;
    buffer.appendChar('"');
    writeJsonText(ref, buffer);
    buffer.appendChar('"');
}

} // namespace km
