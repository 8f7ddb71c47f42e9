// The binary object document (DbObject): a tree of named, typed values packed into one
// contiguous little-endian byte buffer and read in place.
//
// An element is a type byte (code in bits 0-4, bit 7 = unnamed), the name with its zero byte
// when named, and a payload whose size follows from the type code and at most one varint.
// Objects and arrays hold a size varint N and then N bytes of members closed by one "Eoo" byte.
// Sizes and lengths are 32-bit varints (at most 5 bytes); "varint" and "Timespan" values are
// zigzag-encoded 64-bit varints (at most 10 bytes). A varint whose last allowed byte still has
// bit 7 set is over-long: the validator refuses it, and readers stop at the limit.
//
// Views (DbElement, DbMemberRange) hold no reference and must not outlive a DbObjectRef to the
// same buffer. Readers trust their document: validate what comes from outside first
// (DbObjectRef::validate). Whatever the bytes, readers never step backwards: a member whose
// type has no defined size ends the walk over its parent.
//
// DbObject.h
// - DbObjectType codes, DbObject::typeName, DbObject::kEmptyObject (0x82 0x01 0x00).
// - DbElement: a view of one element (init, size, payloadSize, asNumber, asBool, asInt32, asUint32,
//   asInt64, asUint64, asDouble, asFloat, asTimespan, stringText, getString, appendStringTo, blob,
//   blobCopy, guid, guidOr, objectId, sha1, sha1Or, isEmptyDocument, isEmptyOrNull, members).
// - DbMemberRange (current, advance, next).
// - DbSharedBuffer (owner record: count, owner kind 0/1/2, block) and DbObjectRef (find, findPath,
//   memberCount, memberAt, asObject, copyOwned, fromStream, fromAttachment, forEachSha1,
//   forEachAttachment, conditionOperator, md5, validate, validateDefault); validateDbObject over
//   raw bytes.
// - Varints: skipVarint, readVarint32/64, readZigzag64, writeVarint32/64, writeZigzag32/64;
//   compareBytes, base64Length, timestampNow, timestampToDateTime, conditionOperatorOf.
//
// Validation messages (exact): "Invalid object type: " + type name, "Invalid object size: " +
// decimal size, "Truncated DbObject!", "Premature EOO. " + N + " bytes remain after EOO", "Invalid
// string length".
//
// Rules worth knowing:
//
// - Readers trust their document; validate outside bytes first, with the available size when it is
//   known (validate(reporter, available); a buffer from fromStream bounds itself).
// - Members of types without a size rule (HomoArray, Matrix44, Vector4, 22-30) cannot be stepped
//   over: the validator rejects them with "Invalid object type: " and their name; readers end the
//   walk of their parent there (never a backward step). "Array" members are validated like objects.
//   The validator is iterative: nesting depth cannot exhaust the stack.
// - The envelope reader rejects with the same messages: a header that is not an envelope ("Invalid
//   object type: Unknown"), anything that lies past the bytes read or data that overlaps the
//   header, root or table ("Truncated DbObject!"), a root size below 3 ("Invalid object size: "), a
//   root shorter than its header entry says ("Premature EOO. ..."), and an invalid root. Extension
//   blocks are skipped. A failed read leaves the document unchanged. Attachments read from an
//   envelope borrow the block the document read; their holders keep that block alive (through
//   one keeper per envelope), so copies outlive the document.
// - One varint rule for the validator and every reader: sizes and lengths are 32-bit varints of
//   at most 5 bytes, "varint"/"Timespan" values 64-bit varints of at most 10; a form whose last
//   allowed byte still has bit 7 set is over-long and refused ("Invalid string length" for a
//   string, else "Truncated DbObject!"). Readers stop such a form at the limit, never beyond.
// - findPath answers "none" for a path that continues below a member that is neither an object nor
//   an array.
#pragma once

