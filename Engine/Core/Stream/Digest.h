// MD5 and SHA-1 digests through OpenSSL's EVP interface, as output streams (everything written
// is hashed) and as one-call functions over byte ranges, plus HashedBlob, a reference-counted
// byte block that caches its SHA-1.
//
// A digest stream is finished by digest(), which also starts a new digest, so the stream can
// be used again. Md5StreamWriter buffers 65,536 bytes in front of its RawMd5Buffer: flush it
// before reading the digest, or the bytes still in its block are missed.
#pragma once

#include "Engine/Core/Stream/BufferedStreams.h"

#include <atomic>

struct evp_md_ctx_st;

namespace km
{

class Allocator;

constexpr uint32_t kMd5Size = 16;
constexpr uint32_t kSha1Size = 20;

// An output stream named "RawMd5Buffer" that feeds an MD5 context.
class RawMd5Buffer : public OutStream
{
public:
    RawMd5Buffer();
    ~RawMd5Buffer() override;
    RawMd5Buffer(const RawMd5Buffer&) = delete;
    RawMd5Buffer& operator=(const RawMd5Buffer&) = delete;

    // Always succeeds.
    int writeBytes(const void* buffer, uint64_t count) override;
    void flush() override {}
    // Writes the 16-byte digest of everything written since the last digest; answers dst.
    uint8_t* digest(uint8_t* dst);

private:
    evp_md_ctx_st* m_context;
};

// A BufferedOutStream (65,536-byte block, no line mode) over its own RawMd5Buffer; the buffer
// and the block come from the allocator given at construction.
class Md5StreamWriter : public BufferedOutStream
{
public:
    explicit Md5StreamWriter(Allocator* allocator);
    ~Md5StreamWriter() override;

    RawMd5Buffer& rawBuffer() { return *m_raw; }

private:
    Allocator* m_writerAllocator;
    RawMd5Buffer* m_raw;
};

// An output stream named "SHA1" that feeds a SHA-1 context.
class Sha1Stream : public OutStream
{
public:
    Sha1Stream();
    ~Sha1Stream() override;
    Sha1Stream(const Sha1Stream&) = delete;
    Sha1Stream& operator=(const Sha1Stream&) = delete;

    int writeBytes(const void* buffer, uint64_t count) override;
    void flush() override {}
    // Writes the 20-byte digest; answers dst.
    uint8_t* digest(uint8_t* dst);

private:
    evp_md_ctx_st* m_context;
};

uint8_t* sha1OfBytes(uint8_t* dst, const void* bytes, uint64_t count);
// MD5 of bytes followed by second (when secondCount is not 0).
uint8_t* md5OfBytes(uint8_t* dst, const void* bytes, uint64_t count, const void* second = nullptr,
                    uint64_t secondCount = 0);
// Writes the 20 digest bytes to the stream; answers the stream.
Stream& writeSha1Digest(Stream& stream, const uint8_t* digest);

// A byte block with an intrusive reference count and its SHA-1, computed on first request.
// The digest is computed without a lock: before the blob is shared, or by its single user.
class HashedBlob
{
public:
    // Owns the bytes (freed with delete[]) unless borrowed.
    HashedBlob(uint8_t* bytes, uint32_t size, bool borrowed);
    // Owns size new bytes.
    explicit HashedBlob(uint32_t size);
    virtual ~HashedBlob();
    HashedBlob(const HashedBlob&) = delete;
    HashedBlob& operator=(const HashedBlob&) = delete;

    void addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the blob when the last reference goes.
    void release();
    int32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

    uint8_t* data() const { return m_data; }
    uint32_t size() const { return m_size; }
    uint32_t storedSize() const { return m_storedSize; }
    bool storedSizeSet() const { return m_storedSizeSet != 0; }
    // Sets the second size word and marks it set.
    void setStoredSize(uint32_t size);
    bool ownsData() const { return m_ownsData != 0; }
    bool hasSha1() const { return m_digestValid != 0; }

    const uint8_t* getSha1();
    void setSha1(const uint8_t* digest);

private:
    std::atomic<int32_t> m_refCount{0};
    uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_storedSize;
    uint8_t m_ownsData;
    uint8_t m_storedSizeSet = 0;
    uint8_t m_digestValid = 0;
    uint8_t m_sha1[kSha1Size] = {};
};

} // namespace km
