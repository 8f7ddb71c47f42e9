// YAML writer and reader of DbObject documents over libyaml's emitter and parser events.
//
// The writer walks a document in stored order and emits one event per collection boundary and
// per value; it gives up silently where libyaml refuses an event. The reader fills one builder
// per mapping or sequence; a libyaml error or a nesting beyond kYamlMaxDepth sets a sticky
// failure that unwinds every level and yields the empty DbObject.
#include "Engine/Core/Serialization/Yaml/YamlForm.h"

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Reflection/ValueText.h"
#include "Engine/Core/Serialization/Base64.h"
#include "Engine/Core/Serialization/DbObjectBuilder.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Text/Guid.h"
#include "Engine/Core/Text/TextBuffer.h"
#include "External/Qv/qvstl/Vector.h"

#include <yaml.h>

#include <cstring>
#include <limits>

namespace km
{

const char* const kYamlTagDomain = "kelmor.qv";

namespace
{

constexpr int kLineWidth = 120;

// ---- Writer ----------------------------------------------------------------------------------

int yamlWriteHandler(void* data, unsigned char* buffer, size_t size)
{
    static_cast<Stream*>(data)->write(buffer, size);
    return 1;
}

// Every character one of + - . 0-9 E e (the empty text too): a plain scalar would read back as
// a number, so such strings are double-quoted.
bool looksNumeric(const char* text)
{
    for (const char* p = text; *p; ++p)
    {
        const char c = *p;
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e'))
            return false;
    }
    return true;
}

void appendPrimitiveText(TextBuffer& buffer, uint32_t kind, const void* value)
{
    if (const PrimitiveOps* ops = primitiveOpsOfKind(kind))
        ops->appendText(nullptr, &buffer, value, nullptr);
}

class YamlWriter
{
public:
    explicit YamlWriter(Stream& out) : m_out(out)
    {
        m_ready = yaml_emitter_initialize(&m_emitter) != 0;
        if (m_ready)
        {
            yaml_emitter_set_output(&m_emitter, yamlWriteHandler, &m_out);
            yaml_emitter_set_width(&m_emitter, kLineWidth);
        }
        m_prefix.assignCString("tag:");
        m_prefix.appendCString(kYamlTagDomain);
        m_prefix.append(":");
    }
    ~YamlWriter()
    {
        if (m_ready)
            yaml_emitter_delete(&m_emitter);
    }
    YamlWriter(const YamlWriter&) = delete;
    YamlWriter& operator=(const YamlWriter&) = delete;

    void writeDocument(const DbObjectRef& object)
    {
        if (!m_ready)
            return;
        yaml_event_t event;
        yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
        if (!emit(event))
            return;
        yaml_tag_directive_t directive;
        directive.handle = reinterpret_cast<yaml_char_t*>(const_cast<char*>("!"));
        directive.prefix = reinterpret_cast<yaml_char_t*>(m_prefix.data());
        if (!yaml_document_start_event_initialize(&event, nullptr, &directive, &directive + 1, 1) ||
            !emit(event))
            return;
        if (!writeElements(object.element(), object.typeCode() == DbObjectType_Array))
            return;
        yaml_document_end_event_initialize(&event, 1);
        if (!emit(event))
            return;
        yaml_stream_end_event_initialize(&event);
        emit(event);
    }

    bool writeElements(const DbElement& object, bool asSequence)
    {
        yaml_event_t event;
        if (asSequence)
            yaml_sequence_start_event_initialize(&event, nullptr, nullptr, 0,
                                                 YAML_ANY_SEQUENCE_STYLE);
        else
            yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 0,
                                                YAML_ANY_MAPPING_STYLE);
        if (!emit(event))
            return false;

        DbMemberRange range = object.members();
        DbElement member;
        while (range.next(member))
        {
            if (member.isEoo())
                break;
            if (!asSequence &&
                !scalar(member.name() ? member.name() : "", nullptr, YAML_ANY_SCALAR_STYLE))
                return false;
            if (!writeValue(member))
                return false;
        }

        if (asSequence)
            yaml_sequence_end_event_initialize(&event);
        else
            yaml_mapping_end_event_initialize(&event);
        return emit(event);
    }

private:
    bool emit(yaml_event_t& event)
    {
        // libyaml owns the event from here on, also when it refuses it.
        return yaml_emitter_emit(&m_emitter, &event) != 0;
    }