#include "Engine/Core/Reflection/PrimitiveTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace km
{

class Allocator;
class CString;
class String;
class Stream;
class HashedBlob;
class JulianTime;
class DbAttachment;
struct Guid;
struct DbObjectId;
template <class Char> class BasicTextBuffer;
using TextBuffer = BasicTextBuffer<char>;

enum DbObjectType : uint8_t
{
    DbObjectType_Eoo = 0,
    DbObjectType_Array = 1,
    DbObjectType_DbObject = 2,
    DbObjectType_HomoArray = 3,
    DbObjectType_Null = 4,
    DbObjectType_ObjectId = 5,
    DbObjectType_Bool = 6,
    DbObjectType_String = 7,
    DbObjectType_Int = 8,
    DbObjectType_Long = 9,
    DbObjectType_Varint = 10,
    DbObjectType_Float = 11,
    DbObjectType_Double = 12,
    DbObjectType_Timestamp = 13,
    DbObjectType_RecordId = 14,
    DbObjectType_Guid = 15,
    DbObjectType_Sha1 = 16,
    DbObjectType_Matrix44 = 17,
    DbObjectType_Vector4 = 18,
    DbObjectType_Blob = 19,
    DbObjectType_Attachment = 20,
    DbObjectType_Timespan = 21,
    DbObjectType_InternalMax = 31,
};

constexpr uint8_t kDbTypeMask = 0x1F;
constexpr uint8_t kDbUnnamedFlag = 0x80;
constexpr uint32_t kDbSha1Size = 20;

// The 20-byte SHA-1 digest value is the reflection kind's (PrimitiveTypes.h): one type, so
// reflected objects and documents can meet in one translation unit.
static_assert(sizeof(Sha1Digest) == kDbSha1Size, "a SHA-1 digest is 20 bytes");

// Codes of the query operators a condition document names by its first member's name.
enum DbQueryOperator : uint32_t
{
    DbQueryOperator_None = 0,
    DbQueryOperator_NotEqual = 1,
    DbQueryOperator_Less = 2,
    DbQueryOperator_LessOrEqual = 3,
    DbQueryOperator_Greater = 4,
    DbQueryOperator_GreaterOrEqual = 5,
    DbQueryOperator_Regex = 6,
    DbQueryOperator_NotRegex = 7,
    DbQueryOperator_In = 8,
    DbQueryOperator_NotIn = 9,
    DbQueryOperator_NotAnObject = 11,
};

// "$ne"/"$neq", "$lt", "$lte", "$gt", "$gte", "$re", "$nre", "$in", "$nin"; 0 for any other.
DbQueryOperator conditionOperatorOf(const char* name);

class DbObject
{
public:
    // "Eoo", "Array", "DbObject", ... by code; "Unknown" for 22-30 and anything above 31.
    static const char* typeName(uint32_t code);
    // The smallest document, 0x82 0x01 0x00; the shared empty object refers to it.
    static const uint8_t kEmptyObject[3];
};

// ---- Varints ---------------------------------------------------------------------------------

// Past one 64-bit varint: continuation bytes and the last byte, at most 10 bytes.
const uint8_t* skipVarint(const uint8_t* cursor);
// Decoders advance the cursor. A 32-bit varint is read from at most 5 bytes, a 64-bit one from
// at most 10; the decoders stop there whatever the continuation bit says.
uint32_t readVarint32(const uint8_t*& cursor);
uint64_t readVarint64(const uint8_t*& cursor);
int64_t readZigzag64(const uint8_t*& cursor);
int64_t zigzagDecode64(uint64_t value);
uint64_t zigzagEncode64(int64_t value);
uint32_t zigzagEncode32(int32_t value);
// Encoders answer the position after the last byte written (at most 5 or 10 bytes).
uint8_t* writeVarint32(uint8_t* dst, uint32_t value);
uint8_t* writeVarint64(uint8_t* dst, uint64_t value);
uint8_t* writeZigzag32(uint8_t* dst, int32_t value);
uint8_t* writeZigzag64(uint8_t* dst, int64_t value);

// Characters of the base64 text of n blob bytes, with the terminator: (n + 2) / 3 x 4 + 1.
uint32_t base64Length(uint32_t n);

// Byte ranges ordered by length first (the length difference), then by the first differing
// byte (-1 or 1); 0 when equal.
int32_t compareBytes(const void* a, uint32_t aLength, const void* b, uint32_t bLength);
bool bytesLess(const void* a, uint32_t aLength, const void* b, uint32_t bLength);
bool bytesEqual(const void* a, uint32_t aLength, const void* b, uint32_t bLength);

// "Timestamp" payloads: 100-nanosecond intervals since 1601-01-01 UTC.
uint64_t timestampNow();
// As engine date-time: (value - 116444736000000000) / 10,000,000 seconds since 1970-01-01.
JulianTime timestampToDateTime(uint64_t timestamp);
// Appends "YYYY-MM-DDThh:mm:ss" of the timestamp.
TextBuffer& appendTimestampText(TextBuffer& buffer, uint64_t timestamp);

// ---- Element views ---------------------------------------------------------------------------

class DbMemberRange;

class DbElement
{
public:
    // The "none" view: a static zero byte (type "Eoo"), empty name, null payload.
    DbElement();
    explicit DbElement(const uint8_t* element) { init(element); }

    // Fills the view from the type byte: name and payload as the layout gives them.
    void init(const uint8_t* element);
    static DbElement none() { return DbElement(); }

    const uint8_t* data() const { return m_data; }
    const char* name() const { return m_name; }
    // Bytes of the name without its zero byte.
    uint32_t nameLength() const { return m_name[0] ? uint32_t(m_payload - m_data - 2) : 0; }
    const uint8_t* payload() const { return m_payload; }

    uint32_t typeCode() const { return m_data[0] & kDbTypeMask; }
    const char* typeName() const { return DbObject::typeName(typeCode()); }
    bool isEoo() const { return typeCode() == DbObjectType_Eoo; }
    bool isNull() const { return typeCode() == DbObjectType_Null; }
    bool isArray() const { return typeCode() == DbObjectType_Array; }
    bool isObject() const { return typeCode() == DbObjectType_DbObject; }
    bool isNone() const;
    // A type byte 0, or the three bytes 0x82 0x01 0x00.
    bool isEmptyDocument() const;
    // No element, a type byte 0 or 4, a named "DbObject" (0x02) whose size varint is 0, or the
    // three bytes 0x82 0x01 0x00.
    bool isEmptyOrNull() const;

    // Total bytes of the element; -1 for codes without a size rule (3, 17, 18, 22-30).
    int64_t size() const;
    int64_t headerSize() const;
    int64_t payloadSize() const;

    // Typed reads: false, with the output untouched, for types a read does not accept.
    long double asNumber() const; // int, long, varint, float, double; else 0
    bool asBool(bool& out) const;
    bool asInt32(int32_t& out) const;
    bool asUint32(uint32_t& out) const;
    bool asInt64(int64_t& out) const;
    bool asUint64(uint64_t& out) const;
    bool asDouble(double& out) const;
    bool asFloat(float& out) const;
    bool asTimespan(int64_t& out) const; // "Timespan" or "varint"
    // "string": the text; other types: the fallback.
    const char* stringText(const char* fallback) const;
    // The text length without the terminator of a "string" (0 for other types).
    uint32_t stringLength() const;
    bool getString(CString& out) const;
    bool getString(String& out) const;
    bool appendStringTo(TextBuffer& buffer) const;
    bool blob(const uint8_t*& data, uint32_t& length) const;
    // A copy of a "Blob" payload in a new[] block (delete[] it); null for other types.
    uint8_t* blobCopy(uint32_t& length) const;
    bool guid(Guid& out) const;
    Guid guidOr(const Guid& fallback) const;
    bool objectId(DbObjectId& out) const;
    // "SHA1", "Attachment", or a "string" of 40 hexadecimal digits.
    bool sha1(Sha1Digest& out) const;
    Sha1Digest sha1Or(const Sha1Digest& fallback) const;

    // Past the type byte and the name.
    const uint8_t* skipName() const { return m_payload; }
    // Past a string payload's length varint.
    const uint8_t* stringAfterLength() const;

    // The members of an "Array" or "DbObject" element; empty for other types.
    DbMemberRange members() const;

private:
    const uint8_t* m_data;
    const char* m_name;
    const uint8_t* m_payload;
};

// The members of an object or array: [first member, end of element). Iteration stops at the
// "Eoo" member, at the end, or at a member whose size is not defined.
class DbMemberRange
{
public:
    DbMemberRange() = default;
    DbMemberRange(const uint8_t* first, const uint8_t* end) : m_cursor(first), m_end(end) {}

    bool atEnd() const { return m_cursor >= m_end; }
    // The member at the cursor (the "none" view at the end).
    DbElement current() const;
    // cursor = min(cursor + member size, end); a member of undefined size moves to the end.
    void advance();
    // The next member before the "Eoo" into out, then advance; false when there is none.
    bool next(DbElement& out);

    const uint8_t* cursor() const { return m_cursor; }
    const uint8_t* end() const { return m_end; }

private:
    const uint8_t* m_cursor = nullptr;
    const uint8_t* m_end = nullptr;
};

// ---- Shared buffers and references -----------------------------------------------------------

enum DbOwnerKind : uint8_t
{
    DbOwnerKind_None = 0,   // the buffer is not owned
    DbOwnerKind_Block = 1,  // a heap block released by address through the page table
    DbOwnerKind_Object = 2, // belongs to a reference-counted blob, released at its last count
};

// The owner record of a buffer, allocated 16-byte aligned. The first word holds the 16-bit
// reference count (low half), a zero byte and the owner kind (high byte); only the low 16 bits
// decide when the record goes. The block size is known for buffers made here (0 = unknown).
class DbSharedBuffer
{
public:
    // A new record with count 1 over the block: not owned, a heap block, or a blob (whose own
    // count is incremented). Null when the record cannot be allocated.
    static DbSharedBuffer* borrow(const void* block, uint32_t size);
    static DbSharedBuffer* ownBlock(void* block, uint32_t size);
    static DbSharedBuffer* shareObject(HashedBlob* object);

    void addRef();
    // Drops one count; at 0 releases the block by its kind, then the record.
    void release();

    uint16_t refCount() const { return uint16_t(m_word.load(std::memory_order_relaxed)); }
    DbOwnerKind ownerKind() const
    {
        return DbOwnerKind(m_word.load(std::memory_order_relaxed) >> 24);
    }
    void* block() const { return m_block; }
    uint32_t blockSize() const { return m_blockSize; }

private:
    static DbSharedBuffer* create(DbOwnerKind kind, void* block, uint32_t size);

    std::atomic<uint32_t> m_word;
    uint32_t m_blockSize;
    void* m_block;
};
static_assert(sizeof(DbSharedBuffer) == 16, "owner record: count word, size, block pointer");

struct DbValidationReporter
{
    void* user;
    void (*report)(void* user, const char* message);
};

// Visitors of digests found in a document (the 20 payload bytes).
using DbDigestVisitor = void (*)(void* user, const uint8_t* digest);

// A counted reference to an element (normally a root). A null buffer means the memory is owned
// elsewhere (a builder, a static, a caller's block). The default reference is the shared empty
// object.
class DbObjectRef
{
public:
    DbObjectRef();
    // Refers to the element and takes a new count on the buffer (when there is one).
    DbObjectRef(const uint8_t* element, DbSharedBuffer* buffer);
    DbObjectRef(const DbObjectRef& other);
    DbObjectRef(DbObjectRef&& other) noexcept;
    DbObjectRef& operator=(const DbObjectRef& other);
    DbObjectRef& operator=(DbObjectRef&& other) noexcept;
    ~DbObjectRef();

    // Takes over a count the caller holds.
    static DbObjectRef adopt(const uint8_t* element, DbSharedBuffer* buffer);
    // Memory owned elsewhere.
    static DbObjectRef borrowed(const uint8_t* element) { return DbObjectRef(element, nullptr); }
    // A copy of the element (its full size) in a new block of the allocator (alignment 4),
    // owned by the reference. The shared empty object when memory runs out.
    DbObjectRef copyOwned(Allocator* allocator) const;
    // Reads the stream's remaining bytes into one owned block (pieces of at most 128 KB). The
    // shared empty object when the stream is empty, too large or fails.
    static DbObjectRef fromStream(Stream& stream);
    // A reference to the attachment's data, sharing its data holder.
    static DbObjectRef fromAttachment(const DbAttachment& attachment);

    // Takes the new buffer's count, then releases the old one.
    void assign(const DbObjectRef& other) { *this = other; }
    void addRef();
    // Drops this reference's count and points it at the shared empty object.
    void release();

    const uint8_t* data() const { return m_data; }
    DbSharedBuffer* buffer() const { return m_buffer; }
    DbElement element() const { return DbElement(m_data); }
    uint32_t typeCode() const { return m_data[0] & kDbTypeMask; }
    bool isObject() const { return typeCode() == DbObjectType_DbObject; }
    bool isArray() const { return typeCode() == DbObjectType_Array; }
    int64_t size() const { return element().size(); }
    bool isEmptyDocument() const { return element().isEmptyDocument(); }
    // A reference to an element inside this one, sharing this buffer.
    DbObjectRef refTo(const DbElement& inner) const { return DbObjectRef(inner.data(), m_buffer); }

    DbMemberRange members() const { return element().members(); }
    // The member named by the first length bytes of name (length -1: the whole text).
    DbElement find(const char* name, int32_t length = -1) const;
    // Dotted paths (a.b.c); "a.*" answers a itself. A path that continues below a member
    // that is neither an object nor an array, or below an empty document, answers "none".
    DbElement findPath(const char* path) const;
    uint32_t memberCount() const;
    DbElement memberAt(uint32_t index) const;
    // When this element is a "DbObject": out refers to it (sharing the buffer) and true.
    bool asObject(DbObjectRef& out) const;

    // Depth-first over every member (into "Array" and "DbObject" members): "SHA1" and
    // "Attachment" payloads, or "Attachment" payloads only.
    void forEachSha1(DbDigestVisitor visitor, void* user) const;
    void forEachAttachment(DbDigestVisitor visitor, void* user) const;
    template <class F> void forEachSha1(F&& f) const
    {
        using Fn = std::remove_cvref_t<F>;
        forEachSha1([](void* u, const uint8_t* d) { (*static_cast<Fn*>(u))(d); },
                    const_cast<Fn*>(&f));
    }
    template <class F> void forEachAttachment(F&& f) const
    {
        using Fn = std::remove_cvref_t<F>;
        forEachAttachment([](void* u, const uint8_t* d) { (*static_cast<Fn*>(u))(d); },
                          const_cast<Fn*>(&f));
    }

    // The operator named by a "DbObject"'s first member; 11 for other elements.
    DbQueryOperator conditionOperator() const;
    // The MD5 of the element's bytes (its full size) into 16 bytes.
    void md5(uint8_t* digest) const;

    // Checks the internal consistency of a root and reports the first fault to the reporter.
    // Without an available size the element's declared size is trusted to lie in memory (or
    // the owning block's size bounds it, when known); with one, nothing past it is read.
    bool validate(const DbValidationReporter& reporter) const;
    bool validate(const DbValidationReporter& reporter, uint64_t available) const;
    // Validates with the engine's default reporter (debug output).
    bool validateDefault() const;

private:
    const uint8_t* m_data;
    DbSharedBuffer* m_buffer;
};

static_assert(sizeof(DbObjectRef) == 2 * sizeof(void*), "a reference is two pointers");
static_assert(sizeof(DbElement) == 3 * sizeof(void*), "a view is three pointers");

// Checks the element at data, reading nothing at or past data + available.
bool validateDbObject(const uint8_t* data, uint64_t available,
                      const DbValidationReporter& reporter);
// The engine's default reporter: writes each message to the debug output.
const DbValidationReporter& defaultDbValidationReporter();

} // namespace km
