// Digest streams and functions over OpenSSL's EVP interface.
#include "Engine/Core/Stream/Digest.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Platform/System/System.h"

#include <openssl/evp.h>

#include <cstring>
#include <new>

namespace km
{
namespace
{

// The algorithms, looked up once: handing EVP a named constant such as EVP_md5() makes every
// initialisation look the implementation up again, which costs more than hashing a small input.
const EVP_MD* fetchDigest(const char* name)
{
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md)
        Platform::fatal("Digest: the algorithm is not available");
    return md; // kept for the life of the process
}

const EVP_MD* md5Type()
{
    static const EVP_MD* const s_md5 = fetchDigest("MD5");
    return s_md5;
}

const EVP_MD* sha1Type()
{
    static const EVP_MD* const s_sha1 = fetchDigest("SHA1");
    return s_sha1;
}

EVP_MD_CTX* newContext(const EVP_MD* type)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context || EVP_DigestInit_ex(context, type, nullptr) != 1)
        Platform::fatal("Digest: cannot start a digest context");
    return context;
}

void update(EVP_MD_CTX* context, const void* bytes, uint64_t count)
{
    if (count && EVP_DigestUpdate(context, bytes, size_t(count)) != 1)
        Platform::fatal("Digest: update failed");
}

// Finishes the digest into dst and starts a new one on the same context.
void finish(EVP_MD_CTX* context, uint8_t* dst)
{
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, dst, &length) != 1 ||
        EVP_DigestInit_ex(context, EVP_MD_CTX_get0_md(context), nullptr) != 1)
        Platform::fatal("Digest: finishing failed");
}

// One context per thread for the one-call digests, reset for each call instead of being
// created and freed.
struct OneCallContext
{
    EVP_MD_CTX* context = nullptr;
    ~OneCallContext() { EVP_MD_CTX_free(context); }
};

thread_local OneCallContext t_oneCall;

EVP_MD_CTX* oneCallContext(const EVP_MD* type)
{
    if (!t_oneCall.context)
        t_oneCall.context = EVP_MD_CTX_new();
    if (!t_oneCall.context || EVP_DigestInit_ex2(t_oneCall.context, type, nullptr) != 1)
        Platform::fatal("Digest: cannot start a digest context");
    return t_oneCall.context;
}

void finishOneCall(EVP_MD_CTX* context, uint8_t* dst)
{
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, dst, &length) != 1)
        Platform::fatal("Digest: finishing failed");
}

RawMd5Buffer* makeRawMd5Buffer(Allocator* allocator)
{
    void* memory = allocator->alloc(sizeof(RawMd5Buffer), 16);
    if (!memory)
        Platform::fatal("Md5StreamWriter: out of memory");
    return new (memory) RawMd5Buffer();
}

} // namespace

// ---- RawMd5Buffer ----------------------------------------------------------------------------

RawMd5Buffer::RawMd5Buffer() : OutStream("RawMd5Buffer"), m_context(newContext(md5Type())) {}

RawMd5Buffer::~RawMd5Buffer()
{
    EVP_MD_CTX_free(m_context);
}

int RawMd5Buffer::writeBytes(const void* buffer, uint64_t count)
{
    update(m_context, buffer, count);
    return 0;
}

uint8_t* RawMd5Buffer::digest(uint8_t* dst)
{
    finish(m_context, dst);
    return dst;
}

// ---- Md5StreamWriter -------------------------------------------------------------------------

Md5StreamWriter::Md5StreamWriter(Allocator* allocator)
    : BufferedOutStream(allocator, makeRawMd5Buffer(allocator), false, 65536, false),
      m_writerAllocator(allocator), m_raw(static_cast<RawMd5Buffer*>(inner()))
{
}

Md5StreamWriter::~Md5StreamWriter()
{
    flushBlock();
    m_raw->~RawMd5Buffer();
    m_writerAllocator->free(m_raw);
    // The buffered stream's own teardown must not reach the buffer any more.
    detachInner();
}

// ---- Sha1Stream ------------------------------------------------------------------------------

Sha1Stream::Sha1Stream() : OutStream("SHA1"), m_context(newContext(sha1Type())) {}

Sha1Stream::~Sha1Stream()
{
    EVP_MD_CTX_free(m_context);
}

int Sha1Stream::writeBytes(const void* buffer, uint64_t count)
{
    update(m_context, buffer, count);
    return 0;
}

uint8_t* Sha1Stream::digest(uint8_t* dst)
{
    finish(m_context, dst);
    return dst;
}

// ---- One-call digests ------------------------------------------------------------------------

uint8_t* sha1OfBytes(uint8_t* dst, const void* bytes, uint64_t count)
{
    EVP_MD_CTX* context = oneCallContext(sha1Type());
    update(context, bytes, count);
    finishOneCall(context, dst);
    return dst;
}

uint8_t* md5OfBytes(uint8_t* dst, const void* bytes, uint64_t count, const void* second,
                    uint64_t secondCount)
{
    EVP_MD_CTX* context = oneCallContext(md5Type());
    update(context, bytes, count);
    if (secondCount)
        update(context, second, secondCount);
    finishOneCall(context, dst);
    return dst;
}

Stream& writeSha1Digest(Stream& stream, const uint8_t* digest)
{
    stream.write(digest, kSha1Size);
    return stream;
}

// ---- HashedBlob ------------------------------------------------------------------------------

HashedBlob::HashedBlob(uint8_t* bytes, uint32_t size, bool borrowed)
    : m_data(bytes), m_size(size), m_storedSize(size), m_ownsData(borrowed ? 0 : 1)
{
}

HashedBlob::HashedBlob(uint32_t size)
    : m_data(new uint8_t[size]), m_size(size), m_storedSize(size), m_ownsData(1)
{
}

HashedBlob::~HashedBlob()
{
    if (m_ownsData)
        delete[] m_data;
}

void HashedBlob::release()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void HashedBlob::setStoredSize(uint32_t size)
{
    m_storedSize = size;
    m_storedSizeSet = 1;
}

const uint8_t* HashedBlob::getSha1()
{
    if (!m_digestValid)
    {
        sha1OfBytes(m_sha1, m_data, m_size);
        m_digestValid = 1;
    }
    return m_sha1;
}

void HashedBlob::setSha1(const uint8_t* digest)
{
    std::memcpy(m_sha1, digest, kSha1Size);
    m_digestValid = 1;
}

} // namespace km
