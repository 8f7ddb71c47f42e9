// The options store: a chained hash table of named typed values under one recursive lock.
#include "Engine/Game/Client/Profile/ProfileOptions.h"
#include "Engine/Core/Thread/Sync.h"

#include "Engine/Core/Text/TextUtil.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace km
{

// Every empty table points here, so a lookup in a new store needs no allocation; it is never
// written.
ProfileOptions::Node* ProfileOptions::s_emptyBucket = nullptr;

namespace
{

int32_t truncateToInt(float value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}

int32_t parseInt(const char* text)
{
    return int32_t(std::strtoll(text, nullptr, 10));
}

float parseFloat(const char* text)
{
    return std::strtof(text, nullptr);
}

uint64_t parseUint64(const char* text)
{
    return std::strtoull(text, nullptr, 10);
}

char* copyText(const char* text)
{
    const size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

} // namespace

void profileOptionValueToText(const ProfileOptionValue& value, String& out)
{
    char buffer[64];
    switch (value.type)
    {
    case ProfileOptionValue_Float:
        std::snprintf(buffer, sizeof(buffer), "%f", double(value.f));
        out = buffer;
        break;
    case ProfileOptionValue_Int:
        std::snprintf(buffer, sizeof(buffer), "%d", value.i);
        out = buffer;
        break;
    case ProfileOptionValue_Int64:
        std::snprintf(buffer, sizeof(buffer), "%llu",
                      static_cast<unsigned long long>(value.asUint64()));
        out = buffer;
        break;
    case ProfileOptionValue_String:
        out = value.text;
        break;
    default:
        out = "";
        break;
    }
}

ProfileOptions::ProfileOptions() : m_buckets(&s_emptyBucket), m_bucketCount(1), m_count(0) {}

ProfileOptions::~ProfileOptions()
{
    clearLocked();
    if (m_buckets != &s_emptyBucket)
        delete[] m_buckets;
}

uint8_t* ProfileOptions::allocBlob(uint32_t length)
{
    return new uint8_t[length ? length : 1];
}

void ProfileOptions::freeBlob(uint8_t* data)
{
    delete[] data;
}

void ProfileOptions::releaseValue(ProfileOptionValue& value)
{
    if (value.type == ProfileOptionValue_String)
        delete[] value.text;
    else if (value.type == ProfileOptionValue_Blob)
        freeBlob(value.blob.data);
    value.type = ProfileOptionValue_None;
    value.i64 = {0, 0};
}

void ProfileOptions::copyValue(ProfileOptionValue& dst, const ProfileOptionValue& src)
{
    releaseValue(dst);
    dst.type = src.type;
    if (src.type == ProfileOptionValue_String)
        dst.text = copyText(src.text);
    else if (src.type == ProfileOptionValue_Blob)
    {
        dst.blob.length = src.blob.length;
        dst.blob.data = nullptr;
        if (src.blob.data)
        {
            dst.blob.data = allocBlob(src.blob.length);
            std::memcpy(dst.blob.data, src.blob.data, src.blob.length);
        }
    }
    else
        dst.i64 = src.i64;
}

bool ProfileOptions::equalValues(const ProfileOptionValue& a, const ProfileOptionValue& b)
{
    if (a.type != b.type)
        return false;
    switch (a.type)
    {
    case ProfileOptionValue_Float:
        return a.f == b.f;
    case ProfileOptionValue_Int:
        return a.i == b.i;
    case ProfileOptionValue_Int64:
        return a.asUint64() == b.asUint64();
    case ProfileOptionValue_String:
        return std::strcmp(a.text, b.text) == 0;
    case ProfileOptionValue_Blob:
        return a.blob.length == b.blob.length &&
               (a.blob.length == 0 || std::memcmp(a.blob.data, b.blob.data, a.blob.length) == 0);
    default:
        return true;
    }
}

ProfileOptions::Node* ProfileOptions::findLocked(const char* name, uint32_t hash) const
{
    for (Node* node = m_buckets[hash % m_bucketCount]; node; node = node->next)
        if (node->hash == hash && equalsNoCase(node->name, name))
            return node;
    return nullptr;
}

ProfileOptions::Node* ProfileOptions::findOrAddLocked(const char* name)
{
    const uint32_t hash = hashStringNoCase(name);
    if (Node* node = findLocked(name, hash))
        return node;
    const auto rehash = m_policy.getRehashRequired(m_bucketCount, m_count, 1);
    if (rehash.first)
    {
        Node** buckets = new Node*[rehash.second]();
        for (uint32_t b = 0; b < m_bucketCount; ++b)
            for (Node* node = m_buckets[b]; node;)
            {
                Node* next = node->next;
                Node*& head = buckets[node->hash % rehash.second];
                node->next = head;
                head = node;
                node = next;
            }
        if (m_buckets != &s_emptyBucket)
            delete[] m_buckets;
        m_buckets = buckets;
        m_bucketCount = rehash.second;
    }
    Node* node = new Node;
    node->hash = hash;
    node->name = copyText(name);
    node->description = nullptr;
    Node*& head = m_buckets[hash % m_bucketCount];
    node->next = head;
    head = node;
    ++m_count;
    return node;
}

void ProfileOptions::clearLocked()
{
    if (m_count == 0)
        return; // also keeps the shared empty bucket unwritten
    for (uint32_t b = 0; b < m_bucketCount; ++b)
    {
        for (Node* node = m_buckets[b]; node;)
        {
            Node* next = node->next;
            releaseValue(node->value);
            delete[] node->name;
            delete node;
            node = next;
        }
        m_buckets[b] = nullptr;
    }
    m_count = 0;
}

int32_t ProfileOptions::getInt(const char* name, int32_t defaultValue) const
{
    ScopedLock lock(m_lock);
    const Node* node = findLocked(name, hashStringNoCase(name));
    if (!node)
        return defaultValue;
    switch (node->value.type)
    {
    case ProfileOptionValue_Float:
        return truncateToInt(node->value.f);
    case ProfileOptionValue_Int:
        return node->value.i;
    case ProfileOptionValue_String:
        return parseInt(node->value.text);
    case ProfileOptionValue_Int64:
    case ProfileOptionValue_Blob:
        return 0;
    default:
        return defaultValue;
    }
}

float ProfileOptions::getFloat(const char* name, float defaultValue) const
{
    ScopedLock lock(m_lock);
    const Node* node = findLocked(name, hashStringNoCase(name));
    if (!node)
        return defaultValue;
    switch (node->value.type)
    {
    case ProfileOptionValue_Float:
        return node->value.f;
    case ProfileOptionValue_Int:
        return float(node->value.i);
    case ProfileOptionValue_String:
        return parseFloat(node->value.text);
    case ProfileOptionValue_Int64:
    case ProfileOptionValue_Blob:
        return 0.0f;
    default:
        return defaultValue;
    }
}

void ProfileOptions::getString(String& out, const char* name, const char* defaultText) const
{
    ScopedLock lock(m_lock);
    const Node* node = findLocked(name, hashStringNoCase(name));
    if (!node || node->value.type == ProfileOptionValue_None)
        out = defaultText ? defaultText : "";
    else
        profileOptionValueToText(node->value, out);
}

uint64_t ProfileOptions::getInt64(const char* name, uint64_t defaultValue) const
{
    ScopedLock lock(m_lock);
    const Node* node = findLocked(name, hashStringNoCase(name));
    if (!node)
        return defaultValue;
    if (node->value.type == ProfileOptionValue_Int64)
        return node->value.asUint64();
    if (node->value.type == ProfileOptionValue_String)
        return parseUint64(node->value.text);
    return defaultValue;
}

bool ProfileOptions::getBlob(const char* name, const uint8_t** data, uint32_t* length) const
{
    ScopedLock lock(m_lock);
    const Node* node = findLocked(name, hashStringNoCase(name));
    if (!node || node->value.type != ProfileOptionValue_Blob)
        return false;
    *data = node->value.blob.data;
    *length = node->value.blob.length;
    return true;
}

uint32_t ProfileOptions::getType(const char* name) const
{
    ScopedLock lock(m_lock);
    const Node* node = findLocked(name, hashStringNoCase(name));
    return node ? node->value.type : uint32_t(ProfileOptionValue_None);
}

void ProfileOptions::setInt(const char* name, int32_t value)
{
    ScopedLock lock(m_lock);
    Node* node = findOrAddLocked(name);
    ProfileOptionValue& v = node->value;
    char buffer[16];
    switch (v.type)
    {
    case ProfileOptionValue_None:
        v.type = ProfileOptionValue_Int;
        v.i = value;
        break;
    case ProfileOptionValue_Float:
        v.f = float(value);
        break;
    case ProfileOptionValue_Int:
        v.i = value;
        break;
    case ProfileOptionValue_Int64:
    {
        const uint64_t wide = uint64_t(int64_t(value));
        v.i64 = {uint32_t(wide), uint32_t(wide >> 32)};
        break;
    }
    case ProfileOptionValue_String:
        std::snprintf(buffer, sizeof(buffer), "%d", value);
        delete[] v.text;
        v.text = copyText(buffer);
        break;
    default:
        break;
    }
}

void ProfileOptions::setFloat(const char* name, float value)
{
    ScopedLock lock(m_lock);
    Node* node = findOrAddLocked(name);
    ProfileOptionValue& v = node->value;
    switch (v.type)
    {
    case ProfileOptionValue_None:
        v.type = ProfileOptionValue_Float;
        v.f = value;
        break;
    case ProfileOptionValue_Float:
        v.f = value;
        break;
    case ProfileOptionValue_Int:
        v.i = truncateToInt(value);
        break;
    case ProfileOptionValue_String:
    {
        ProfileOptionValue as;
        as.type = ProfileOptionValue_Float;
        as.f = value;
        String text;
        profileOptionValueToText(as, text);
        delete[] v.text;
        v.text = copyText(text.c_str());
        break;
    }
    default:
        break;
    }
}

void ProfileOptions::setString(const char* name, const char* text)
{
    if (!text)
        text = "";
    ScopedLock lock(m_lock);
    Node* node = findOrAddLocked(name);
    ProfileOptionValue& v = node->value;
    switch (v.type)
    {
    case ProfileOptionValue_None:
        v.type = ProfileOptionValue_String;
        v.text = copyText(text);
        break;
    case ProfileOptionValue_Float:
        v.f = parseFloat(text);
        break;
    case ProfileOptionValue_Int:
        v.i = parseInt(text);
        break;
    case ProfileOptionValue_Int64:
    {
        const uint64_t wide = parseUint64(text);
        v.i64 = {uint32_t(wide), uint32_t(wide >> 32)};
        break;
    }
    case ProfileOptionValue_String:
    {
        char* copy = copyText(text); // text may be this option's own
        delete[] v.text;
        v.text = copy;
        break;
    }
    default:
        break;
    }
}

void ProfileOptions::setInt64(const char* name, uint32_t low, uint32_t high)
{
    ScopedLock lock(m_lock);
    Node* node = findOrAddLocked(name);
    ProfileOptionValue& v = node->value;
    const uint64_t wide = (uint64_t(high) << 32) | low;
    switch (v.type)
    {
    case ProfileOptionValue_None:
        v.type = ProfileOptionValue_Int64;
        v.i64 = {low, high};
        break;
    case ProfileOptionValue_Float:
        v.f = float(wide);
        break;
    case ProfileOptionValue_Int:
        v.i = int32_t(low);
        break;
    case ProfileOptionValue_Int64:
        v.i64 = {low, high};
        break;
    case ProfileOptionValue_String:
    {
        char buffer[24];
        std::snprintf(buffer, sizeof(buffer), "%llu", static_cast<unsigned long long>(wide));
        delete[] v.text;
        v.text = copyText(buffer);
        break;
    }
    default:
        break;
    }
}

void ProfileOptions::setBlob(const char* name, uint8_t* buffer, uint32_t length)
{
    if (!buffer)
        length = 0;
    ScopedLock lock(m_lock);
    Node* node = findOrAddLocked(name);
    ProfileOptionValue& v = node->value;
    const bool emptyBlob = buffer == nullptr || length == 0;
    if (v.type != ProfileOptionValue_Blob && v.type != ProfileOptionValue_None && !emptyBlob)
    {
        freeBlob(buffer); // another kind keeps its value
        return;
    }
    releaseValue(v);
    v.type = ProfileOptionValue_Blob;
    v.blob.data = buffer;
    v.blob.length = length;
}

void ProfileOptions::setDescription(const char* name, const ProfileOptionData* description)
{
    ScopedLock lock(m_lock);
    if (Node* node = findLocked(name, hashStringNoCase(name)))
        node->description = description;
}

const ProfileOptionData* ProfileOptions::getDescription(const char* name) const
{
    ScopedLock lock(m_lock);
    const Node* node = findLocked(name, hashStringNoCase(name));
    return node ? node->description : nullptr;
}

void ProfileOptions::clear()
{
    ScopedLock lock(m_lock);
    clearLocked();
}

void ProfileOptions::copyFrom(const ProfileOptions& source)
{
    if (&source == this)
        return;
    // Entries are copied out of the source under its lock and moved in under ours, so the two
    // locks are never held together.
    ProfileOptions snapshot;
    {
        ScopedLock lock(source.m_lock);
        for (uint32_t b = 0; b < source.m_bucketCount; ++b)
            for (const Node* node = source.m_buckets[b]; node; node = node->next)
            {
                Node* copy = snapshot.findOrAddLocked(node->name);
                copyValue(copy->value, node->value);
                copy->description = node->description;
            }
    }
    ScopedLock lock(m_lock);
    clearLocked();
    for (uint32_t b = 0; b < snapshot.m_bucketCount; ++b)
        for (Node* node = snapshot.m_buckets[b]; node; node = node->next)
        {
            Node* copy = findOrAddLocked(node->name);
            copy->value = node->value; // the snapshot gives its buffers away
            copy->description = node->description;
            node->value.type = ProfileOptionValue_None;
        }
}

bool ProfileOptions::equals(const ProfileOptions& other) const
{
    if (&other == this)
        return true;
    // Both locks in address order, so two threads comparing the same pair cannot deadlock.
    const ProfileOptions* first = this < &other ? this : &other;
    const ProfileOptions* second = this < &other ? &other : this;
    ScopedLock lockFirst(first->m_lock);
    ScopedLock lockSecond(second->m_lock);
    for (uint32_t b = 0; b < m_bucketCount; ++b)
        for (const Node* node = m_buckets[b]; node; node = node->next)
        {
            const Node* match = other.findLocked(node->name, node->hash);
            if (!match || !equalValues(node->value, match->value))
                return false;
        }
    return true;
}

uint32_t ProfileOptions::size() const
{
    ScopedLock lock(m_lock);
    return m_count;
}

uint32_t ProfileOptions::bucketCount() const
{
    ScopedLock lock(m_lock);
    return m_bucketCount;
}

bool ProfileOptions::forEach(Visitor visit, void* context) const
{
    ScopedLock lock(m_lock);
    for (uint32_t b = 0; b < m_bucketCount; ++b)
        for (const Node* node = m_buckets[b]; node; node = node->next)
            if (!visit(context, node->name, node->value))
                return false;
    return true;
}

} // namespace km