    bool scalar(const char* text, size_t length, const char* tag, yaml_scalar_style_t style)
    {
        yaml_event_t event;
        const int implicit = tag ? 0 : 1;
        if (!yaml_scalar_event_initialize(&event, nullptr,
                                          reinterpret_cast<yaml_char_t*>(const_cast<char*>(tag)),
                                          reinterpret_cast<yaml_char_t*>(const_cast<char*>(text)),
                                          int(length), implicit, implicit, style))
            return false;
        return emit(event);
    }
    bool scalar(const char* text, const char* tag, yaml_scalar_style_t style)
    {
        return scalar(text, strlen(text), tag, style);
    }

    bool writeValue(const DbElement& member)
    {
        FixedTextBuffer<128> text;
        const uint8_t* payload = member.payload();
        switch (member.typeCode())
        {
        case DbObjectType_Array:
            return writeElements(member, true);
        case DbObjectType_DbObject:
            return writeElements(member, false);
        case DbObjectType_Bool:
            return scalar(payload[0] ? "true" : "false", nullptr, YAML_ANY_SCALAR_STYLE);
        case DbObjectType_String:
        {
            const char* value = member.stringText("");
            return scalar(value, nullptr,
                          looksNumeric(value) ? YAML_DOUBLE_QUOTED_SCALAR_STYLE
                                              : YAML_ANY_SCALAR_STYLE);
        }
        case DbObjectType_Int:
        {
            int32_t value = 0;
            member.asInt32(value);
            appendPrimitiveText(text, TypeKind_Int32, &value);
            break;
        }
        case DbObjectType_Long:
        {
            int64_t value = 0;
            member.asInt64(value);
            appendPrimitiveText(text, TypeKind_Int64, &value);
            break;
        }
        case DbObjectType_Varint:
        {
            const uint8_t* cursor = payload;
            const int64_t value = readZigzag64(cursor);
            appendPrimitiveText(text, TypeKind_Int64, &value);
            break;
        }
        case DbObjectType_Float:
        case DbObjectType_Double:
        {
            double value = 0;
            member.asDouble(value);
            appendPrimitiveText(text, TypeKind_Float64, &value);
            break;
        }
        case DbObjectType_Timestamp:
        {
            uint64_t raw = 0;
            memcpy(&raw, payload, sizeof(raw));
            appendTimestampText(text, raw);
            return scalar(text.c_str(), "time", YAML_ANY_SCALAR_STYLE);
        }
        case DbObjectType_Guid:
        {
            Guid guid{};
            member.guid(guid);
            appendPrimitiveText(text, TypeKind_Guid, &guid);
            return scalar(text.c_str(), "Guid", YAML_ANY_SCALAR_STYLE);
        }
        case DbObjectType_Sha1:
        case DbObjectType_Attachment:
            appendPrimitiveText(text, TypeKind_SHA1, payload);
            return scalar(text.c_str(),
                          member.typeCode() == DbObjectType_Sha1 ? "SHA1" : "Attachment",
                          YAML_ANY_SCALAR_STYLE);
        case DbObjectType_ObjectId:
        {
            static const char s_digits[] = "0123456789abcdef";
            for (uint32_t i = 0; i < 12; ++i)
            {
                text.appendChar(s_digits[payload[i] >> 4]);
                text.appendChar(s_digits[payload[i] & 15]);
            }
            return scalar(text.c_str(), "Oid", YAML_ANY_SCALAR_STYLE);
        }
        case DbObjectType_Blob:
        {
            const uint8_t* data = nullptr;
            uint32_t length = 0;
            member.blob(data, length);
            qvstl::vector<char, ContainerAllocator> encoded(base64EncodedSize(length));
            base64Encode(data, length, encoded.data());
            const size_t written = strnlen(encoded.data(), encoded.size());
            return scalar(encoded.data(), written, nullptr, YAML_LITERAL_SCALAR_STYLE);
        }
        default: // HomoArray, null, RecordId, Matrix44, Vector4, Timespan
            break;
        }
        return scalar(text.c_str(), nullptr, YAML_ANY_SCALAR_STYLE);
    }

