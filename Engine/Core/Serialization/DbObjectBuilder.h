// DbObjectBuilder: the writer of binary object documents. Members are appended front to back
// into one growing buffer; closing writes the root's type byte and size in front of them and
// hands the buffer to the returned DbObjectRef.
//
// The first 6 bytes of the buffer are reserved for the root's type byte and a size varint of
// up to 5 bytes, so closing never moves the content: the root starts at offset 5 - k, k being
// the varint's length. Growth takes max(length + n, capacity x 1.1, initial capacity). A builder
// constructed with a non-zero initial capacity owns its buffers; one over a caller's block owns
// only what it allocates after outgrowing it. Nested members are written by child builders
// whose results are appended to the parent; attachments entered in a child travel up with it.
//
// Entry points: DbObjectBuilder (typed appends appendNull ... appendTimespan, copies
// appendObject/appendArray/appendHomoArray/appendElementAs/appendElement/
// appendMembers/appendProjection, raw appends, appendMinValue/appendMaxValue, beginMember with
// DbMemberSlot (openChild, write*), appendChild*, close/finish/ finishArray/finishHomoArray,
// closeWithAttachments, reset; openContainer/openContainerPayload/closeContainer for
// streaming readers that nest in place, reserve for a known input size); DbRecordId.
//
// Builder rules: the buffer's first 6 bytes are reserved for the root header, so close writes the
// type byte and size varint in place and the root starts at offset 5 - k (k = varint bytes; the
// empty document 82 01 00 at offset 4). Growth is max(length + n, capacity x 1.1, initial
// capacity); allocation failure or a document past 4 GB stops the program. A builder made over a
// caller's block returns a borrowed reference while the document fits the block. After close the
// next append starts a new document. Child attachments move up to the parent on appendChild*.
// appendMinValue of the number codes (8-12) is -DBL_MAX, so ranges keep zero and the negatives;
// appendMaxValue always writes: the class maximum where there is one, else the minimum of the next
// code that has one, else an "InternalMax" element.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Serialization/DbObject.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstddef>
#include <cstdint>

namespace km
{

class DbAttachmentMap;
class DbAttachedDocument;
class DbObjectBuilder;

// The three 16-bit numbers of a "RecordId" payload, in stored order.
struct DbRecordId
{
    uint16_t extent;
    uint16_t page;
    uint16_t slot;
};
static_assert(sizeof(DbRecordId) == 6, "a RecordId is three 16-bit numbers");

// The member being opened in a builder: its name and, when asked for, the child builder that
// writes its content. Only the builder makes slots (DbObjectBuilder::beginMember).
class DbMemberSlot
{
public:
    DbObjectBuilder& builder() const { return *m_builder; }
    const char* name() const { return m_hasName ? m_name.c_str() : nullptr; }
    bool hasChild() const { return m_child != nullptr; }

    // The builder of the member's content, created on first use (parent's allocator, initial
    // capacity 64). It is closed as a DbObject and appended under the name when the next
    // member begins or the parent closes.
    DbObjectBuilder& openChild();
    // Closes the open child as a DbObject, appends it under the pending name and destroys it.
    void closePendingChild();

    // One member of the type under the pending name; the name is then cleared.
    DbObjectBuilder& writeGuid(const Guid& value);
    DbObjectBuilder& writeSha1(const Sha1Digest& value);
    DbObjectBuilder& writeBool(bool value);
    DbObjectBuilder& writeInt(int32_t value);
    DbObjectBuilder& writeLong(int64_t value);
    DbObjectBuilder& writeDouble(double value);
    DbObjectBuilder& writeObject(const DbObjectRef& value);
    DbObjectBuilder& writeString(const char* value);

private:
    friend class DbObjectBuilder;
    explicit DbMemberSlot(DbObjectBuilder* builder) : m_builder(builder) {}
    void clearName();
    void destroyChild();

    DbObjectBuilder* m_builder;
    String m_name; // copied: the caller's text need not outlive the call
    bool m_hasName = false;
    DbObjectBuilder* m_child = nullptr;
};

class DbObjectBuilder
{
public:
    static constexpr uint32_t kHeaderReserve = 6;

