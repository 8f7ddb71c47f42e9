// The JSON writer: a small generator of our own with the compact, table and pretty forms.
//
// The generator keeps one state per open container (just opened, expecting a key, expecting a
// value, inside an array) and writes separators and indentation from it, so every form comes
// out of one walk. The walk uses an explicit stack of member ranges: nesting depth costs heap,
// not thread stack.
#include "Engine/Core/Serialization/Json.h"

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Core/Reflection/ValueText.h"
#include "Engine/Core/Serialization/Base64.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Text/Guid.h"
#include "Engine/Core/Text/TextBuffer.h"
#include "External/Qv/qvstl/Vector.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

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
    // Writes to the sink in pieces of the generator's own buffer.
    JsonGenerator(const JsonStyle& style, JsonSink sink, void* user)
        : m_style(style), m_indent(style.indentString ? style.indentString : "  "), m_sink(sink),
          m_user(user), m_cursor(m_buffer), m_limit(m_buffer + sizeof(m_buffer))
    {
        m_states.push_back(GenState::Start);
    }
    // Writes straight into the string's storage, grown by doubling from the reserved size and
    // cut to the text at the end.
    JsonGenerator(const JsonStyle& style, std::string& out, size_t reserved)
        : m_style(style), m_indent(style.indentString ? style.indentString : "  "), m_string(&out)
    {
        const size_t start = out.size();
        out.resize(start + (reserved > 64 ? reserved : 64));
        m_cursor = out.data() + start;
        m_limit = out.data() + out.size();
        m_states.push_back(GenState::Start);
    }
    ~JsonGenerator() { finish(); }

    // Hands what is written to the sink (or cuts the string to it).
    void finish()
    {
        if (m_string)
            m_string->resize(size_t(m_cursor - m_string->data()));
        else if (m_cursor != m_buffer)
            m_sink(m_user, m_buffer, size_t(m_cursor - m_buffer));
        m_cursor = m_string ? m_string->data() + m_string->size() : m_buffer;
        m_limit = m_string ? m_cursor : m_buffer + sizeof(m_buffer);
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
    void integer(int64_t value) { numeral(value); }
    // The shortest text that reads back to the same value; null for infinities and NaN.
    void number(double value)
    {
        if (!std::isfinite(value))
            return null();
        numeral(value);
    }
    void number(float value)
    {
        if (!std::isfinite(value))
            return null();
        numeral(value);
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
        if (size_t(m_limit - m_cursor) < length && !makeRoom(length))
            return m_sink(m_user, text, length);
        std::memcpy(m_cursor, text, length);
        m_cursor += length;
    }
    void put(char c)
    {
        if (m_cursor == m_limit)
            makeRoom(1);
        *m_cursor++ = c;
    }
    // Room for length more bytes at the cursor; false when the text should go to the sink
    // directly (it is larger than the buffer, which is now empty).
    bool makeRoom(size_t length)
    {
        if (m_string)
        {
            const size_t used = size_t(m_cursor - m_string->data());
            const size_t doubled = 2 * m_string->size();
            m_string->resize(doubled > used + length ? doubled : used + length);
            m_cursor = m_string->data() + used;
            m_limit = m_string->data() + m_string->size();
            return true;
        }
        if (m_cursor != m_buffer)
            m_sink(m_user, m_buffer, size_t(m_cursor - m_buffer));
        m_cursor = m_buffer;
        return length <= sizeof(m_buffer);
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
            put(',');
            if (m_style.beautify)
                put('\n');
        }
        else if (state == GenState::MapValue)
        {
            if (m_style.tableStyle)
                put(m_style.beautify ? " =" : "=");
            else
                put(':');
            if (m_style.beautify)
                put(' ');
            return;
        }
        if (m_style.beautify && state != GenState::Start)
        {
            if (state == GenState::MapStart || state == GenState::ArrayStart)
                put('\n');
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
                put('\n');
            break;
        default:
            break;
        }
    }

    // A number written by to_chars straight at the cursor (32 bytes hold any of them).
    template <class T> void numeral(T value)
    {
        beforeValue();
        constexpr size_t kRoom = 32;
        if (size_t(m_limit - m_cursor) >= kRoom || makeRoom(kRoom))
            m_cursor = std::to_chars(m_cursor, m_cursor + kRoom, value).ptr;
        else
        {
            char buffer[kRoom];
            put(buffer, size_t(std::to_chars(buffer, buffer + kRoom, value).ptr - buffer));
        }
        afterValue();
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
            put('\n');
            putIndent(m_states.size() - 1);
        }
        put(bracket);
        afterValue();
    }

    // Whether any of the 8 bytes at p is a control character, a quote or a backslash (a word
    // test: a byte below 0x20, or one equal to 0x22 or 0x5C, makes its high bit show).
    static bool needsEscape(const char* p)
    {
        constexpr uint64_t kOnes = 0x0101010101010101ull;
        constexpr uint64_t kHighs = 0x8080808080808080ull;
        uint64_t w;
        std::memcpy(&w, p, 8);
        const uint64_t quote = w ^ (kOnes * '"');
        const uint64_t backslash = w ^ (kOnes * '\\');
        const uint64_t found =
            ((w - kOnes * 0x20) | (quote - kOnes) | (backslash - kOnes)) & ~w & kHighs;
        return found != 0;
    }

    // Escapes quotes, backslashes and control characters; other bytes pass as they are.
    void putQuoted(const char* text, size_t length)
    {
        // With room for the worst case (every byte a six-character escape) the text is written
        // straight to the cursor; a text too long for the sink's buffer goes in runs.
        const size_t worst = 6 * length + 2;
        if (size_t(m_limit - m_cursor) < worst && !makeRoom(worst))
            return putQuotedInRuns(text, length);
        char* out = m_cursor;
        *out++ = '"';
        for (size_t i = 0; i < length;)
        {
            if (i + 8 <= length && !needsEscape(text + i))
            {
                std::memcpy(out, text + i, 8); // eight bytes without an escape
                out += 8;
                i += 8;
                continue;
            }
            const unsigned char c = static_cast<unsigned char>(text[i++]);
            if (c >= 0x20 && c != '"' && c != '\\')
                *out++ = char(c);
            else
                out = writeEscape(out, c);
        }
        *out++ = '"';
        m_cursor = out;
    }

    void putQuotedInRuns(const char* text, size_t length)
    {
        put('"');
        size_t start = 0;
        for (size_t i = 0; i < length; ++i)
        {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != '"' && c != '\\')
                continue;
            put(text + start, i - start);
            start = i + 1;
            char escape[6];
            put(escape, size_t(writeEscape(escape, c) - escape));
        }
        put(text + start, length - start);
        put('"');
    }

    // The escape of a quote, a backslash or a control character; answers the end.
    static char* writeEscape(char* out, unsigned char c)
    {
        static const char s_hex[] = "0123456789ABCDEF";
        char letter = 0;
        switch (c)
        {
        case '"':
        case '\\':
            letter = char(c);
            break;
        case '\n':
            letter = 'n';
            break;
        case '\r':
            letter = 'r';
            break;
        case '\t':
            letter = 't';
            break;
        case '\b':
            letter = 'b';
            break;
        case '\f':
            letter = 'f';
            break;
        default:
            break;
        }
        *out++ = '\\';
        if (letter)
        {
            *out++ = letter;
            return out;
        }
        *out++ = 'u';
        *out++ = '0';
        *out++ = '0';
        *out++ = s_hex[c >> 4];
        *out++ = s_hex[c & 15];
        return out;
    }

    JsonStyle m_style;
    const char* m_indent;
    qvstl::vector<GenState, ContainerAllocator> m_states;
    JsonSink m_sink = nullptr;
    void* m_user = nullptr;
    std::string* m_string = nullptr;
    char* m_cursor;
    char* m_limit;
    char m_buffer[8192];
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

