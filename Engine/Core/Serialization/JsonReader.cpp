// The JSON reader: yajl 2 events build the document in one builder, in place.
//
// A map key writes the member's name at once, behind a placeholder for the type byte that the
// value's event fills in; an array's values are unnamed members. An opened object or array
// writes a one-byte size placeholder and its members follow it directly; closing it writes the
// "Eoo" and patches the size (DbObjectBuilder::closeContainer), so no level is ever copied into
// its parent. The outermost container is the document itself (a top-level array gives an
// object of unnamed members). Values outside any container are ignored. After an error nothing
// more is built and the result is the empty object.
#include "Engine/Core/Serialization/Json.h"

#include "Engine/Core/Reflection/ValueText.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Text/TextAppend.h"
#include "Engine/Core/Text/TextBuffer.h"
#include "Platform/System/System.h"

#include <yajl/yajl_parse.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>

namespace km
{

namespace
{

void reportToDebugOutput(void*, const char* message)
{
    Platform::debugOutput(message);
    Platform::debugOutput("\n");
}

const JsonErrorReporter s_defaultReporter = {nullptr, reportToDebugOutput};

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A JSON number's text (no terminator): true with the integer when it is an integer that fits
// 64 bits, else false with the double, correctly rounded. Short decimals take the exact path (a
// mantissa below 2^53 times or over a power of ten up to 10^22 is one correctly rounded
// operation on exact operands); the rest go to the fast reader, and what it refuses (values that
// overflow or underflow) to the C library's, which answers the infinities and subnormals.
bool readJsonNumber(const char* text, size_t length, int64_t& integer, double& real)
{
    static const double s_powers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = text;
    const char* end = text + length;
    const bool negative = p < end && *p == '-';
    p += negative;
    uint64_t mantissa = 0;
    int32_t digits = 0;
    int32_t exponent = 0;
    for (; p < end && uint8_t(*p - '0') < 10 && digits < 19; ++p, ++digits)
        mantissa = mantissa * 10 + uint64_t(*p - '0');
    if (p == end && digits > 0 && digits <= 18)
    {
        integer = negative ? int64_t(0 - mantissa) : int64_t(mantissa);
        return true;
    }
    // Only a text of digits throughout (19 or more of them) can still be an integer that fits.
    if (p == end || uint8_t(*p - '0') < 10)
    {
        const std::from_chars_result whole = std::from_chars(text, end, integer);
        if (whole.ec == std::errc() && whole.ptr == end)
            return true;
    }
    if (p < end && *p == '.')
        for (++p; p < end && uint8_t(*p - '0') < 10 && digits < 19; ++p, ++digits, --exponent)
            mantissa = mantissa * 10 + uint64_t(*p - '0');
    if (p < end && (*p == 'e' || *p == 'E'))
    {
        ++p;
        const bool negativeExponent = p < end && *p == '-';
        p += (p < end && (*p == '-' || *p == '+'));
        int32_t written = 0;
        int32_t count = 0;
        for (; p < end && uint8_t(*p - '0') < 10 && count < 6; ++p, ++count)
            written = written * 10 + (*p - '0');
        exponent += negativeExponent ? -written : written;
    }
    if (p == end && mantissa <= (uint64_t(1) << 53) && exponent >= -22 && exponent <= 22)
    {
        real = double(mantissa);
        real = exponent < 0 ? real / s_powers[-exponent] : real * s_powers[exponent];
        if (negative)
            real = -real;
        return false;
    }
    real = 0;
    const std::from_chars_result result = std::from_chars(text, end, real);
    if (result.ec == std::errc() && result.ptr == end)
        return false;
    GrowableTextBuffer<64> copy;
    copy.appendN(text, length);
    real = 0;
    scanDouble(copy.c_str(), real);
    return false;
}

} // namespace

const JsonErrorReporter& defaultJsonErrorReporter()
{
    return s_defaultReporter;
}

// ---- Parser events ---------------------------------------------------------------------------

struct JsonReader::Callbacks
{
    static JsonReader& reader(void* ctx) { return *static_cast<JsonReader*>(ctx); }

    static int onNull(void* ctx)
    {
        reader(ctx).beginValue(DbObjectType_Null);
        return 1;
    }

    static int onBoolean(void* ctx, int value)
    {
        JsonReader& r = reader(ctx);
        if (r.beginValue(DbObjectType_Bool))
            r.m_builder.appendByte(value ? 1 : 0);
        return 1;
    }

