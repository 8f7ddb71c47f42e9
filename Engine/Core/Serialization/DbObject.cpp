// Element views of the binary object document: layout, sizes, typed reads, member ranges,
// varints and the small helpers around them. Everything reads in place.
#include "Engine/Core/Serialization/DbObject.h"

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Serialization/Base64.h"
#include "Engine/Core/Serialization/DbObjectId.h"
#include "Engine/Core/Serialization/detail/DbLayout.h"
#include "Engine/Core/Text/Guid.h"
#include "Engine/Core/Text/TextBuffer.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Engine/Core/Time/Time.h"
#include "Engine/Core/Time/TimeText.h"
#include "Platform/System/System.h"

#include <cmath>
#include <cstring>

namespace km
{

namespace
{

const uint8_t s_noneByte = 0;
const char s_emptyName[1] = {0};

// Fixed payload bytes by type code; -1 = a varint-sized payload or no rule (decided apart).
constexpr int8_t s_fixedPayload[32] = {
    0,  -1, -1, -1, 0,  12, 1,  -1, // Eoo Array DbObject HomoArray null ObjectId bool string
    4,  8,  -1, 4,  8,  8,  6,  16, // int long varint float double Timestamp RecordId GUID
    20, -1, -1, -1, 20, -1, -1, -1, // SHA1 Matrix44 Vector4 Blob Attachment Timespan 22 23
    -1, -1, -1, -1, -1, -1, -1, 0,  // 24-30, InternalMax
};

template <class T> T loadLe(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// Truncation of a double to a signed 64-bit integer; values without a 64-bit integer part (NaN,
// out of range) give the processor's "integer indefinite", the lowest value.
int64_t truncateToInt64(double value)
{
    if (!(value > -9223372036854775808.0 && value < 9223372036854775808.0))
        return INT64_MIN;
    return int64_t(value);
}

int32_t truncateToInt32(double value)
{
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT32_MIN;
    return int32_t(value);
}

// The one varint rule of the document: a 32-bit varint takes at most 5 bytes and a 64-bit one at
// most 10; a form whose last allowed byte still has bit 7 set is over-long and invalid. Decodes
// one inside [p, p + available): its length, or 0 when it is over-long or does not end within
// the bytes given.
uint32_t boundedVarint(const uint8_t* p, uint64_t available, uint32_t maxBytes, uint64_t& value)
{
    value = 0;
    for (uint32_t i = 0; i < maxBytes && i < available; ++i)
    {
        value |= uint64_t(p[i] & 0x7F) << (7 * i);
        if (!(p[i] & 0x80))
            return i + 1;
    }
    return 0;
}

// Trusted readers take the same bytes the validator measured; on an over-long form (which the
// validator refuses) they stop at the limit rather than run on.
uint32_t trustedVarint(const uint8_t* p, uint32_t maxBytes, uint64_t& value)
{
    const uint32_t length = boundedVarint(p, maxBytes, maxBytes, value);
    return length ? length : maxBytes;
}

// Payload bytes of an element of the code whose payload starts at p, reading nothing at or past
// p + available; or one of the size codes.
int64_t measurePayload(uint32_t code, const uint8_t* p, uint64_t available)
{
    const int8_t fixed = s_fixedPayload[code];
    if (fixed >= 0)
        return fixed;
    uint64_t value = 0;
    switch (code)
    {
    case DbObjectType_Array:
    case DbObjectType_DbObject:
    case DbObjectType_String:
    case DbObjectType_Blob:
    {
        const uint32_t length = boundedVarint(p, available, 5, value);
        if (!length)
            return available >= 5 ? detail::kDbSizeOverlong : detail::kDbSizeTruncated;
        return int64_t(length) + int64_t(uint32_t(value));
    }
    case DbObjectType_Varint:
    case DbObjectType_Timespan:
    {
        const uint32_t length = boundedVarint(p, available, 10, value);
        if (!length)
            return available >= 10 ? detail::kDbSizeOverlong : detail::kDbSizeTruncated;
        return int64_t(length);
    }
    default:
        return detail::kDbSizeUndefined;
    }
}

int64_t measure(const uint8_t* p, uint64_t available)
{
    if (available == 0)
        return detail::kDbSizeTruncated;
    const uint32_t code = p[0] & kDbTypeMask;
    if (code == DbObjectType_Eoo)
        return 1;
    uint64_t header = 1;
    if (!(p[0] & kDbUnnamedFlag))
    {
        const void* zero = std::memchr(p + 1, 0, size_t(available - 1));
        if (!zero)
            return detail::kDbSizeTruncated;
        header = uint64_t(static_cast<const uint8_t*>(zero) - p) + 1;
    }
    const int64_t payload = measurePayload(code, p + header, available - header);
    return payload < 0 ? payload : int64_t(header) + payload;
}

} // namespace

namespace detail
{

int64_t measureDbElement(const uint8_t* p, uint64_t available)
{
    // Past the header and varint nothing is read, so the header bound is what matters.
    return measure(p, available);
}

int64_t measureDbElementTrusted(const uint8_t* p)
{
    // A trusted element's header lies in memory: bound the name scan by its own terminator.
    const uint64_t nameBound = (p[0] & kDbTypeMask) && !(p[0] & kDbUnnamedFlag)
                                   ? std::strlen(reinterpret_cast<const char*>(p + 1)) + 1
                                   : 0;
    return measure(p, 1 + nameBound + 10);
}

bool parseSha1Hex(const char* text, uint32_t length, uint8_t* out)
{
    if (length >= 2 && text[0] == '"' && text[length - 1] == '"')
    {
        ++text;
        length -= 2;
    }
    if (length < 2 * kDbSha1Size)
        return false;
    uint8_t bytes[kDbSha1Size];
    if (!parseHexPairs(bytes, kDbSha1Size, text))
        return false;
    std::memcpy(out, bytes, kDbSha1Size);
    return true;
}

} // namespace detail

// ---- Names and small helpers -------------------------------------------------------------------

const uint8_t DbObject::kEmptyObject[3] = {0x82, 0x01, 0x00};

const char* DbObject::typeName(uint32_t code)
{
    static const char* const s_names[22] = {
        "Eoo",     "Array",     "DbObject",   "HomoArray", "null",   "ObjectId",
        "bool",    "string",    "int",        "long",      "varint", "float",
        "double",  "Timestamp", "RecordId",   "GUID",      "SHA1",   "Matrix44",
        "Vector4", "Blob",      "Attachment", "Timespan",
    };
    if (code < 22)
        return s_names[code];
    if (code == DbObjectType_InternalMax)
        return "InternalMax";
    return "Unknown";
}

const uint8_t* skipVarint(const uint8_t* cursor)
{
    uint64_t value = 0;
    return cursor + trustedVarint(cursor, 10, value);
}

uint32_t readVarint32(const uint8_t*& cursor)
{
    uint64_t value = 0;
    cursor += trustedVarint(cursor, 5, value);
    return uint32_t(value);
}

uint64_t readVarint64(const uint8_t*& cursor)
{
    uint64_t value = 0;
    cursor += trustedVarint(cursor, 10, value);
    return value;
}

int64_t zigzagDecode64(uint64_t value)
{
    return int64_t((value >> 1) ^ (0 - (value & 1)));
}

uint64_t zigzagEncode64(int64_t value)
{
    return (uint64_t(value) << 1) ^ uint64_t(value >> 63);
}

uint32_t zigzagEncode32(int32_t value)
{
    return (uint32_t(value) << 1) ^ uint32_t(value >> 31);
}

int64_t readZigzag64(const uint8_t*& cursor)
{
    return zigzagDecode64(readVarint64(cursor));
}

uint8_t* writeVarint64(uint8_t* dst, uint64_t value)
{
    while (value >= 0x80)
    {
        *dst++ = uint8_t(value | 0x80);
        value >>= 7;
    }
    *dst++ = uint8_t(value);
    return dst;
}

uint8_t* writeVarint32(uint8_t* dst, uint32_t value)
{
    return writeVarint64(dst, value);
}

uint8_t* writeZigzag32(uint8_t* dst, int32_t value)
{
    return writeVarint32(dst, zigzagEncode32(value));
}

uint8_t* writeZigzag64(uint8_t* dst, int64_t value)
{
    return writeVarint64(dst, zigzagEncode64(value));
}

uint32_t base64Length(uint32_t n)
{
    return uint32_t(base64EncodedSize(n));
}

int32_t compareBytes(const void* a, uint32_t aLength, const void* b, uint32_t bLength)
{
    if (aLength != bLength)
        return int32_t(aLength - bLength);
    const int result = aLength ? std::memcmp(a, b, aLength) : 0;
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

bool bytesLess(const void* a, uint32_t aLength, const void* b, uint32_t bLength)
{
    return compareBytes(a, aLength, b, bLength) < 0;
}

bool bytesEqual(const void* a, uint32_t aLength, const void* b, uint32_t bLength)
{
    return aLength == bLength && (aLength == 0 || std::memcmp(a, b, aLength) == 0);
}

uint64_t timestampNow()
{
    return Platform::systemTimeAsFileTime();
}

JulianTime timestampToDateTime(uint64_t timestamp)
{
    // Unsigned on both sides of the epoch: a payload from outside may hold any 64-bit value.
    constexpr uint64_t kUnixEpoch = 116444736000000000ull;
    const int64_t unixSeconds = timestamp >= kUnixEpoch
                                    ? int64_t((timestamp - kUnixEpoch) / 10000000ull)
                                    : -int64_t((kUnixEpoch - timestamp) / 10000000ull);
    return JulianTime::fromUnixTime(unixSeconds);
}

TextBuffer& appendTimestampText(TextBuffer& buffer, uint64_t timestamp)
{
    return appendDateTime(buffer, timestampToDateTime(timestamp));
}

// ---- DbElement -------------------------------------------------------------------------------

DbElement::DbElement() : m_data(&s_noneByte), m_name(s_emptyName), m_payload(nullptr) {}

void DbElement::init(const uint8_t* element)
{
    m_data = element;
    const uint8_t type = element[0];
    if ((type & kDbTypeMask) == DbObjectType_Eoo || (type & kDbUnnamedFlag))
    {
        m_name = s_emptyName;
        m_payload = element + 1;
        return;
    }
    m_name = reinterpret_cast<const char*>(element + 1);
    m_payload = element + 2 + std::strlen(m_name);
}

bool DbElement::isNone() const
{
    return m_data == &s_noneByte;
}

bool DbElement::isEmptyDocument() const
{
    return m_data[0] == 0 || (m_data[0] == 0x82 && m_data[1] == 0x01 && m_data[2] == 0x00);
}

bool DbElement::isEmptyOrNull() const
{
    if (!m_data || m_data[0] == 0 || m_data[0] == DbObjectType_Null)
        return true;
    if (m_data[0] == DbObjectType_DbObject)
        return m_payload[0] == 0;
    return m_data[0] == 0x82 && m_data[1] == 0x01 && m_data[2] == 0x00;
}

int64_t DbElement::size() const
{
    return detail::measureDbElementTrusted(m_data);
}

int64_t DbElement::headerSize() const
{
    return isNone() ? 1 : int64_t(m_payload - m_data);
}

int64_t DbElement::payloadSize() const
{
    const int64_t total = size();
    return total < 0 ? total : total - headerSize();
}

namespace
{

constexpr uint32_t codeBit(uint32_t code)
{
    return 1u << code;
}

constexpr uint32_t kIntegerCodes =
    codeBit(DbObjectType_Int) | codeBit(DbObjectType_Long) | codeBit(DbObjectType_Varint);
constexpr uint32_t kRealCodes = codeBit(DbObjectType_Float) | codeBit(DbObjectType_Double);
constexpr uint32_t kNumberCodes = kIntegerCodes | kRealCodes;

// A numeric payload: an integer ("bool", "int", "long", "varint", "Timespan") or a real
// ("float", "double"). The converters differ only in the codes they accept and in how they
// convert the two forms.
struct NumericValue
{
    bool isReal;
    int64_t integer;
    double real;
};

// The one reader of numeric payloads, for the codes in accepted; false for any other.
bool readNumeric(const DbElement& element, uint32_t accepted, NumericValue& value)
{
    const uint32_t code = element.typeCode();
    if (!(accepted & codeBit(code)))
        return false;
    const uint8_t* p = element.payload();
    value = {false, 0, 0.0};
    switch (code)
    {
    case DbObjectType_Bool:
        value.integer = p[0] != 0;
        return true;
    case DbObjectType_Int:
        value.integer = loadLe<int32_t>(p);
        return true;
    case DbObjectType_Long:
        value.integer = loadLe<int64_t>(p);
        return true;
    case DbObjectType_Varint:
    case DbObjectType_Timespan:
        value.integer = readZigzag64(p);
        return true;
    case DbObjectType_Float:
        value.isReal = true;
        value.real = loadLe<float>(p);
        return true;
    case DbObjectType_Double:
        value.isReal = true;
        value.real = loadLe<double>(p);
        return true;
    default:
        return false;
    }
}

} // namespace

long double DbElement::asNumber() const
{
    NumericValue v;
    if (!readNumeric(*this, kNumberCodes, v))
        return 0;
    return v.isReal ? (long double)v.real : (long double)v.integer;
}

bool DbElement::asBool(bool& out) const
{
    NumericValue v;
    if (!readNumeric(*this, codeBit(DbObjectType_Bool) | kNumberCodes, v))
        return false;
    out = v.isReal ? v.real != 0.0 : v.integer != 0;
    return true;
}

bool DbElement::asInt32(int32_t& out) const
{
    // Not "float": the stored rule reads only doubles as reals here.
    NumericValue v;
    if (!readNumeric(*this,
                     codeBit(DbObjectType_Bool) | kIntegerCodes | codeBit(DbObjectType_Double), v))
        return false;
    out = v.isReal ? truncateToInt32(v.real) : int32_t(uint32_t(uint64_t(v.integer)));
    return true;
}

bool DbElement::asUint32(uint32_t& out) const
{
    // Neither "varint" nor "float".
    NumericValue v;
    if (!readNumeric(*this,
                     codeBit(DbObjectType_Bool) | codeBit(DbObjectType_Int) |
                         codeBit(DbObjectType_Long) | codeBit(DbObjectType_Double),
                     v))
        return false;
    out = v.isReal ? uint32_t(truncateToInt64(v.real)) : uint32_t(uint64_t(v.integer));
    return true;
}

bool DbElement::asInt64(int64_t& out) const
{
    NumericValue v;
    if (!readNumeric(*this, codeBit(DbObjectType_Bool) | kNumberCodes, v))
        return false;
    out = v.isReal ? truncateToInt64(v.real) : v.integer;
    return true;
}

bool DbElement::asUint64(uint64_t& out) const
{
    int64_t value = 0;
    if (!asInt64(value))
        return false;
    out = uint64_t(value);
    return true;
}

bool DbElement::asDouble(double& out) const
{
    NumericValue v;
    if (!readNumeric(*this, codeBit(DbObjectType_Bool) | kNumberCodes, v))
        return false;
    out = v.isReal ? v.real : double(v.integer);
    return true;
}

bool DbElement::asFloat(float& out) const
{
    // Not "long".
    NumericValue v;
    if (!readNumeric(*this,
                     codeBit(DbObjectType_Bool) | codeBit(DbObjectType_Int) |
                         codeBit(DbObjectType_Varint) | kRealCodes,
                     v))
        return false;
    out = v.isReal ? float(v.real) : float(v.integer);
    return true;
}

bool DbElement::asTimespan(int64_t& out) const
{
    NumericValue v;
    if (!readNumeric(*this, codeBit(DbObjectType_Timespan) | codeBit(DbObjectType_Varint), v))
        return false;
    out = v.integer;
    return true;
}

const uint8_t* DbElement::stringAfterLength() const
{
    // A string's length is a 32-bit varint: the same 5-byte rule the validator measures by.
    const uint8_t* p = m_payload;
    readVarint32(p);
    return p;
}

const char* DbElement::stringText(const char* fallback) const
{
    if (typeCode() != DbObjectType_String)
        return fallback;
    return reinterpret_cast<const char*>(stringAfterLength());
}

uint32_t DbElement::stringLength() const
{
    if (typeCode() != DbObjectType_String)
        return 0;
    const uint8_t* p = m_payload;
    const uint32_t withTerminator = readVarint32(p);
    return withTerminator ? withTerminator - 1 : 0;
}

bool DbElement::getString(CString& out) const
{
    if (typeCode() != DbObjectType_String)
        return false;
    out.assign(stringText(""), stringLength());
    return true;
}

bool DbElement::getString(String& out) const
{
    if (typeCode() != DbObjectType_String)
        return false;
    const char* text = stringText("");
    out.assignRange(text, text + stringLength());
    return true;
}

bool DbElement::appendStringTo(TextBuffer& buffer) const
{
    if (typeCode() != DbObjectType_String)
        return false;
    buffer.appendN(stringText(""), stringLength());
    return true;
}

bool DbElement::blob(const uint8_t*& data, uint32_t& length) const
{
    if (typeCode() != DbObjectType_Blob)
        return false;
    const uint8_t* p = m_payload;
    length = readVarint32(p);
    data = p;
    return true;
}

uint8_t* DbElement::blobCopy(uint32_t& length) const
{
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!blob(data, size))
        return nullptr;
    uint8_t* copy = new uint8_t[size ? size : 1];
    if (size)
        std::memcpy(copy, data, size);
    length = size;
    return copy;
}

bool DbElement::guid(Guid& out) const
{
    if (typeCode() != DbObjectType_Guid)
        return false;
    std::memcpy(&out, m_payload, sizeof(Guid));
    return true;
}

Guid DbElement::guidOr(const Guid& fallback) const
{
    Guid result = fallback;
    guid(result);
    return result;
}

bool DbElement::objectId(DbObjectId& out) const
{
    if (typeCode() != DbObjectType_ObjectId)
        return false;
    std::memcpy(out.bytes, m_payload, sizeof(out.bytes));
    return true;
}

bool DbElement::sha1(Sha1Digest& out) const
{
    switch (typeCode())
    {
    case DbObjectType_Sha1:
    case DbObjectType_Attachment:
        std::memcpy(out.bytes, m_payload, kDbSha1Size);
        return true;
    case DbObjectType_String:
    {
        const uint8_t* p = m_payload;
        if (readVarint32(p) != 2 * kDbSha1Size + 1)
            return false;
        return detail::parseSha1Hex(reinterpret_cast<const char*>(p), 2 * kDbSha1Size, out.bytes);
    }
    default:
        return false;
    }
}

Sha1Digest DbElement::sha1Or(const Sha1Digest& fallback) const
{
    Sha1Digest result = fallback;
    sha1(result);
    return result;
}

DbMemberRange DbElement::members() const
{
    const uint32_t code = typeCode();
    if (code != DbObjectType_Array && code != DbObjectType_DbObject)
        return DbMemberRange();
    const uint8_t* p = m_payload;
    const uint32_t length = readVarint32(p);
    return DbMemberRange(p, p + length);
}

// ---- DbMemberRange ---------------------------------------------------------------------------

DbElement DbMemberRange::current() const
{
    return atEnd() ? DbElement() : DbElement(m_cursor);
}

void DbMemberRange::advance()
{
    if (atEnd())
        return;
    const int64_t size = detail::measureDbElementTrusted(m_cursor);
    if (size <= 0 || size >= m_end - m_cursor)
        m_cursor = m_end;
    else
        m_cursor += size;
}

bool DbMemberRange::next(DbElement& out)
{
    if (atEnd() || *m_cursor == 0)
        return false;
    out.init(m_cursor);
    // The size from the view just made, as advance measures it (the name is not scanned again).
    const int64_t header = out.payload() - m_cursor;
    const int64_t payload = measurePayload(out.typeCode(), out.payload(), 10);
    const int64_t size = payload < 0 ? payload : header + payload;
    if (size <= 0 || size >= m_end - m_cursor)
        m_cursor = m_end;
    else
        m_cursor += size;
    return true;
}

} // namespace km