    // An owning builder over the allocator (null: the engine's default heap). The system uses
    // 64 for builders made on demand and 128 for the JSON and YAML readers.
    explicit DbObjectBuilder(Allocator* allocator = nullptr, uint32_t initialCapacity = 64);
    // A builder writing into the caller's block (at least 6 bytes) until it outgrows it; a
    // document closed inside the block is returned without a shared buffer.
    // Growth allocates from the allocator (null: the engine's default heap).
    DbObjectBuilder(Allocator* allocator, void* block, uint32_t capacity);
    ~DbObjectBuilder();
    DbObjectBuilder(const DbObjectBuilder&) = delete;
    DbObjectBuilder& operator=(const DbObjectBuilder&) = delete;

    // ---- Typed members (a null or empty name writes an unnamed member, bit 7 set) ----------
    void writeHeader(uint8_t type, const char* name);
    void appendNull(const char* name);
    void appendBool(const char* name, bool value);
    void appendInt(const char* name, int32_t value);
    void appendLong(const char* name, int64_t value);
    void appendLong(const char* name, uint32_t low, uint32_t high);
    void appendVarint(const char* name, int64_t value);
    // 32-bit zigzag form.
    void appendVarint32(const char* name, int32_t value);
    void appendFloat(const char* name, float value);
    void appendDouble(const char* name, double value);
    void appendString(const char* name, const char* text);
    void appendString(const char* name, const CString& text);
    // length bytes of text and one zero byte.
    void appendString(const char* name, const char* text, uint32_t length);
    // 16-bit text as UTF-8, 1-3 bytes per unit (surrogates are encoded one by one).
    void appendWideString(const char* name, const char16_t* text);
    void appendObjectId(const char* name, const DbObjectId& id);
    void appendTimestamp(const char* name, uint64_t raw);
    void appendTimestamp(const char* name, const JulianTime& dateTime);
    void appendRecordId(const char* name, const DbRecordId& id);
    void appendGuid(const char* name, const Guid& guid);
    void appendSha1(const char* name, const Sha1Digest& digest);
    void appendBlob(const char* name, const void* data, uint32_t size);
    // The key; the attachment is entered into the attachment set.
    void appendAttachment(const char* name, const DbAttachment& attachment);
    // The key; the attachment is entered only when it has data.
    void appendAttachmentIfData(const char* name, const DbAttachment& attachment);
    void appendTimespan(const char* name, int64_t value);
    // The referenced object or array (its size varint and content), copied. Any other element
    // is written as the empty object.
    void appendObject(const char* name, const DbObjectRef& ref);
    void appendArray(const char* name, const DbObjectRef& ref);
    void appendHomoArray(const char* name, const DbObjectRef& ref);
    // The view's type and payload under a new name; nothing for a type without a size.
    void appendElementAs(const char* name, const DbElement& view);
    // The whole element, name kept; nothing for the "none" view or a type without a size.
    void appendElement(const DbElement& view);
    // Every member of another object or array, verbatim.
    void appendMembers(const DbObjectRef& ref);
    // For each member name of fields: the element findPath finds in source, verbatim; for a
    // name containing ".*", the members of the element found.
    void appendProjection(const DbObjectRef& fields, const DbObjectRef& source);

    // ---- Bounds for range queries ----------------------------------------------------------
    // The smallest value of the type code's class; nothing for codes without one.
    void appendMinValue(const char* name, uint32_t code);
    // A value above every value of the code's class: its largest value where the class has
    // one, else the smallest value of the next class that has one, else "InternalMax".
    void appendMaxValue(const char* name, uint32_t code);

    // Room for n more bytes without growing (a hint from readers that know their input size).
    void reserve(uint32_t n);