    static int onNumber(void* ctx, const char* text, size_t length)
    {
        JsonReader& r = reader(ctx);
        if (!r.m_depth)
            return 1;
        // Integers that fit 64 bits are "long", every other number "double".
        int64_t integer = 0;
        double real = 0;
        if (readJsonNumber(text, length, integer, real))
        {
            r.beginValue(DbObjectType_Long);
            r.m_builder.appendUint64(uint64_t(integer));
            return 1;
        }
        r.beginValue(DbObjectType_Double);
        std::memcpy(r.m_builder.reserveBytes(8), &real, 8);
        return 1;
    }

    static int onString(void* ctx, const unsigned char* text, size_t length)
    {
        JsonReader& r = reader(ctx);
        if (!r.m_depth)
            return 1;
        // A document's strings end at their first zero byte: an escaped NUL ends the text.
        const char* chars = reinterpret_cast<const char*>(text);
        const void* zero = std::memchr(chars, 0, length);
        if (zero)
            length = size_t(static_cast<const char*>(zero) - chars);
        if (length >= 0xFFFFFFF0u)
            return 0;
        r.beginValue(DbObjectType_String);
        r.m_builder.appendRawVarint32(uint32_t(length) + 1);
        uint8_t* at = r.m_builder.reserveBytes(uint32_t(length) + 1);
        std::memcpy(at, chars, length);
        at[length] = 0;
        return 1;
    }

    static int onMapKey(void* ctx, const unsigned char* text, size_t length)
    {
        JsonReader& r = reader(ctx);
        if (r.m_depth)
            r.setPendingName(reinterpret_cast<const char*>(text), length);
        return 1;
    }

    static int onStartMap(void* ctx) { return reader(ctx).openContainer(false); }

    static int onEndMap(void* ctx)
    {
        reader(ctx).closeContainer();
        return 1;
    }

    static int onStartArray(void* ctx) { return reader(ctx).openContainer(true); }

