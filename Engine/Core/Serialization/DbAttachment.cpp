// Attachments, the attachment map and the envelope writer and reader.
//
// The reader trusts nothing in the stream: the magic must match in one of the two byte orders,
// the root, the table and every attachment must lie inside the bytes read, attachment data may
// not overlap the header, root or table, and the root must validate. Only then does the
// document take the new root and attachments.
#include "Engine/Core/Serialization/DbAttachment.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/OwnerAllocation.h"
#include "Engine/Core/Serialization/detail/DbLayout.h"
#include "Engine/Core/Stream/Digest.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Text/TextBuffer.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace km
{

// ---- DbAttachment ----------------------------------------------------------------------------

DbAttachment::DbAttachment(const Sha1Digest& key, HashedBlob* holder) : m_key(key), m_holder(holder)
{
    if (m_holder)
        m_holder->addRef();
}

DbAttachment::DbAttachment(const DbAttachment& other) : m_key(other.m_key), m_holder(other.m_holder)
{
    if (m_holder)
        m_holder->addRef();
}

DbAttachment& DbAttachment::operator=(const DbAttachment& other)
{
    if (other.m_holder)
        other.m_holder->addRef();
    HashedBlob* old = m_holder;
    m_key = other.m_key;
    m_holder = other.m_holder;
    if (old)
        old->release();
    return *this;
}

DbAttachment::~DbAttachment()
{
    if (m_holder)
        m_holder->release();
}

DbAttachment DbAttachment::fromHolder(HashedBlob* holder)
{
    Sha1Digest key;
    std::memcpy(key.bytes, holder->getSha1(), kDbSha1Size);
    return DbAttachment(key, holder);
}

DbAttachment DbAttachment::fromBytes(const void* data, uint32_t size)
{
    HashedBlob* holder = new (std::nothrow) HashedBlob(size);
    if (!holder || (size && !holder->data()))
    {
        delete holder;
        return DbAttachment();
    }
    if (size)
        std::memcpy(holder->data(), data, size);
    return fromHolder(holder);
}

DbAttachment DbAttachment::fromBorrowedBytes(const void* data, uint32_t size)
{
    HashedBlob* holder =
        new (std::nothrow) HashedBlob(static_cast<uint8_t*>(const_cast<void*>(data)), size, true);
    if (!holder)
        return DbAttachment();
    return fromHolder(holder);
}

const uint8_t* DbAttachment::data() const
{
    return m_holder ? m_holder->data() : nullptr;
}

uint32_t DbAttachment::size() const
{
    return m_holder ? m_holder->size() : 0;
}

// ---- DbAttachmentMap -------------------------------------------------------------------------

namespace
{
constexpr uint32_t kInitialBuckets = 16;
}

DbAttachmentMap::DbAttachmentMap() : m_buckets(kInitialBuckets) {}

uint32_t DbAttachmentMap::bucketOf(const Sha1Digest& key) const
{
    uint32_t word;
    std::memcpy(&word, key.bytes, 4);
    return word % uint32_t(m_buckets.size());
}

const DbAttachment* DbAttachmentMap::find(const Sha1Digest& key) const
{
    for (const DbAttachment& attachment : m_buckets[bucketOf(key)])
        if (attachment.key() == key)
            return &attachment;
    return nullptr;
}

bool DbAttachmentMap::insert(const DbAttachment& attachment)
{
    if (find(attachment.key()))
        return false;
    if (m_count >= m_buckets.size())
        grow();
    m_buckets[bucketOf(attachment.key())].push_back(attachment);
    ++m_count;
    return true;
}

void DbAttachmentMap::grow()
{
    Buckets old(m_buckets.size() * 2);
    old.swap(m_buckets);
    for (Bucket& bucket : old)
        for (DbAttachment& attachment : bucket)
            m_buckets[bucketOf(attachment.key())].push_back(attachment);
}

void DbAttachmentMap::clear()
{
    Buckets fresh(kInitialBuckets);
    m_buckets.swap(fresh);
    m_count = 0;
}

// ---- Envelope --------------------------------------------------------------------------------

namespace
{

void storeLe32(uint8_t* dst, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        dst[i] = uint8_t(value >> (8 * i));
}

void storeLe64(uint8_t* dst, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        dst[i] = uint8_t(value >> (8 * i));
}

uint32_t loadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t loadLe64(const uint8_t* p)
{
    return uint64_t(loadLe32(p)) | uint64_t(loadLe32(p + 4)) << 32;
}

uint32_t swap32(uint32_t v)
{
    return __builtin_bswap32(v);
}

void say(const DbValidationReporter& reporter, const char* message)
{
    if (reporter.report)
        reporter.report(reporter.user, message);
}

void sayNumber(const DbValidationReporter& reporter, const char* prefix, uint64_t value,
               const char* suffix)
{
    GrowableTextBuffer<64> message;
    char digits[24];
    std::snprintf(digits, sizeof(digits), "%llu", static_cast<unsigned long long>(value));
    message << prefix << digits << suffix;
    say(reporter, message.c_str());
}

// Reads the header from 32 stored bytes; false (reported) when the magic matches neither order.
bool decodeHeader(const uint8_t* raw, DbEnvelopeHeader& header,
                  const DbValidationReporter& reporter)
{
    header.magic = loadLe32(raw);
    header.rootSize = loadLe32(raw + 4);
    header.extensionBlocks = loadLe32(raw + 8);
    header.attachmentCount = uint16_t(raw[12] | raw[13] << 8);
    header.flags = uint16_t(raw[14] | raw[15] << 8);
    std::memcpy(header.zero, raw + 16, sizeof(header.zero));
    if (header.magic == kDbEnvelopeMagicSwapped)
    {
        header.rootSize = swap32(header.rootSize);
        header.extensionBlocks = swap32(header.extensionBlocks);
        header.attachmentCount = __builtin_bswap16(header.attachmentCount);
        header.flags |= kDbEnvelopeOtherByteOrder;
    }
    else if (header.magic == kDbEnvelopeMagic)
    {
        header.flags &= uint16_t(~kDbEnvelopeOtherByteOrder);
    }
    else
    {
        // Not an envelope: no document type can be named from it.
        say(reporter, "Invalid object type: Unknown");
        return false;
    }
    return true;
}

// Frees an owned block unless a shared record has taken it over.
struct BlockGuard
{
    uint8_t* block;
    uint64_t size;
    ~BlockGuard()
    {
        if (block)
            engineFreeSized(block, size_t(size));
    }
};

} // namespace

bool DbAttachedDocument::write(Stream& stream) const
{
    const int64_t rootSize = m_root.size();
    if (rootSize <= 0 || rootSize > int64_t(0xFFFFFFFFu) || m_attachments.size() > 0xFFFF)
        return false;
    const uint32_t count = m_attachments.size();

    uint8_t header[32] = {};
    storeLe32(header, kDbEnvelopeMagic);
    storeLe32(header + 4, uint32_t(rootSize));
    storeLe32(header + 8, 0);
    header[12] = uint8_t(count);
    header[13] = uint8_t(count >> 8);
    if (stream.write(header, sizeof(header)) != 0 ||
        stream.write(m_root.data(), uint64_t(rootSize)) != 0)
        return false;

    bool ok = true;
    uint64_t offset = 32 + uint64_t(rootSize) + 40ull * count;
    m_attachments.forEach(
        [&](const DbAttachment& attachment)
        {
            uint8_t entry[40] = {};
            std::memcpy(entry, attachment.key().bytes, kDbSha1Size);
            storeLe32(entry + 20, attachment.size());
            storeLe64(entry + 32, offset);
            offset += attachment.size();
            if (ok && stream.write(entry, sizeof(entry)) != 0)
                ok = false;
        });
    m_attachments.forEach(
        [&](const DbAttachment& attachment)
        {
            if (ok && attachment.size() && stream.write(attachment.data(), attachment.size()) != 0)
                ok = false;
        });
    return ok;
}

namespace
{

// Checks the envelope in [block, block + total): header sizes, the root and the table.
bool parseEnvelope(const uint8_t* block, uint64_t total, const DbEnvelopeHeader& header,
                   const DbValidationReporter& reporter, uint64_t& rootOffset)
{
    rootOffset = 32 + 16ull * header.extensionBlocks;
    if (rootOffset > total)
    {
        say(reporter, "Truncated DbObject!");
        return false;
    }
    if (header.rootSize < 3)
    {
        sayNumber(reporter, "Invalid object size: ", header.rootSize, "");
        return false;
    }
    if (header.rootSize > total - rootOffset)
    {
        say(reporter, "Truncated DbObject!");
        return false;
    }
    const uint8_t* root = block + rootOffset;
    if (!validateDbObject(root, header.rootSize, reporter))
        return false;
    const int64_t declared = DbElement(root).size();
    if (declared < int64_t(header.rootSize))
    {
        sayNumber(reporter, "Premature EOO. ", header.rootSize - uint64_t(declared),
                  " bytes remain after EOO");
        return false;
    }

    const uint64_t tableOffset = rootOffset + header.rootSize;
    const uint64_t tableEnd = tableOffset + 40ull * header.attachmentCount;
    if (tableEnd > total)
    {
        say(reporter, "Truncated DbObject!");
        return false;
    }
    for (uint32_t i = 0; i < header.attachmentCount; ++i)
    {
        const uint8_t* raw = block + tableOffset + 40ull * i;
        const uint32_t size = loadLe32(raw + 20);
        const uint64_t offset = loadLe64(raw + 32);
        if (offset < tableEnd || offset > total || size > total - offset)
        {
            say(reporter, "Truncated DbObject!");
            return false;
        }
    }
    return true;
}

// Holds one count on an envelope's shared block for the attachment holders that point into it.
// The holders count the keeper (32 bits), not the block's record, whose 16-bit count could not
// take one per attachment.
class EnvelopeBlockKeeper final : public HashedBlob
{
public:
    explicit EnvelopeBlockKeeper(DbSharedBuffer* buffer)
        : HashedBlob(static_cast<uint8_t*>(buffer->block()), buffer->blockSize(), true),
          m_buffer(buffer)
    {
        m_buffer->addRef();
    }
    ~EnvelopeBlockKeeper() override { m_buffer->release(); }

private:
    DbSharedBuffer* m_buffer;
};

// Attachment data inside an envelope's block, borrowed; the block lives while the holder does.
class EnvelopeAttachment final : public HashedBlob
{
public:
    EnvelopeAttachment(uint8_t* data, uint32_t size, HashedBlob* keeper)
        : HashedBlob(data, size, true), m_keeper(keeper)
    {
        m_keeper->addRef();
    }
    ~EnvelopeAttachment() override { m_keeper->release(); }

private:
    HashedBlob* m_keeper;
};

// The attachments of an envelope that parseEnvelope accepted, each holding the block alive.
bool collectAttachments(DbSharedBuffer* buffer, uint64_t tableOffset, uint32_t count,
                        DbAttachmentMap& attachments)
{
    if (count == 0)
        return true;
    uint8_t* block = static_cast<uint8_t*>(buffer->block());
    EnvelopeBlockKeeper* keeper = new (std::nothrow) EnvelopeBlockKeeper(buffer);
    if (!keeper)
        return false;
    keeper->addRef(); // ours until the loop is done
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i)
    {
        const uint8_t* raw = block + tableOffset + 40ull * i;
        Sha1Digest key;
        std::memcpy(key.bytes, raw, kDbSha1Size);
        HashedBlob* holder = new (std::nothrow)
            EnvelopeAttachment(block + loadLe64(raw + 32), loadLe32(raw + 20), keeper);
        if (!holder)
        {
            ok = false;
            break;
        }
        // The key is the data's digest; it is cached, not recomputed.
        holder->setSha1(key.bytes);
        attachments.insert(DbAttachment(key, holder));
    }
    keeper->release();
    return ok;
}

} // namespace

