// The document writer: typed and raw appends, range-query bounds, child builders and close.
//
// Invariant while open: m_data holds m_length bytes, the first 6 of them reserved for the root's
// header; every append first makes room through grow, which never fails quietly (running out
// of memory or past a 32-bit length stops the program).
#include "Engine/Core/Serialization/DbObjectBuilder.h"

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Serialization/DbAttachment.h"
#include "Engine/Core/Serialization/DbObjectId.h"
#include "Engine/Core/Text/Guid.h"
#include "Engine/Core/Text/TextAppend.h"
#include "Engine/Core/Text/TextBuffer.h"
#include "Engine/Core/Time/Time.h"
#include "Platform/System/System.h"

#include <cfloat>
#include <cstring>
#include <new>

namespace km
{

namespace
{

// The size varint and content of a container payload (object, array or homogeneous array).
uint32_t containerPayloadSize(const uint8_t* payload)
{
    const uint8_t* cursor = payload;
    const uint32_t n = readVarint32(cursor);
    return uint32_t(cursor - payload) + n;
}

bool isContainer(uint32_t code)
{
    return code == DbObjectType_Array || code == DbObjectType_DbObject ||
           code == DbObjectType_HomoArray;
}

// Payload bytes of a view, containers measured by their size varint; -1 when undefined.
int64_t viewPayloadSize(const DbElement& view)
{
    if (view.payload() && isContainer(view.typeCode()))
        return containerPayloadSize(view.payload());
    return view.payloadSize();
}

const uint8_t s_emptyPayload[2] = {0x01, 0x00};

} // namespace

// ---- DbMemberSlot ----------------------------------------------------------------------------

DbObjectBuilder& DbMemberSlot::openChild()
{
    if (!m_child)
    {
        void* memory =
            m_builder->m_allocator->alloc(sizeof(DbObjectBuilder), alignof(DbObjectBuilder));
        if (!memory)
            Platform::fatal("DbObjectBuilder: out of memory for a child builder");
        m_child = new (memory) DbObjectBuilder(m_builder->m_allocator, 64);
    }
    return *m_child;
}

void DbMemberSlot::destroyChild()
{
    if (!m_child)
        return;
    DbObjectBuilder* child = m_child;
    m_child = nullptr;
    Allocator* allocator = child->m_allocator;
    child->~DbObjectBuilder();
    allocator->free(child);
}

void DbMemberSlot::closePendingChild()
{
    if (!m_child)
        return;
    DbObjectBuilder* child = m_child;
    m_child = nullptr; // the parent's appends below must not see it as open
    m_builder->appendChild(name(), *child);
    m_child = child;
    destroyChild();
    clearName();
}

void DbMemberSlot::clearName()
{
    m_name.clear();
    m_hasName = false;
}

DbObjectBuilder& DbMemberSlot::writeGuid(const Guid& value)
{
    m_builder->appendGuid(name(), value);
    clearName();
    return *m_builder;
}

DbObjectBuilder& DbMemberSlot::writeSha1(const Sha1Digest& value)
{
    m_builder->appendSha1(name(), value);
    clearName();
    return *m_builder;
}

DbObjectBuilder& DbMemberSlot::writeBool(bool value)
{
    m_builder->appendBool(name(), value);
    clearName();
    return *m_builder;
}

DbObjectBuilder& DbMemberSlot::writeInt(int32_t value)
{
    m_builder->appendInt(name(), value);
    clearName();
    return *m_builder;
}

DbObjectBuilder& DbMemberSlot::writeLong(int64_t value)
{
    m_builder->appendLong(name(), value);
    clearName();
    return *m_builder;
}

DbObjectBuilder& DbMemberSlot::writeDouble(double value)
{
    m_builder->appendDouble(name(), value);
    clearName();
    return *m_builder;
}

DbObjectBuilder& DbMemberSlot::writeObject(const DbObjectRef& value)
{
    m_builder->appendObject(name(), value);
    clearName();
    return *m_builder;
}

DbObjectBuilder& DbMemberSlot::writeString(const char* value)
{
    m_builder->appendString(name(), value ? value : "");
    clearName();
    return *m_builder;
}

// ---- Construction and growth -----------------------------------------------------------------

DbObjectBuilder::DbObjectBuilder(Allocator* allocator, uint32_t initialCapacity)
    : m_initialCapacity(initialCapacity ? initialCapacity : kHeaderReserve),
      m_allocator(allocator ? allocator : &g_defaultAllocator), m_slot(this)
{
    startDocument();
}

DbObjectBuilder::DbObjectBuilder(Allocator* allocator, void* block, uint32_t capacity)
    : m_data(static_cast<uint8_t*>(block)), m_capacity(block ? capacity : 0),
      m_allocator(allocator ? allocator : &g_defaultAllocator), m_slot(this)
{
    if (!m_data)
        m_capacity = 0;
    startDocument();
}

DbObjectBuilder::~DbObjectBuilder()
{
    m_slot.destroyChild();
    delete m_attachments;
    freeBuffer();
}

void DbObjectBuilder::freeBuffer()
{
    if (m_data && ownsBuffer())
        m_allocator->free(m_data);
    m_data = nullptr;
    m_length = 0;
    m_capacity = 0;
}

void DbObjectBuilder::startDocument()
{
    m_length = 0;
    if (!m_data || m_capacity < kHeaderReserve)
        grow(kHeaderReserve);
    m_length = kHeaderReserve;
}

void DbObjectBuilder::grow(uint32_t n)
{
    const uint64_t needed = uint64_t(m_length) + n;
    if (needed > 0xFFFFFFF0u)
        Platform::fatal("DbObjectBuilder: a document may not pass 4 GB (%llu bytes asked)",
                        static_cast<unsigned long long>(needed));
    uint64_t wanted = needed;
    const uint64_t grown = uint64_t(double(m_capacity) * 1.1);
    if (grown > wanted)
        wanted = grown;
    if (m_initialCapacity > wanted)
        wanted = m_initialCapacity;
    if (wanted > 0xFFFFFFF0u)
        wanted = 0xFFFFFFF0u;
    uint8_t* block = static_cast<uint8_t*>(m_allocator->alloc(uint32_t(wanted), 4));
    if (!block)
        Platform::fatal("DbObjectBuilder: out of memory (%llu bytes)",
                        static_cast<unsigned long long>(wanted));
    if (m_length)
        std::memcpy(block, m_data, m_length);
    if (m_initialCapacity != 0)
    {
        if (m_data)
            m_allocator->free(m_data);
    }
    else
        m_initialCapacity = uint32_t(wanted); // owns its buffers from now on
    m_data = block;
    m_capacity = uint32_t(wanted);
}

void DbObjectBuilder::reserve(uint32_t n)
{
    if (!m_data)
        startDocument();
    if (uint64_t(m_length) + n > m_capacity)
        grow(n);
}

uint8_t* DbObjectBuilder::reserveBytesSlow(uint32_t n)
{
    // After a close the next append begins a new document.
    if (!m_data)
        startDocument();
    if (uint64_t(m_length) + n > m_capacity)
        grow(n);
    uint8_t* at = m_data + m_length;
    m_length += n;
    return at;
}

// ---- Raw bytes -------------------------------------------------------------------------------

void DbObjectBuilder::appendUint16(uint16_t value)
{
    std::memcpy(reserveBytes(2), &value, 2);
}

void DbObjectBuilder::appendUint32(uint32_t value)
{
    std::memcpy(reserveBytes(4), &value, 4);
}

void DbObjectBuilder::appendUint64(uint64_t value)
{
    std::memcpy(reserveBytes(8), &value, 8);
}

void DbObjectBuilder::appendBytes(const void* data, uint32_t n)
{
    if (n)
        std::memcpy(reserveBytes(n), data, n);
}

void DbObjectBuilder::appendRawVarint32(uint32_t value)
{
    uint8_t* at = reserveBytes(5);
    uint8_t* end = writeVarint32(at, value);
    m_length -= uint32_t(5 - (end - at));
}

void DbObjectBuilder::appendRawZigzag32(int32_t value)
{
    appendRawVarint32(zigzagEncode32(value));
}

// ---- Typed members ---------------------------------------------------------------------------

void DbObjectBuilder::writeHeader(uint8_t type, const char* name)
{
    if (!name || !*name)
    {
        appendByte(uint8_t(type | kDbUnnamedFlag));
        return;
    }
    const size_t length = std::strlen(name);
    if (length >= 0xFFFFFFF0u)
        Platform::fatal("DbObjectBuilder: member name too long");
    uint8_t* at = reserveBytes(uint32_t(length) + 2);
    at[0] = type & kDbTypeMask;
    std::memcpy(at + 1, name, length + 1);
}

void DbObjectBuilder::appendNull(const char* name)
{
    writeHeader(DbObjectType_Null, name);
}

void DbObjectBuilder::appendBool(const char* name, bool value)
{
    writeHeader(DbObjectType_Bool, name);
    appendByte(value ? 1 : 0);
}

void DbObjectBuilder::appendInt(const char* name, int32_t value)
{
    writeHeader(DbObjectType_Int, name);
    appendUint32(uint32_t(value));
}

void DbObjectBuilder::appendLong(const char* name, int64_t value)
{
    writeHeader(DbObjectType_Long, name);
    appendUint64(uint64_t(value));
}

void DbObjectBuilder::appendLong(const char* name, uint32_t low, uint32_t high)
{
    appendLong(name, int64_t(uint64_t(high) << 32 | low));
}

void DbObjectBuilder::appendVarint(const char* name, int64_t value)
{
    writeHeader(DbObjectType_Varint, name);
    uint8_t* at = reserveBytes(10);
    uint8_t* end = writeZigzag64(at, value);
    m_length -= uint32_t(10 - (end - at));
}

void DbObjectBuilder::appendVarint32(const char* name, int32_t value)
{
    writeHeader(DbObjectType_Varint, name);
    appendRawZigzag32(value);
}

void DbObjectBuilder::appendFloat(const char* name, float value)
{
    writeHeader(DbObjectType_Float, name);
    std::memcpy(reserveBytes(4), &value, 4);
}

void DbObjectBuilder::appendDouble(const char* name, double value)
{
    writeHeader(DbObjectType_Double, name);
    std::memcpy(reserveBytes(8), &value, 8);
}

void DbObjectBuilder::appendString(const char* name, const char* text)
{
    if (!text)
        text = "";
    const size_t length = std::strlen(text);
    if (length >= 0xFFFFFFF0u)
        Platform::fatal("DbObjectBuilder: string too long");
    appendString(name, text, uint32_t(length));
}

void DbObjectBuilder::appendString(const char* name, const CString& text)
{
    appendString(name, text.c_str());
}

void DbObjectBuilder::appendString(const char* name, const char* text, uint32_t length)
{
    if (length >= 0xFFFFFFF0u)
        Platform::fatal("DbObjectBuilder: string too long");
    writeHeader(DbObjectType_String, name);
    appendRawVarint32(length + 1);
    appendBytes(text, length);
    appendByte(0);
}

void DbObjectBuilder::appendWideString(const char* name, const char16_t* text)
{
    char storage[128];
    TextBuffer buffer(storage, sizeof(storage));
    buffer.setGrowable();
    if (text)
        appendUtf8FromWide(text, buffer);
    appendString(name, buffer.c_str(), uint32_t(buffer.length()));
}

void DbObjectBuilder::appendObjectId(const char* name, const DbObjectId& id)
{
    writeHeader(DbObjectType_ObjectId, name);
    appendBytes(id.bytes, sizeof(id.bytes));
}

void DbObjectBuilder::appendTimestamp(const char* name, uint64_t raw)
{
    writeHeader(DbObjectType_Timestamp, name);
    appendUint64(raw);
}

void DbObjectBuilder::appendTimestamp(const char* name, const JulianTime& dateTime)
{
    // Engine seconds since the Julian epoch to 100-nanosecond intervals since 1601-01-01.
    const int64_t seconds = dateTime.getRaw() - 210866803200ll + 11644473600ll;
    appendTimestamp(name, uint64_t(seconds) * 10000000ull);
}

void DbObjectBuilder::appendRecordId(const char* name, const DbRecordId& id)
{
    writeHeader(DbObjectType_RecordId, name);
    appendUint32(uint32_t(id.extent) | uint32_t(id.page) << 16);
    appendUint16(id.slot);
}

void DbObjectBuilder::appendGuid(const char* name, const Guid& guid)
{
    writeHeader(DbObjectType_Guid, name);
    appendBytes(&guid, sizeof(Guid));
}

void DbObjectBuilder::appendSha1(const char* name, const Sha1Digest& digest)
{
    writeHeader(DbObjectType_Sha1, name);
    appendBytes(digest.bytes, kDbSha1Size);
}

void DbObjectBuilder::appendBlob(const char* name, const void* data, uint32_t size)
{
    writeHeader(DbObjectType_Blob, name);
    appendRawVarint32(size);
    appendBytes(data, size);
}

void DbObjectBuilder::enterAttachment(const DbAttachment& attachment)
{
    if (!m_attachments)
        m_attachments = new DbAttachmentMap();
    m_attachments->insert(attachment);
}

void DbObjectBuilder::appendAttachment(const char* name, const DbAttachment& attachment)
{
    writeHeader(DbObjectType_Attachment, name);
    appendBytes(attachment.key().bytes, kDbSha1Size);
    enterAttachment(attachment);
}

void DbObjectBuilder::appendAttachmentIfData(const char* name, const DbAttachment& attachment)
{
    writeHeader(DbObjectType_Attachment, name);
    appendBytes(attachment.key().bytes, kDbSha1Size);
    if (attachment.data())
        enterAttachment(attachment);
}

void DbObjectBuilder::appendTimespan(const char* name, int64_t value)
{
    writeHeader(DbObjectType_Timespan, name);
    uint8_t* at = reserveBytes(10);
    uint8_t* end = writeZigzag64(at, value);
    m_length -= uint32_t(10 - (end - at));
}

void DbObjectBuilder::appendContainer(const char* name, uint8_t type, const DbObjectRef& ref)
{
    const DbElement view = ref.element();
    const uint8_t* payload = s_emptyPayload;
    uint32_t size = sizeof(s_emptyPayload);
    if (view.payload() && isContainer(view.typeCode()))
    {
        payload = view.payload();
        size = containerPayloadSize(payload);
    }
    writeHeader(type, name);
    appendBytes(payload, size);
}

void DbObjectBuilder::appendObject(const char* name, const DbObjectRef& ref)
{
    const uint32_t code = ref.typeCode();
    appendContainer(name, uint8_t(isContainer(code) ? code : uint32_t(DbObjectType_DbObject)), ref);
}

void DbObjectBuilder::appendArray(const char* name, const DbObjectRef& ref)
{
    appendContainer(name, DbObjectType_Array, ref);
}

void DbObjectBuilder::appendHomoArray(const char* name, const DbObjectRef& ref)
{
    appendContainer(name, DbObjectType_HomoArray, ref);
}

void DbObjectBuilder::appendElementAs(const char* name, const DbElement& view)
{
    if (view.isEoo())
        return;
    const int64_t size = viewPayloadSize(view);
    if (size < 0)
        return;
    writeHeader(uint8_t(view.typeCode()), name);
    appendBytes(view.payload(), uint32_t(size));
}

void DbObjectBuilder::appendElement(const DbElement& view)
{
    if (view.isEoo())
        return;
    const int64_t payload = viewPayloadSize(view);
    if (payload < 0)
        return;
    const int64_t size = (view.payload() - view.data()) + payload;
    appendBytes(view.data(), uint32_t(size));
}

void DbObjectBuilder::appendMembers(const DbObjectRef& ref)
{
    DbMemberRange range = ref.members();
    DbElement member;
    while (range.next(member))
        appendElement(member);
}

void DbObjectBuilder::appendProjection(const DbObjectRef& fields, const DbObjectRef& source)
{
    DbMemberRange range = fields.members();
    DbElement field;
    while (range.next(field))
    {
        const DbElement found = source.findPath(field.name());
        if (found.isEoo())
            continue;
        if (std::strstr(field.name(), ".*"))
        {
            DbMemberRange inner = found.members();
            DbElement member;
            while (inner.next(member))
                appendElement(member);
        }
        else
            appendElement(found);
    }
}

// ---- Bounds ----------------------------------------------------------------------------------

namespace
{

bool isNumberCode(uint32_t code)
{
    return code >= DbObjectType_Int && code <= DbObjectType_Double;
}

} // namespace

void DbObjectBuilder::appendMinValue(const char* name, uint32_t code)
{
    // Numbers start at the most negative double, so a range keeps zero and the negatives.
    if (isNumberCode(code))
    {
        appendDouble(name, -DBL_MAX);
        return;
    }
    switch (code)
    {
    case DbObjectType_DbObject:
    {
        const DbObjectId zero{};
        appendObjectId(name, zero);
        break;
    }
    case DbObjectType_Bool:
        appendBool(name, false);
        break;
    case DbObjectType_String:
        appendString(name, "", 0);
        break;
    case DbObjectType_Timestamp:
        appendTimestamp(name, uint64_t(0));
        break;
    default:
        break;
    }
}

void DbObjectBuilder::appendMaxValue(const char* name, uint32_t code)
{
    if (isNumberCode(code))
    {
        appendDouble(name, DBL_MAX);
        return;
    }
    switch (code)
    {
    case DbObjectType_ObjectId:
    {
        DbObjectId id;
        std::memset(id.bytes, 0xFF, sizeof(id.bytes));
        appendObjectId(name, id);
        return;
    }
    case DbObjectType_Bool:
        appendBool(name, true);
        return;
    default:
        break;
    }
    // The smallest value of the next code that has one; past the last, "InternalMax".
    for (uint32_t next = code + 1; next < DbObjectType_InternalMax; ++next)
    {
        const uint32_t before = m_length;
        appendMinValue(name, next);
        if (m_length != before)
            return;
    }
    writeHeader(DbObjectType_InternalMax, name);
}

// ---- Children and close ----------------------------------------------------------------------

DbMemberSlot& DbObjectBuilder::beginMember(const char* name)
{
    m_slot.closePendingChild();
    m_slot.m_hasName = name != nullptr;
    m_slot.m_name = name ? name : "";
    return m_slot;
}

void DbObjectBuilder::takeAttachmentsOf(DbObjectBuilder& child)
{
    if (!child.m_attachments)
        return;
    if (!m_attachments)
    {
        m_attachments = child.m_attachments;
        child.m_attachments = nullptr;
        return;
    }
    child.m_attachments->forEach([this](const DbAttachment& a) { m_attachments->insert(a); });
    delete child.m_attachments;
    child.m_attachments = nullptr;
}

void DbObjectBuilder::appendChildAs(const char* name, DbObjectBuilder& child, DbObjectType type)
{
    takeAttachmentsOf(child);
    DbObjectRef closed = child.close(type);
    appendContainer(name, uint8_t(type), closed);
    closed.release();
}

void DbObjectBuilder::appendChild(const char* name, DbObjectBuilder& child)
{
    appendChildAs(name, child, DbObjectType_DbObject);
}

void DbObjectBuilder::appendChildArray(const char* name, DbObjectBuilder& child)
{
    appendChildAs(name, child, DbObjectType_Array);
}

void DbObjectBuilder::appendChildHomoArray(const char* name, DbObjectBuilder& child)
{
    appendChildAs(name, child, DbObjectType_HomoArray);
}

namespace
{
constexpr uint32_t kSizeSlot = 5;

uint32_t varintLength(uint32_t value)
{
    uint32_t k = 1;
    while (value >= 0x80)
    {
        value >>= 7;
        ++k;
    }
    return k;
}
} // namespace

uint32_t DbObjectBuilder::openContainerPayload()
{
    const uint32_t at = reserveBytes(kSizeSlot) - m_data;
    m_containers.push_back({at, 0, 0, m_openContainer});
    m_openContainer = int32_t(m_containers.size() - 1);
    return uint32_t(m_openContainer);
}

uint32_t DbObjectBuilder::openContainer(const char* name, DbObjectType type)
{
    writeHeader(type, name);
    return openContainerPayload();
}

void DbObjectBuilder::closeContainer(uint32_t mark)
{
    if (mark >= m_containers.size())
        return;
    while (m_openContainer >= int32_t(mark))
    {
        appendByte(0); // the container's "Eoo"
        OpenedContainer& c = m_containers[uint32_t(m_openContainer)];
        c.size = m_length - (c.at + kSizeSlot) - c.saved;
        m_openContainer = c.parent;
        if (c.parent >= 0)
            m_containers[uint32_t(c.parent)].saved += c.saved + kSizeSlot - varintLength(c.size);
    }
}

void DbObjectBuilder::compactContainers()
{
    if (m_containers.empty())
        return;
    if (m_openContainer >= 0)
        closeContainer(0);
    // Slots lie in opening order, so one front-to-back pass moves every byte at most once.
    uint32_t write = m_containers[0].at;
    uint32_t read = write;
    for (const OpenedContainer& c : m_containers)
    {
        const uint32_t gap = c.at - read;
        std::memmove(m_data + write, m_data + read, gap);
        write += gap;
        write = uint32_t(writeVarint32(m_data + write, c.size) - m_data);
        read = c.at + kSizeSlot;
    }
    std::memmove(m_data + write, m_data + read, m_length - read);
    m_length = write + (m_length - read);
    m_containers.clear();
    m_openContainer = -1;
}

DbObjectRef DbObjectBuilder::close(DbObjectType type)
{
    m_slot.closePendingChild();
    m_slot.clearName();
    if (!m_data)
        startDocument();
    compactContainers();

    appendByte(0);                                // the root's "Eoo"
    const uint32_t n = m_length - kHeaderReserve; // members and the "Eoo"
    uint8_t varint[5];
    const uint32_t k = uint32_t(writeVarint32(varint, n) - varint);
    uint8_t* root = m_data + (kHeaderReserve - 1 - k);
    root[0] = uint8_t(type | kDbUnnamedFlag);
    std::memcpy(root + 1, varint, k);

    uint8_t* block = m_data;
    const uint32_t capacity = m_capacity;
    const bool owned = ownsBuffer();
    m_data = nullptr;
    m_length = 0;
    m_capacity = 0;
    if (!owned)
        return DbObjectRef::borrowed(root);
    DbSharedBuffer* record = DbSharedBuffer::ownBlock(block, capacity);
    if (!record)
        Platform::fatal("DbObjectBuilder: out of memory for a buffer record");
    return DbObjectRef::adopt(root, record);
}

DbAttachedDocument DbObjectBuilder::closeWithAttachments()
{
    DbAttachedDocument document;
    document.setRoot(close(DbObjectType_DbObject));
    if (m_attachments)
        m_attachments->forEach([&](const DbAttachment& a) { document.addAttachment(a); });
    return document;
}

void DbObjectBuilder::reset()
{
    m_slot.destroyChild();
    m_slot.clearName();
    delete m_attachments;
    m_attachments = nullptr;
    m_containers.clear();
    m_openContainer = -1;
    freeBuffer();
    startDocument();
}

uint32_t DbObjectBuilder::attachmentCount() const
{
    return m_attachments ? m_attachments->size() : 0;
}

} // namespace km