    static int onEndArray(void* ctx)
    {
        reader(ctx).closeContainer();
        return 1;
    }
};

// ---- The reader ------------------------------------------------------------------------------

JsonReader::JsonReader(const JsonErrorReporter& reporter)
    : m_reporter(reporter), m_builder(nullptr, 128)
{
    static const yajl_callbacks s_callbacks = {
        Callbacks::onNull,
        Callbacks::onBoolean,
        nullptr,
        nullptr,
        Callbacks::onNumber,
        Callbacks::onString,
        Callbacks::onStartMap,
        Callbacks::onMapKey,
        Callbacks::onEndMap,
        Callbacks::onStartArray,
        Callbacks::onEndArray,
    };
    yajl_handle parser = yajl_alloc(&s_callbacks, nullptr, this);
    if (!parser)
        Platform::fatal("JsonReader: out of memory for the parser");
    yajl_config(parser, yajl_allow_comments, 1);
    yajl_config(parser, yajl_dont_validate_strings, 0);
    m_parser = parser;
}

JsonReader::~JsonReader()
{
    yajl_free(static_cast<yajl_handle>(m_parser));
}

void JsonReader::setPendingName(const char* text, size_t length)
{
    // The name ends at its first zero byte, as a member name does; an empty one is unnamed.
    const void* zero = std::memchr(text, 0, length);
    if (zero)
        length = size_t(static_cast<const char*>(zero) - text);
    if (length >= 0xFFFFFFF0u)
        Platform::fatal("DbObjectBuilder: member name too long");
    m_typeAt = m_builder.length();
    m_named = length != 0;
    if (!m_named)
    {
        m_builder.appendByte(0);
        return;
    }
    uint8_t* at = m_builder.reserveBytes(uint32_t(length) + 2);
    at[0] = 0;
    std::memcpy(at + 1, text, length);
    at[length + 1] = 0;
}

bool JsonReader::beginValue(uint8_t type)
{
    if (!m_depth)
        return false;
    if (m_frames.back().isArray)
        m_builder.appendByte(uint8_t(type | kDbUnnamedFlag));
    else
        *m_builder.bytesAt(m_typeAt) = m_named ? type : uint8_t(type | kDbUnnamedFlag);
    return true;
}

int JsonReader::openContainer(bool isArray)
{
    if (m_depth == kJsonMaxDepth)
    {
        m_tooDeep = true;
        return 0;
    }
    uint32_t mark = UINT32_MAX; // the outermost container is the document
    if (m_depth)
    {
        beginValue(isArray ? DbObjectType_Array : DbObjectType_DbObject);
        mark = m_builder.openContainerPayload();
    }
    m_frames.push_back({mark, isArray});
    ++m_depth;
    return 1;
}

void JsonReader::closeContainer()
{
    if (!m_depth)
        return;
    --m_depth;
    const Frame frame = m_frames.back();
    m_frames.pop_back();
    if (frame.mark != UINT32_MAX)
        m_builder.closeContainer(frame.mark);
}

void JsonReader::fail()
{
    if (m_failed)
        return;
    m_failed = true;
    GrowableTextBuffer<128> message;
    message << "JSON parse error";
    if (m_tooDeep)
    {
        char text[64];
        std::snprintf(text, sizeof(text), ": containers nested deeper than %u levels",
                      unsigned(kJsonMaxDepth));
        message << text;
    }
    else
    {
        yajl_handle parser = static_cast<yajl_handle>(m_parser);
        unsigned char* text = yajl_get_error(parser, 0, nullptr, 0);
        if (text)
        {
            message << ": " << reinterpret_cast<const char*>(text);
            while (!message.empty() && isJsonSpace(message.c_str()[message.length() - 1]))
                message.popBack(1);
            yajl_free_error(parser, text);
        }
    }
    if (m_reporter.report)
        m_reporter.report(m_reporter.user, message.c_str());
}

bool JsonReader::feed(const char* text, size_t length)
{
    if (m_failed)
        return false;
    if (!m_sawText)
        for (size_t i = 0; i < length && !m_sawText; ++i)
            m_sawText = !isJsonSpace(text[i]);
    if (length == 0)
        return true;
    const yajl_status status = yajl_parse(static_cast<yajl_handle>(m_parser),
                                          reinterpret_cast<const unsigned char*>(text), length);
    if (status != yajl_status_ok)
        fail();
    return !m_failed;
}

void JsonReader::reserveFor(uint64_t textLength)
{
    // A document takes about as many bytes as its text (numbers grow, punctuation goes); the
    // hint stops at 16 MB, past which the buffer grows as it fills.
    const uint64_t bytes = textLength + textLength / 8;
    m_builder.reserve(uint32_t(bytes < (1u << 24) ? bytes : (1u << 24)));
}

DbObjectRef JsonReader::finish(bool* ok)
{
    if (!m_failed && m_sawText &&
        yajl_complete_parse(static_cast<yajl_handle>(m_parser)) != yajl_status_ok)
        fail();
    if (ok)
        *ok = !m_failed;
    if (m_failed)
        return DbObjectRef();
    return m_builder.finish();
}

DbObjectRef parseJson(const char* text, int64_t length, bool* ok, const JsonErrorReporter& reporter)
{
    JsonReader reader(reporter);
    if (text)
    {
        const size_t size = length < 0 ? std::strlen(text) : size_t(length);
        reader.reserveFor(size);
        reader.feed(text, size);
    }
    return reader.finish(ok);
}

DbObjectRef parseJson(Stream& stream, bool* ok, const JsonErrorReporter& reporter)
{
    constexpr uint64_t kPiece = 4096;
    char buffer[kPiece];
    JsonReader reader(reporter);
    reader.reserveFor(stream.remaining());
    for (uint64_t left = stream.remaining(); left > 0 && !reader.failed();
         left = stream.remaining())
    {
        const uint64_t piece = left < kPiece ? left : kPiece;
        if (stream.read(buffer, piece) != 0)
        {
            if (reporter.report)
                reporter.report(reporter.user, "JSON parse error: the stream could not be read");
            if (ok)
                *ok = false;
            return DbObjectRef();
        }
        reader.feed(buffer, size_t(piece));
    }
    return reader.finish(ok);
}

bool parseDbObjectText(const char* text, DbObjectRef& out)
{
    if (!text)
        return false;
    size_t length = std::strlen(text);
    if (length >= 2 && text[0] == '"' && text[length - 1] == '"')
    {
        ++text;
        length -= 2;
    }
    bool ok = false;
    DbObjectRef parsed = parseJson(text, int64_t(length), &ok);
    if (!ok)
        return false;
    out = parsed;
    return true;
}

} // namespace km