bool DbAttachedDocument::read(Stream& stream, const DbValidationReporter& reporter)
{
    constexpr uint64_t kPiece = 0x20000;
    const uint64_t total = stream.remaining();
    uint8_t raw[32];
    if (total < sizeof(raw) || stream.read(raw, sizeof(raw)) != 0)
    {
        say(reporter, "Truncated DbObject!");
        return false;
    }
    DbEnvelopeHeader header;
    if (!decodeHeader(raw, header, reporter))
        return false;
    if (total > 0xFFFFFFF0u)
    {
        sayNumber(reporter, "Invalid object size: ", total, "");
        return false;
    }
    BlockGuard guard{static_cast<uint8_t*>(g_defaultAllocator.alloc(uint32_t(total), 16)), total};
    if (!guard.block)
        return false;
    std::memcpy(guard.block, raw, sizeof(raw));
    for (uint64_t done = sizeof(raw); done < total;)
    {
        const uint64_t piece = total - done < kPiece ? total - done : kPiece;
        if (stream.read(guard.block + done, piece) != 0)
        {
            say(reporter, "Truncated DbObject!");
            return false;
        }
        done += piece;
    }

    uint64_t rootOffset = 0;
    DbAttachmentMap attachments;
    if (!parseEnvelope(guard.block, total, header, reporter, rootOffset))
        return false;
    DbSharedBuffer* record = DbSharedBuffer::ownBlock(guard.block, uint32_t(total));
    if (!record)
        return false;
    guard.block = nullptr;
    DbObjectRef root =
        DbObjectRef::adopt(static_cast<const uint8_t*>(record->block()) + rootOffset, record);
    if (!collectAttachments(record, rootOffset + header.rootSize, header.attachmentCount,
                            attachments))
        return false;
    m_root = std::move(root);
    m_attachments = std::move(attachments);
    m_header = header;
    return true;
}

bool DbAttachedDocument::read(const void* data, uint64_t size, const DbValidationReporter& reporter)
{
    if (!data && size)
        return false;
    // A positionable view over the caller's bytes, without copying them twice.
    class ByteSource final : public Stream
    {
    public:
        ByteSource(const uint8_t* data, uint64_t size)
            : Stream(StreamMode_In), m_data(data), m_size(size)
        {
        }
        int readBytes(void* buffer, uint64_t count) override
        {
            if (count > m_size - m_position)
                return -1;
            if (count)
                std::memcpy(buffer, m_data + m_position, size_t(count));
            m_position += count;
            return 0;
        }
        uint64_t remaining() override { return m_size - m_position; }
        void skip(uint64_t count) override
        {
            m_position += count < remaining() ? count : remaining();
        }
        int writeBytes(const void*, uint64_t) override { return -1; }
        void seek(uint64_t position) override
        {
            m_position = position < m_size ? position : m_size;
        }
        uint64_t tell() override { return m_position; }
        void flush() override {}

    private:
        const uint8_t* m_data;
        uint64_t m_size;
        uint64_t m_position = 0;
    };
    ByteSource source(static_cast<const uint8_t*>(data), size);
    return read(source, reporter);
}

} // namespace km
