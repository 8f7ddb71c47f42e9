// Shared document buffers, counted references, lookups and the validator.
//
// The validator walks with an explicit stack rather than recursion, so a deeply nested document
// from outside cannot exhaust the thread's stack; it measures every element against the bytes
// that remain in its parent before looking inside it, so it never reads outside the root.
#include "Engine/Core/Serialization/DbObject.h"

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/OwnerAllocation.h"
#include "Engine/Core/Serialization/DbAttachment.h"
#include "Engine/Core/Serialization/detail/DbLayout.h"
#include "Engine/Core/Stream/Digest.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Text/TextAppend.h"
#include "Engine/Core/Text/TextBuffer.h"
#include "External/Qv/qvstl/Vector.h"
#include "Platform/System/System.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace km
{

// ---- DbSharedBuffer --------------------------------------------------------------------------

DbSharedBuffer* DbSharedBuffer::create(DbOwnerKind kind, void* block, uint32_t size)
{
    void* memory = g_defaultAllocator.alloc(sizeof(DbSharedBuffer), 16);
    if (!memory)
        return nullptr;
    DbSharedBuffer* record = static_cast<DbSharedBuffer*>(memory);
    new (&record->m_word) std::atomic<uint32_t>(1u | uint32_t(kind) << 24);
    record->m_blockSize = size;
    record->m_block = block;
    return record;
}

DbSharedBuffer* DbSharedBuffer::borrow(const void* block, uint32_t size)
{
    return create(DbOwnerKind_None, const_cast<void*>(block), size);
}

DbSharedBuffer* DbSharedBuffer::ownBlock(void* block, uint32_t size)
{
    return create(DbOwnerKind_Block, block, size);
}

DbSharedBuffer* DbSharedBuffer::shareObject(HashedBlob* object)
{
    DbSharedBuffer* record = create(DbOwnerKind_Object, object, object ? object->size() : 0);
    if (record && object)
        object->addRef();
    return record;
}

void DbSharedBuffer::addRef()
{
    m_word.fetch_add(1, std::memory_order_relaxed);
}

void DbSharedBuffer::release()
{
    const uint32_t before = m_word.fetch_sub(1, std::memory_order_acq_rel);
    if (((before - 1) & 0xFFFF) != 0)
        return;
    switch (DbOwnerKind(before >> 24))
    {
    case DbOwnerKind_Block:
        engineFreeSized(m_block, m_blockSize);
        break;
    case DbOwnerKind_Object:
        if (m_block)
            static_cast<HashedBlob*>(m_block)->release();
        break;
    default:
        break;
    }
    engineFreeSized(this, sizeof(DbSharedBuffer));
}

// ---- DbObjectRef -----------------------------------------------------------------------------

DbObjectRef::DbObjectRef() : m_data(DbObject::kEmptyObject), m_buffer(nullptr) {}

DbObjectRef::DbObjectRef(const uint8_t* element, DbSharedBuffer* buffer)
    : m_data(element ? element : DbObject::kEmptyObject), m_buffer(element ? buffer : nullptr)
{
    if (m_buffer)
        m_buffer->addRef();
}

DbObjectRef::DbObjectRef(const DbObjectRef& other) : m_data(other.m_data), m_buffer(other.m_buffer)
{
    if (m_buffer)
        m_buffer->addRef();
}

DbObjectRef::DbObjectRef(DbObjectRef&& other) noexcept
    : m_data(other.m_data), m_buffer(other.m_buffer)
{
    other.m_data = DbObject::kEmptyObject;
    other.m_buffer = nullptr;
}

DbObjectRef& DbObjectRef::operator=(const DbObjectRef& other)
{
    // The new count first: assigning a reference to itself (or to one sharing the buffer) must
    // not free the buffer in between.
    if (other.m_buffer)
        other.m_buffer->addRef();
    DbSharedBuffer* old = m_buffer;
    m_data = other.m_data;
    m_buffer = other.m_buffer;
    if (old)
        old->release();
    return *this;
}

DbObjectRef& DbObjectRef::operator=(DbObjectRef&& other) noexcept
{
    if (this != &other)
    {
        DbSharedBuffer* old = m_buffer;
        m_data = other.m_data;
        m_buffer = other.m_buffer;
        other.m_data = DbObject::kEmptyObject;
        other.m_buffer = nullptr;
        if (old)
            old->release();
    }
    return *this;
}

DbObjectRef::~DbObjectRef()
{
    if (m_buffer)
        m_buffer->release();
}

DbObjectRef DbObjectRef::adopt(const uint8_t* element, DbSharedBuffer* buffer)
{
    DbObjectRef ref;
    if (element)
    {
        ref.m_data = element;
        ref.m_buffer = buffer;
    }
    else if (buffer)
    {
        buffer->release();
    }
    return ref;
}

void DbObjectRef::addRef()
{
    if (m_buffer)
        m_buffer->addRef();
}

void DbObjectRef::release()
{
    DbSharedBuffer* old = m_buffer;
    m_data = DbObject::kEmptyObject;
    m_buffer = nullptr;
    if (old)
        old->release();
}

DbObjectRef DbObjectRef::copyOwned(Allocator* allocator) const
{
    const int64_t size = this->size();
    if (size <= 0 || size > int64_t(0xFFFFFFF0u) || !allocator)
        return DbObjectRef();
    void* block = allocator->alloc(uint32_t(size), 4);
    if (!block)
        return DbObjectRef();
    std::memcpy(block, m_data, size_t(size));
    DbSharedBuffer* record = DbSharedBuffer::ownBlock(block, uint32_t(size));
    if (!record)
    {
        engineFreeSized(block, size_t(size));
        return DbObjectRef();
    }
    return adopt(static_cast<const uint8_t*>(block), record);
}

DbObjectRef DbObjectRef::fromStream(Stream& stream)
{
    constexpr uint64_t kPiece = 0x20000;
    const uint64_t size = stream.remaining();
    if (size == 0 || size > 0xFFFFFFF0u)
        return DbObjectRef();
    uint8_t* block = static_cast<uint8_t*>(g_defaultAllocator.alloc(uint32_t(size), 16));
    if (!block)
        return DbObjectRef();
    for (uint64_t done = 0; done < size;)
    {
        const uint64_t piece = size - done < kPiece ? size - done : kPiece;
        if (stream.read(block + done, piece) != 0)
        {
            engineFreeSized(block, size_t(size));
            return DbObjectRef();
        }
        done += piece;
    }
    DbSharedBuffer* record = DbSharedBuffer::ownBlock(block, uint32_t(size));
    if (!record)
    {
        engineFreeSized(block, size_t(size));
        return DbObjectRef();
    }
    return adopt(block, record);
}

DbObjectRef DbObjectRef::fromAttachment(const DbAttachment& attachment)
{
    HashedBlob* holder = attachment.holder();
    if (!holder || !holder->data())
        return DbObjectRef();
    DbSharedBuffer* record = DbSharedBuffer::shareObject(holder);
    if (!record)
        return DbObjectRef();
    return adopt(holder->data(), record);
}

// ---- Lookups ---------------------------------------------------------------------------------

namespace
{

// The member name equals the first length bytes of name and ends there.
bool nameMatches(const char* memberName, const char* name, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (memberName[i] != name[i] || memberName[i] == 0)
            return false;
    return memberName[length] == 0;
}

DbElement findIn(const DbElement& parent, const char* name, size_t length)
{
    DbMemberRange range = parent.members();
    DbElement member;
    while (range.next(member))
        if (nameMatches(member.name(), name, length))
            return member;
    return DbElement();
}

} // namespace

DbElement DbObjectRef::find(const char* name, int32_t length) const
{
    if (!name)
        return DbElement();
    return findIn(element(), name, length < 0 ? std::strlen(name) : size_t(length));
}

DbElement DbObjectRef::findPath(const char* path) const
{
    if (!path)
        return DbElement();
    DbElement current = element();
    for (;;)
    {
        const char* dot = std::strchr(path, '.');
        const size_t headLength = dot ? size_t(dot - path) : std::strlen(path);
        const DbElement head = findIn(current, path, headLength);
        if (head.isNone() || !dot)
            return head;
        if (head.isEmptyDocument())
            return DbElement();
        const char* rest = dot + 1;
        if (rest[0] == '*')
            return head;
        if (!head.isObject() && !head.isArray())
            return DbElement();
        current = head;
        path = rest;
    }
}

uint32_t DbObjectRef::memberCount() const
{
    uint32_t count = 0;
    DbMemberRange range = members();
    DbElement member;
    while (range.next(member))
        ++count;
    return count;
}

DbElement DbObjectRef::memberAt(uint32_t index) const
{
    DbMemberRange range = members();
    DbElement member;
    for (uint32_t i = 0; range.next(member); ++i)
        if (i == index)
            return member;
    return DbElement();
}

bool DbObjectRef::asObject(DbObjectRef& out) const
{
    if (!isObject())
        return false;
    out = *this;
    return true;
}

namespace
{

void walkDigests(const DbElement& root, bool sha1Too, DbDigestVisitor visitor, void* user)
{
    // Depth-first with an explicit stack of open member ranges.
    qvstl::vector<DbMemberRange, ContainerAllocator> stack;
    stack.push_back(root.members());
    while (!stack.empty())
    {
        DbElement member;
        if (!stack.back().next(member))
        {
            stack.pop_back();
            continue;
        }
        const uint32_t code = member.typeCode();
        if (code == DbObjectType_Attachment || (sha1Too && code == DbObjectType_Sha1))
            visitor(user, member.payload());
        else if (code == DbObjectType_Array || code == DbObjectType_DbObject)
            stack.push_back(member.members());
    }
}

} // namespace

void DbObjectRef::forEachSha1(DbDigestVisitor visitor, void* user) const
{
    walkDigests(element(), true, visitor, user);
}

void DbObjectRef::forEachAttachment(DbDigestVisitor visitor, void* user) const
{
    walkDigests(element(), false, visitor, user);
}

DbQueryOperator DbObjectRef::conditionOperator() const
{
    if (!isObject())
        return DbQueryOperator_NotAnObject;
    DbMemberRange range = members();
    return conditionOperatorOf(range.current().name());
}

void DbObjectRef::md5(uint8_t* digest) const
{
    const int64_t size = this->size();
    md5OfBytes(digest, m_data, size > 0 ? uint64_t(size) : 0);
}

// ---- Validation ------------------------------------------------------------------------------

namespace
{

void report(const DbValidationReporter& reporter, const char* prefix, const char* text,
            const char* suffix = "")
{
    GrowableTextBuffer<64> message;
    message << prefix << text << suffix;
    if (reporter.report)
        reporter.report(reporter.user, message.c_str());
}

void reportNumber(const DbValidationReporter& reporter, const char* prefix, int64_t value,
                  const char* suffix)
{
    char digits[24];
    std::snprintf(digits, sizeof(digits), "%lld", static_cast<long long>(value));
    report(reporter, prefix, digits, suffix);
}

struct Frame
{
    const uint8_t* cursor;
    const uint8_t* end;
};
using FrameStack = qvstl::vector<Frame, ContainerAllocator>;

// Root checks of an object or array at p with available bytes; pushes its member range.
bool openContainer(const uint8_t* p, uint64_t available, const DbValidationReporter& reporter,
                   FrameStack& stack)
{
    const uint32_t code = p[0] & kDbTypeMask;
    if (code != DbObjectType_Array && code != DbObjectType_DbObject &&
        code != DbObjectType_HomoArray)
    {
        report(reporter, "Invalid object type: ", DbObject::typeName(code));
        return false;
    }
    const int64_t size = detail::measureDbElement(p, available);
    if (size == detail::kDbSizeTruncated || size == detail::kDbSizeOverlong ||
        (size >= 0 && uint64_t(size) > available))
    {
        report(reporter, "Truncated DbObject!", "");
        return false;
    }
    if (size < 3)
    {
        reportNumber(reporter, "Invalid object size: ", size, "");
        return false;
    }
    const DbElement element(p);
    stack.push_back({element.members().cursor(), p + size});
    return true;
}

bool validString(const uint8_t* payload)
{
    const uint8_t* text = payload;
    const uint32_t length = readVarint32(text);
    return length >= 1 && std::memchr(text, 0, length) == text + length - 1;
}

} // namespace

bool validateDbObject(const uint8_t* data, uint64_t available, const DbValidationReporter& reporter)
{
    if (!data || available == 0)
    {
        report(reporter, "Truncated DbObject!", "");
        return false;
    }
    FrameStack stack;
    if (!openContainer(data, available, reporter, stack))
        return false;
    while (!stack.empty())
    {
        Frame& frame = stack.back();
        if (frame.cursor < frame.end && *frame.cursor != 0)
        {
            const uint8_t* member = frame.cursor;
            const uint64_t room = uint64_t(frame.end - member);
            const int64_t size = detail::measureDbElement(member, room);
            if (size == detail::kDbSizeUndefined)
            {
                // Nothing can step over it: its extent is unknown.
                report(reporter,
                       "Invalid object type: ", DbObject::typeName(member[0] & kDbTypeMask));
                return false;
            }
            if (size == detail::kDbSizeOverlong)
            {
                // Readers stop an over-long varint at its limit, so its text or payload would
                // not start where this measure says.
                report(reporter,
                       (member[0] & kDbTypeMask) == DbObjectType_String ? "Invalid string length"
                                                                        : "Truncated DbObject!",
                       "");
                return false;
            }
            // The member must leave room for the closing "Eoo".
            if (size == detail::kDbSizeTruncated || uint64_t(size) >= room)
            {
                report(reporter, "Truncated DbObject!", "");
                return false;
            }
            frame.cursor += size;
            const DbElement element(member);
            const uint32_t code = element.typeCode();
            if (code == DbObjectType_String && !validString(element.payload()))
            {
                report(reporter, "Invalid string length", "");
                return false;
            }
            if (code == DbObjectType_DbObject || code == DbObjectType_Array)
            {
                if (!openContainer(member, uint64_t(size), reporter, stack))
                    return false;
            }
            continue;
        }
        // Step over the "Eoo" (clamped to the end); nothing may follow it.
        const uint8_t* after = frame.cursor + 1 < frame.end ? frame.cursor + 1 : frame.end;
        if (after != frame.end)
        {
            reportNumber(reporter, "Premature EOO. ", int64_t(frame.end - after),
                         " bytes remain after EOO");
            return false;
        }
        stack.pop_back();
    }
    return true;
}

bool DbObjectRef::validate(const DbValidationReporter& reporter) const
{
    // The block size bounds the walk when this reference's buffer knows it.
    if (m_buffer && m_buffer->blockSize())
    {
        const uint8_t* block = static_cast<const uint8_t*>(m_buffer->block());
        if (m_buffer->ownerKind() == DbOwnerKind_Object)
            block = static_cast<const HashedBlob*>(m_buffer->block())->data();
        if (block && m_data >= block && m_data < block + m_buffer->blockSize())
            return validateDbObject(m_data, uint64_t(block + m_buffer->blockSize() - m_data),
                                    reporter);
    }
    // The caller guarantees the declared size lies in memory.
    const int64_t declared = size();
    return validateDbObject(m_data, declared > 0 ? uint64_t(declared) : 1, reporter);
}

bool DbObjectRef::validate(const DbValidationReporter& reporter, uint64_t available) const
{
    return validateDbObject(m_data, available, reporter);
}

namespace
{

void reportToDebugOutput(void*, const char* message)
{
    Platform::debugOutput(message);
}

const DbValidationReporter s_defaultReporter = {nullptr, &reportToDebugOutput};

} // namespace

const DbValidationReporter& defaultDbValidationReporter()
{
    return s_defaultReporter;
}

bool DbObjectRef::validateDefault() const
{
    return validate(s_defaultReporter);
}

} // namespace km
