// Writing, checking and reading the saved profile.
#include "Engine/Game/Client/Profile/ProfileSaveData.h"

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Game/Client/Profile/ProfileOptions.h"
#include "External/Qv/StdC/Hash.h"

#include <cstring>

namespace km
{

namespace
{

void storeWord(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

uint32_t loadWord(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct BodyWriter
{
    MemoryOutBuffer* out;
    uint32_t count;
    bool ok;

    bool word(uint32_t value)
    {
        uint8_t bytes[4];
        storeWord(bytes, value);
        return bytes_(bytes, 4);
    }
    bool bytes_(const void* data, uint32_t size)
    {
        if (ok && out->write(data, size) != 0)
            ok = false; // the fixed buffer is full: the save fails
        return ok;
    }
    bool text(const char* text)
    {
        const uint32_t length = uint32_t(std::strlen(text)) + 1;
        return word(length) && bytes_(text, length);
    }
};

bool writeEntry(void* context, const char* name, const ProfileOptionValue& value)
{
    BodyWriter& w = *static_cast<BodyWriter*>(context);
    ++w.count;
    w.word(value.type);
    w.text(name);
    if (value.type == ProfileOptionValue_Blob)
    {
        w.word(value.blob.length);
        if (value.blob.length)
            w.bytes_(value.blob.data, value.blob.length);
    }
    else
    {
        String text;
        profileOptionValueToText(value, text);
        w.text(text.c_str());
    }
    return w.ok;
}

// One entry of a body being read.
struct BodyEntry
{
    uint32_t type;
    const char* name;
    const uint8_t* data; // blob bytes or value text
    uint32_t length;     // blob length, or text length including the zero
};

bool readWord(MemoryInBuffer& in, uint32_t* value)
{
    uint8_t bytes[4];
    if (in.remaining() < 4 || in.read(bytes, 4) != 0)
        return false;
    *value = loadWord(bytes);
    return true;
}

// A zero-terminated run whose stored length counts the zero: at least 1 byte, inside the data,
// and ending in the zero.
bool readText(MemoryInBuffer& in, const uint8_t* base, const char** text, uint32_t* length)
{
    if (!readWord(in, length) || *length == 0 || *length > in.remaining())
        return false;
    const uint8_t* start = base + in.tell();
    if (start[*length - 1] != 0)
        return false;
    *text = reinterpret_cast<const char*>(start);
    in.skip(*length);
    return true;
}

bool readEntry(MemoryInBuffer& in, const uint8_t* base, BodyEntry* entry)
{
    if (!readWord(in, &entry->type) || entry->type < ProfileOptionValue_Float ||
        entry->type > ProfileOptionValue_Blob)
        return false;
    uint32_t nameLength = 0;
    if (!readText(in, base, &entry->name, &nameLength))
        return false;
    if (entry->type == ProfileOptionValue_Blob)
    {
        if (!readWord(in, &entry->length) || entry->length > in.remaining())
            return false;
        entry->data = base + in.tell();
        in.skip(entry->length);
        return true;
    }
    const char* text = nullptr;
    if (!readText(in, base, &text, &entry->length))
        return false;
    entry->data = reinterpret_cast<const uint8_t*>(text);
    return true;
}

// One pass over the categories; with stores null it only checks.
bool walkBody(ProfileOptions* const* stores, const uint8_t* data, uint32_t length)
{
    MemoryInBuffer in(data, length, "MemoryInBuffer");
    for (uint32_t category = 0; category < kProfileCategoryCount; ++category)
    {
        uint32_t count = 0;
        if (!readWord(in, &count))
            return false;
        for (uint32_t i = 0; i < count; ++i)
        {
            BodyEntry entry{};
            if (!readEntry(in, data, &entry))
                return false;
            if (!stores)
                continue;
            ProfileOptions& store = *stores[category];
            if (entry.type == ProfileOptionValue_Blob)
            {
                if (entry.length == 0)
                    continue;
                uint8_t* copy = ProfileOptions::allocBlob(entry.length);
                std::memcpy(copy, entry.data, entry.length);
                store.setBlob(entry.name, copy, entry.length);
            }
            else
                store.setString(entry.name, reinterpret_cast<const char*>(entry.data));
        }
    }
    return true;
}

} // namespace

uint32_t profileChecksum(const uint8_t* blob, uint32_t size)
{
    // zlib's crc32(seed, ...) is the reflected CRC-32 register started from ~seed and
    // complemented at the end.
    return Qv::Support::Crc32(blob + 4, size - 4, ~kProfileChecksumSeed, true);
}

bool checkProfileChecksum(const uint8_t* blob, uint32_t size)
{
    return blob && size >= 4 && loadWord(blob) == profileChecksum(blob, size);
}

void writeProfileHeader(uint8_t (&header)[kProfileHeaderSize])
{
    storeWord(header + 4, kProfileFormatVersion);
    storeWord(header, profileChecksum(header, kProfileHeaderSize));
}

bool writeProfileBody(ProfileOptions* const (&stores)[kProfileCategoryCount], uint8_t* buffer,
                      uint32_t capacity)
{
    if (!buffer || capacity < 4)
        return false;
    MemoryOutBuffer out(buffer, capacity, false);
    BodyWriter w{&out, 0, true};
    w.word(0); // the checksum, written last
    for (uint32_t category = 0; category < kProfileCategoryCount && w.ok; ++category)
    {
        const uint64_t countAt = out.tell();
        w.word(0);
        w.count = 0;
        stores[category]->forEach(&writeEntry, &w);
        if (!w.ok)
            break;
        storeWord(buffer + countAt, w.count);
    }
    if (!w.ok)
        return false;
    const uint64_t used = out.tell();
    std::memset(buffer + used, 0, size_t(capacity - used));
    storeWord(buffer, profileChecksum(buffer, capacity));
    return true;
}

bool readProfileBody(ProfileOptions* const (&stores)[kProfileCategoryCount], const uint8_t* data,
                     uint32_t length)
{
    if (!data)
        return false;
    if (!walkBody(nullptr, data, length))
        return false;
    return walkBody(stores, data, length);
}

} // namespace km