// One walk for every form and target.
void writeWith(const DbObjectRef& ref, JsonGenerator& gen)
{
    const DbElement root = ref.element();
    const bool rootIsArray =
        root.typeCode() == DbObjectType_Array || root.typeCode() == DbObjectType_HomoArray;
    rootIsArray ? gen.openArray() : gen.openMap();
    qvstl::vector<Level, ContainerAllocator> stack;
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
            gen.key(e.name(), e.nameLength());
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
            qvstl::vector<char, ContainerAllocator> text(base64EncodedSize(size));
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

} // namespace

void writeJsonTo(const DbObjectRef& ref, const JsonStyle& style, JsonSink sink, void* user)
{
    JsonGenerator gen(style, sink, user);
    writeWith(ref, gen);
}

namespace
{

std::string toText(const DbObjectRef& ref, const JsonStyle& style)
{
    // The text is about as long as the document: reserving that saves the regrowth copies.
    std::string out;
    const int64_t size = ref.size();
    {
        JsonGenerator gen(style, out, size > 0 ? size_t(size) + size_t(size) / 4 : 64);
        writeWith(ref, gen);
    }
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
    // A growable buffer takes the text's likely size at once rather than growing through it.
    const int64_t size = ref.size();
    if (output.isGrowable() && size > 0)
        output.reserve(output.length() + size_t(size) + size_t(size) / 4 + 1);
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
