// The JSON reader: yajl 2 events build the document through one builder per open container.
//
// Frames form a stack whose first entry is the reader's own root frame; each opened object or
// array pushes a frame, and closing it appends the closed container to the frame below under
// that frame's pending key. The outermost container's frame is never popped: it is the result.
// Values outside any container are ignored. After an error nothing more is built and the
// result is the empty object.
#include "Engine/Core/Serialization/Json.h"

#include "Engine/Core/Reflection/ValueText.h"
#include "Engine/Core/Serialization/DbObjectBuilder.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Text/TextAppend.h"
#include "Engine/Core/Text/TextBuffer.h"
#include "Platform/System/System.h"

#include <yajl/yajl_parse.h>

#include <cstring>
#include <new>
#include <string>

namespace km
{

struct JsonReader::Frame
{
    DbObjectBuilder builder{nullptr, 128};
    std::string key;
    bool isArray = false;
};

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

// A JSON number as a 64-bit integer when it is one that fits; false otherwise.
bool parseJsonInteger(const char* text, size_t length, int64_t& out)
{
    size_t i = 0;
    const bool negative = length > 0 && text[0] == '-';
    if (negative)
        ++i;
    if (i == length)
        return false;
    uint64_t magnitude = 0;
    for (; i < length; ++i)
    {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = uint64_t(c - '0');
        if (magnitude > (UINT64_MAX - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    if (negative)
    {
        if (magnitude > uint64_t(INT64_MAX) + 1)
            return false;
        out = int64_t(0 - magnitude);
    }
    else
    {
        if (magnitude > uint64_t(INT64_MAX))
            return false;
        out = int64_t(magnitude);
    }
    return true;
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
        JsonReader& r = reader(ctx);
        if (r.m_depth)
            r.current().builder.appendNull(r.memberName());
        return 1;
    }

    static int onBoolean(void* ctx, int value)
    {
        JsonReader& r = reader(ctx);
        if (r.m_depth)
            r.current().builder.appendBool(r.memberName(), value != 0);
        return 1;
    }

    static int onNumber(void* ctx, const char* text, size_t length)
    {
        JsonReader& r = reader(ctx);
        if (!r.m_depth)
            return 1;
        const char* name = r.memberName();
        int64_t integer;
        if (parseJsonInteger(text, length, integer))
        {
            r.current().builder.appendLong(name, integer);
            return 1;
        }
        // The parser hands out the number's text without a terminator.
        std::string copy(text, length);
        double value = 0;
        scanDouble(copy.c_str(), value);
        r.current().builder.appendDouble(name, value);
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
        r.current().builder.appendString(r.memberName(), chars, uint32_t(length));
        return 1;
    }

    static int onMapKey(void* ctx, const unsigned char* text, size_t length)
    {
        JsonReader& r = reader(ctx);
        if (r.m_depth)
            r.current().key.assign(reinterpret_cast<const char*>(text), length);
        return 1;
    }

    static int onStartMap(void* ctx)
    {
        reader(ctx).openFrame(false);
        return 1;
    }

    static int onEndMap(void* ctx)
    {
        reader(ctx).closeFrame(false);
        return 1;
    }

    static int onStartArray(void* ctx)
    {
        reader(ctx).openFrame(true);
        return 1;
    }

    static int onEndArray(void* ctx)
    {
        reader(ctx).closeFrame(true);
        return 1;
    }
};

// ---- The reader ------------------------------------------------------------------------------

JsonReader::JsonReader(const JsonErrorReporter& reporter) : m_reporter(reporter)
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
    openFrame(false); // the reader's root frame
    m_depth = 0;
}

JsonReader::~JsonReader()
{
    for (uint32_t i = 0; i < m_frameCount; ++i)
        delete m_frames[i];
    delete[] m_frames;
    yajl_free(static_cast<yajl_handle>(m_parser));
}

const char* JsonReader::memberName()
{
    Frame& frame = current();
    if (frame.isArray)
        frame.key.clear();
    return frame.key.c_str();
}

void JsonReader::openFrame(bool isArray)
{
    ++m_depth;
    if (m_frameCount == m_frameCapacity)
    {
        const uint32_t capacity = m_frameCapacity ? m_frameCapacity * 2 : 8;
        Frame** frames = new Frame*[capacity];
        for (uint32_t i = 0; i < m_frameCount; ++i)
            frames[i] = m_frames[i];
        delete[] m_frames;
        m_frames = frames;
        m_frameCapacity = capacity;
    }
    Frame* frame = new Frame();
    frame->isArray = isArray;
    m_frames[m_frameCount++] = frame;
}

void JsonReader::closeFrame(bool isArray)
{
    const uint32_t depthBefore = m_depth;
    if (m_depth)
        --m_depth;
    // The outermost container stays: it is the document.
    if (depthBefore <= 1 || m_frameCount < 3)
        return;
    Frame* frame = m_frames[--m_frameCount];
    Frame& parent = current();
    const char* name = memberName();
    DbObjectRef closed = isArray ? frame->builder.finishArray() : frame->builder.finish();
    if (isArray)
        parent.builder.appendArray(name, closed);
    else
        parent.builder.appendObject(name, closed);
    closed.release();
    delete frame;
}

void JsonReader::fail()
{
    if (m_failed)
        return;
    m_failed = true;
    yajl_handle parser = static_cast<yajl_handle>(m_parser);
    unsigned char* text = yajl_get_error(parser, 0, nullptr, 0);
    std::string message = "JSON parse error";
    if (text)
    {
        message += ": ";
        message += reinterpret_cast<const char*>(text);
        while (!message.empty() && isJsonSpace(message.back()))
            message.pop_back();
        yajl_free_error(parser, text);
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

DbObjectRef JsonReader::finish(bool* ok)
{
    if (!m_failed && m_sawText &&
        yajl_complete_parse(static_cast<yajl_handle>(m_parser)) != yajl_status_ok)
        fail();
    if (ok)
        *ok = !m_failed;
    if (m_failed)
        return DbObjectRef();
    return current().builder.finish();
}

DbObjectRef parseJson(const char* text, int64_t length, bool* ok, const JsonErrorReporter& reporter)
{
    JsonReader reader(reporter);
    if (text)
        reader.feed(text, length < 0 ? std::strlen(text) : size_t(length));
    return reader.finish(ok);
}

DbObjectRef parseJson(Stream& stream, bool* ok, const JsonErrorReporter& reporter)
{
    constexpr uint64_t kPiece = 4096;
    char buffer[kPiece];
    JsonReader reader(reporter);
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