    // ---- Raw bytes (no header) -------------------------------------------------------------
    // n bytes at the end, counted as written; the pointer is valid until the next append.
    uint8_t* reserveBytes(uint32_t n)
    {
        if (!m_data || uint64_t(m_length) + n > m_capacity)
            return reserveBytesSlow(n);
        uint8_t* at = m_data + m_length;
        m_length += n;
        return at;
    }
    void appendByte(uint8_t value) { *reserveBytes(1) = value; }
    void appendUint16(uint16_t value);
    void appendUint32(uint32_t value);
    void appendUint64(uint64_t value);
    void appendBytes(const void* data, uint32_t n);
    void appendRawVarint32(uint32_t value);
    void appendRawZigzag32(int32_t value);

    // ---- Children and close ----------------------------------------------------------------
    // Closes any open child and records the pending name.
    DbMemberSlot& beginMember(const char* name);
    // The child's attachments move here, then the child is closed and appended.
    void appendChild(const char* name, DbObjectBuilder& child);
    void appendChildArray(const char* name, DbObjectBuilder& child);
    void appendChildHomoArray(const char* name, DbObjectBuilder& child);

    // ---- Containers written in place (streaming readers) -----------------------------------
    // Opens a container after a container header the caller has written: members appended
    // next are its content. Answers the mark closeContainer takes. Its size goes into a 5-byte
    // slot; closing the document shrinks every slot to the minimal varint in one pass over the
    // buffer, so no level is ever copied into its parent and the bytes are the same as those of
    // child builders. Until then data() shows the slots.
    uint32_t openContainerPayload();
    // The header of an "Array" or "DbObject" member, then openContainerPayload.
    uint32_t openContainer(const char* name, DbObjectType type);
    // Writes the closing "Eoo" of the container at mark (closing containers still open inside
    // it first) and records its size.
    void closeContainer(uint32_t mark);
    // Written bytes for patching in place (valid until the next append).
    uint8_t* bytesAt(uint32_t offset) { return m_data + offset; }

    // Closes as a root of the type (DbObject, Array or HomoArray) and hands the buffer over.
    // The builder is empty afterwards; the next append starts a new document (as after reset).
    DbObjectRef close(DbObjectType type);
    DbObjectRef finish() { return close(DbObjectType_DbObject); }
    DbObjectRef finishArray() { return close(DbObjectType_Array); }
    DbObjectRef finishHomoArray() { return close(DbObjectType_HomoArray); }
    // Closes as a DbObject and returns it with the attachments entered so far (shared).
    DbAttachedDocument closeWithAttachments();
    // Drops the attachments and the buffer and reserves the header bytes again.
    void reset();

    // ---- State -----------------------------------------------------------------------------
    const uint8_t* data() const { return m_data; }
    uint32_t length() const { return m_length; }
    uint32_t capacity() const { return m_capacity; }
    uint32_t initialCapacity() const { return m_initialCapacity; }
    bool ownsBuffer() const { return m_initialCapacity != 0; }
    Allocator* allocator() const { return m_allocator; }
    const DbAttachmentMap* attachments() const { return m_attachments; }
    uint32_t attachmentCount() const;

private:
    friend class DbMemberSlot;
    void grow(uint32_t n);
    uint8_t* reserveBytesSlow(uint32_t n);
    void startDocument();
    void freeBuffer();
    void appendContainer(const char* name, uint8_t type, const DbObjectRef& ref);
    void appendChildAs(const char* name, DbObjectBuilder& child, DbObjectType type);
    void enterAttachment(const DbAttachment& attachment);
    void takeAttachmentsOf(DbObjectBuilder& child);
    void compactContainers();

    // A container opened in place: its size slot, its size once closed, the bytes its closed
    // descendants will give back when their slots shrink, and the container it lies in.
    struct OpenedContainer
    {
        uint32_t at;
        uint32_t size;
        uint32_t saved;
        int32_t parent;
    };

    uint8_t* m_data = nullptr;
    uint32_t m_length = 0;
    uint32_t m_capacity = 0;
    uint32_t m_initialCapacity = 0;
    Allocator* m_allocator = nullptr;
    DbMemberSlot m_slot;
    DbAttachmentMap* m_attachments = nullptr;
    qvstl::vector<OpenedContainer, ContainerAllocator> m_containers; // in opening order
    int32_t m_openContainer = -1; // innermost container still open, -1 for none
};

} // namespace km
