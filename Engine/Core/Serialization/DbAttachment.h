// Attachments and the stream envelope that carries a document together with them.
//
// An attachment is a block of bytes named inside a document by an "Attachment" member holding
// its key, the SHA-1 of the bytes. Its data holder (a HashedBlob) is shared by count between
// copies. The envelope is a 32-byte header (magic 0xFBFB1972 little-endian; a header written in
// the other byte order is recognised), the root element, a table of 40-byte entries and the
// attachment data. Reading checks the magic, every size and every offset against the bytes
// actually read, and validates the root, before anything is handed out.
//
// Attachments read from an envelope borrow the block the document read, and their holders keep
// that block alive: a copied attachment stays valid after the document and its root are gone.
//
// Entry points: DbAttachment (key = SHA-1 of the data, shared HashedBlob holder), DbAttachmentMap,
// DbAttachedDocument (write, read of the envelope, magic 0xFBFB1972 in either byte order).
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Core/Serialization/DbObject.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstddef>

namespace km
{

class DbAttachment
{
public:
    DbAttachment() = default;
    // Shares the holder (its count is incremented) under the given key.
    DbAttachment(const Sha1Digest& key, HashedBlob* holder);
    DbAttachment(const DbAttachment& other);
    DbAttachment& operator=(const DbAttachment& other);
    ~DbAttachment();

    // A new holder with a copy of the bytes; the key is their SHA-1. Without memory the
    // attachment has no holder.
    static DbAttachment fromBytes(const void* data, uint32_t size);
    // A new holder over the caller's bytes (not copied, not freed); the key is their SHA-1.
    static DbAttachment fromBorrowedBytes(const void* data, uint32_t size);

    const Sha1Digest& key() const { return m_key; }
    HashedBlob* holder() const { return m_holder; }
    // The holder's data and size (null and 0 without a holder).
    const uint8_t* data() const;
    uint32_t size() const;

private:
    static DbAttachment fromHolder(HashedBlob* holder);

    Sha1Digest m_key{};
    HashedBlob* m_holder = nullptr;
};

// SHA-1 key to attachment: a hash map whose bucket is the key's first 32-bit word (memory
// image) modulo the bucket count. Iteration runs bucket by bucket, each in insertion order.
// A key is held once; inserting a present key keeps the first.
class DbAttachmentMap
{
public:
    DbAttachmentMap();

    bool insert(const DbAttachment& attachment);
    const DbAttachment* find(const Sha1Digest& key) const;
    uint32_t size() const { return m_count; }
    void clear();

    template <class F> void forEach(F&& f) const
    {
        for (const Bucket& bucket : m_buckets)
            for (const DbAttachment& attachment : bucket)
                f(attachment);
    }

private:
    uint32_t bucketOf(const Sha1Digest& key) const;
    void grow();

    using Bucket = qvstl::vector<DbAttachment, ContainerAllocator>;
    using Buckets = qvstl::vector<Bucket, ContainerAllocator>;

    Buckets m_buckets;
    uint32_t m_count = 0;
};

// The envelope header as stored (little-endian).
struct DbEnvelopeHeader
{
    uint32_t magic;
    uint32_t rootSize;
    uint32_t extensionBlocks;
    uint16_t attachmentCount;
    uint16_t flags; // bit 0, in memory only: the header was read in the other byte order
    uint8_t zero[16];
};
static_assert(sizeof(DbEnvelopeHeader) == 32, "envelope header is 32 bytes");
static_assert(offsetof(DbEnvelopeHeader, attachmentCount) == 12, "envelope header layout");
static_assert(offsetof(DbEnvelopeHeader, zero) == 16, "envelope header layout");

// One attachment table entry as stored.
struct DbEnvelopeEntry
{
    uint8_t key[kDbSha1Size];
    uint32_t size;
    uint8_t zero[8];
    uint64_t offset; // from the start of the header
};
static_assert(sizeof(DbEnvelopeEntry) == 40, "attachment table entry is 40 bytes");
static_assert(offsetof(DbEnvelopeEntry, offset) == 32, "attachment table entry layout");

constexpr uint32_t kDbEnvelopeMagic = 0xFBFB1972u;
constexpr uint32_t kDbEnvelopeMagicSwapped = 0x7219FBFBu;
constexpr uint16_t kDbEnvelopeOtherByteOrder = 1;

class DbAttachedDocument
{
public:
    DbAttachedDocument() = default;

    const DbObjectRef& root() const { return m_root; }
    void setRoot(const DbObjectRef& root) { m_root = root; }

    bool addAttachment(const DbAttachment& attachment) { return m_attachments.insert(attachment); }
    const DbAttachment* findAttachment(const Sha1Digest& key) const
    {
        return m_attachments.find(key);
    }
    uint32_t attachmentCount() const { return m_attachments.size(); }
    const DbAttachmentMap& attachments() const { return m_attachments; }
    // Visits every attachment with its holder and key.
    template <class F> void forEachAttachment(F&& f) const
    {
        m_attachments.forEach([&](const DbAttachment& a) { f(a.holder(), a.key()); });
    }

    // The header of the last successful read.
    const DbEnvelopeHeader& header() const { return m_header; }
    bool readInOtherByteOrder() const { return (m_header.flags & kDbEnvelopeOtherByteOrder) != 0; }

    // Header, root, table (in the map's iteration order), then the data in the same order.
    // False when the stream refuses a write or there are more than 65,535 attachments.
    bool write(Stream& stream) const;
    // Reads the whole remaining stream. On any fault the reporter hears one of the validation
    // messages and the document is left unchanged.
    bool read(Stream& stream, const DbValidationReporter& reporter = defaultDbValidationReporter());
    // The same over bytes in memory (copied into an owned block).
    bool read(const void* data, uint64_t size,
              const DbValidationReporter& reporter = defaultDbValidationReporter());

private:
    DbObjectRef m_root;
    DbAttachmentMap m_attachments;
    DbEnvelopeHeader m_header{};
};

} // namespace km