    Stream& m_out;
    yaml_emitter_t m_emitter;
    bool m_ready = false;
    String m_prefix;
};

// ---- Reader ----------------------------------------------------------------------------------

int yamlReadHandler(void* data, unsigned char* buffer, size_t size, size_t* sizeRead)
{
    Stream& in = *static_cast<Stream*>(data);
    const uint64_t remaining = in.remaining();
    const size_t count = remaining < size ? size_t(remaining) : size;
    if (count)
        in.read(buffer, count);
    *sizeRead = count;
    return 1;
}

bool onlyChars(const char* text, size_t length, const char* allowed)
{
    for (size_t i = 0; i < length; ++i)
        if (!text[i] || !strchr(allowed, text[i]))
            return false;
    return true;
}

bool equalsNoCase(const char* text, const char* lower, size_t length)
{
    for (size_t i = 0; i < length; ++i)
    {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

// Optional sign, then digits, into a signed 64-bit value; the scan stops at the first other
// character. Values past the 64-bit range saturate.
int64_t scanInteger(const char* text, size_t length)
{
    size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        const uint64_t digit = uint64_t(text[i] - '0');
        if (value > (limit - digit) / 10)
        {
            value = limit;
            break;
        }
        value = value * 10 + digit;
    }
    return negative ? int64_t(0 - value) : int64_t(value);
}

class YamlReader
{
public:
    explicit YamlReader(Stream& in) : m_in(in)
    {
        m_ready = yaml_parser_initialize(&m_parser) != 0;
        if (m_ready)
            yaml_parser_set_input(&m_parser, yamlReadHandler, &m_in);
    }
    ~YamlReader()
    {
        if (m_ready)
            yaml_parser_delete(&m_parser);
    }
    YamlReader(const YamlReader&) = delete;
    YamlReader& operator=(const YamlReader&) = delete;

    DbObjectRef readDocument()
    {
        if (!m_ready)
            return DbObjectRef();
        DbObjectBuilder builder(nullptr, 128);
        static const yaml_event_type_t s_frame[] = {YAML_STREAM_START_EVENT,
                                                    YAML_DOCUMENT_START_EVENT};
        for (yaml_event_type_t expected : s_frame)
        {
            yaml_event_t event;
            if (!next(event))
                return DbObjectRef();
            const bool ok = event.type == expected;
            yaml_event_delete(&event);
            if (!ok)
                return DbObjectRef();
        }
        yaml_event_t root;
        if (!next(root))
            return DbObjectRef();
        const bool isMapping = root.type == YAML_MAPPING_START_EVENT;
        yaml_event_delete(&root);
        if (!isMapping)
            return DbObjectRef();
        if (!readMapping(builder, 1))
            return DbObjectRef();
        // The document end and stream end; anything else (a second document, trailing
        // garbage) is not a document of this form.
        static const yaml_event_type_t s_tail[] = {YAML_DOCUMENT_END_EVENT, YAML_STREAM_END_EVENT};
        for (yaml_event_type_t expected : s_tail)
        {
            yaml_event_t event;
            if (!next(event))
                return DbObjectRef();
            const bool ok = event.type == expected;
            yaml_event_delete(&event);
            if (!ok)
                return DbObjectRef();
        }
        return builder.close(DbObjectType_DbObject);
    }

private:
    bool next(yaml_event_t& event)
    {
        if (m_failed || !yaml_parser_parse(&m_parser, &event))
        {
            m_failed = true;
            return false;
        }
        return true;
    }

    // Reads the collection's events up to its end event. name is null for sequence elements.
    bool readCollection(DbObjectBuilder& builder, uint32_t depth, bool isSequence)
    {
        GrowableTextBuffer<64> key;
        for (;;)
        {
            yaml_event_t event;
            if (!next(event))
                return false;
            const yaml_event_type_t type = event.type;
            bool ok = true;
            const char* name = isSequence ? nullptr : key.c_str();
            if (type == (isSequence ? YAML_SEQUENCE_END_EVENT : YAML_MAPPING_END_EVENT))
            {
                yaml_event_delete(&event);
                return true;
            }
            switch (type)
            {
            case YAML_SCALAR_EVENT:
                if (!isSequence && key.empty())
                    key.appendN(reinterpret_cast<const char*>(event.data.scalar.value),
                                event.data.scalar.length);
                else
                {
                    addScalar(builder, name, event);
                    key.clear();
                }
                break;
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT:
            {
                if (depth >= kYamlMaxDepth)
                {
                    ok = false;
                    break;
                }
                const bool childIsSequence = type == YAML_SEQUENCE_START_EVENT;
                DbObjectBuilder child(nullptr, 128);
                ok = readCollection(child, depth + 1, childIsSequence);
                if (ok)
                {
                    if (childIsSequence)
                        builder.appendChildArray(name, child);
                    else
                        builder.appendChild(name, child);
                }
                key.clear();
                break;
            }
            case YAML_NO_EVENT:
            case YAML_STREAM_END_EVENT:
            case YAML_DOCUMENT_END_EVENT:
                ok = false; // cannot happen inside a collection of a well-formed stream
                break;
            default:
                break; // aliases and anything else are skipped
            }
            yaml_event_delete(&event);
            if (!ok)
            {
                m_failed = true;
                return false;
            }
        }
    }

    bool readMapping(DbObjectBuilder& builder, uint32_t depth)
    {
        return readCollection(builder, depth, false);
    }

    static void addScalar(DbObjectBuilder& builder, const char* name, const yaml_event_t& event)
    {
        const char* text = reinterpret_cast<const char*>(event.data.scalar.value);
        const size_t length = event.data.scalar.length;
        const yaml_scalar_style_t style = event.data.scalar.style;
        if (style >= YAML_SINGLE_QUOTED_SCALAR_STYLE && style <= YAML_FOLDED_SCALAR_STYLE)
        {
            builder.appendString(name, text, uint32_t(length));
            return;
        }
        if (style != YAML_PLAIN_SCALAR_STYLE)
            return;
        if (length == 4 && equalsNoCase(text, "true", 4))
            return builder.appendBool(name, true);
        if (length == 4 && equalsNoCase(text, "null", 4))
            return builder.appendNull(name);
        if (length == 5 && equalsNoCase(text, "false", 5))
            return builder.appendBool(name, false);
        if (length == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' && text[23] == '-')
        {
            Guid guid{};
            if (parseGuidText(text, guid))
                return builder.appendGuid(name, guid);
        }
        if (length == 40)
        {
            Sha1Digest digest{};
            if (parseSha1Text(text, digest.bytes))
                return builder.appendSha1(name, digest);
        }
        if (length == 0)
            return builder.appendString(name, "", 0);
        if (onlyChars(text, length, "+-0123456789"))
        {
            const int64_t value = scanInteger(text, length);
            if (value >= std::numeric_limits<int32_t>::min() &&
                value <= std::numeric_limits<int32_t>::max())
                return builder.appendInt(name, int32_t(value));
            return builder.appendLong(name, value);
        }
        if (onlyChars(text, length, "+-0123456789.Ee"))
        {
            double value = 0;
            scanDouble(text, value);
            return builder.appendDouble(name, value);
        }
        builder.appendString(name, text, uint32_t(length));
    }

    Stream& m_in;
    yaml_parser_t m_parser;
    bool m_ready = false;
    bool m_failed = false;
};

} // namespace

String& dbObjectToYaml(const DbObjectRef& object, String& out)
{
    AllocatingBuffer buffer(&g_defaultAllocator, "AllocatingBuffer");
    {
        YamlWriter writer(buffer);
        writer.writeDocument(object);
    }
    if (buffer.size())
        out.append(reinterpret_cast<const char*>(buffer.data()), size_t(buffer.size()));
    return out;
}

void writeDbObjectAsYaml(const DbObjectRef& object, Stream& out)
{
    YamlWriter writer(out);
    writer.writeDocument(object);
}

DbObjectRef dbObjectFromYaml(const char* text, int64_t length)
{
    if (!text)
        return DbObjectRef();
    const uint64_t size = length < 0 ? strlen(text) : uint64_t(length);
    if (size == 0)
        return DbObjectRef();
    MemoryInBuffer in(text, size, "MemoryInBuffer");
    YamlReader reader(in);
    return reader.readDocument();
}

DbObjectRef readDbObjectFromYaml(Stream& in)
{
    if (in.remaining() == 0)
        return DbObjectRef();
    YamlReader reader(in);
    return reader.readDocument();
}

} // namespace km
