// ProfileOptions: one lock-guarded store of typed player options, read and written by name.
//
// Names compare without regard to ASCII case and hash with hashStringNoCase; the table is a
// chained hash table (bucket = hash modulo bucket count) that starts on one shared empty bucket
// and grows by the engine's prime rehash policy (maximum load 1.0, growth 2.0). Every operation
// holds the store's own lock for its whole duration, so a store may be used from any thread.
//
// A value is a float, a signed 32-bit integer, a 64-bit integer (low and high words), an owned
// text or an owned blob. Reads convert between the kinds (see each getter); writes to an
// existing option keep its kind and convert the value into it, except that a blob is only
// replaced by a blob.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Thread/Sync.h"
#include "External/Qv/qvstl/Hashtable.h"

#include <cstdint>

namespace km
{

class ProfileOptionData;

enum ProfileOptionValueType : uint32_t
{
    ProfileOptionValue_None = 0,
    ProfileOptionValue_Float = 1,
    ProfileOptionValue_Int = 2,
    ProfileOptionValue_Int64 = 3,
    ProfileOptionValue_String = 4,
    ProfileOptionValue_Blob = 5,
};

struct ProfileOptionValue
{
    uint32_t type = ProfileOptionValue_None;
    union
    {
        float f;
        int32_t i;
        struct
        {
            uint32_t low;
            uint32_t high;
        } i64;
        char* text;
        struct
        {
            uint8_t* data;
            uint32_t length;
        } blob;
    };
    ProfileOptionValue() : i64{0, 0} {}

    uint64_t asUint64() const { return (uint64_t(i64.high) << 32) | i64.low; }
};

// The text form of a value that the options store and the save data share: a float with "%f",
// an integer with "%d", a 64-bit value as the unsigned decimal text of the whole value, a text
// as it is, a blob as an empty text. Replaces out.
void profileOptionValueToText(const ProfileOptionValue& value, String& out);

class ProfileOptions
{
public:
    ProfileOptions();
    ~ProfileOptions();
    ProfileOptions(const ProfileOptions&) = delete;
    ProfileOptions& operator=(const ProfileOptions&) = delete;

    // Blob buffers handed to setBlob come from here; the store frees them with freeBlob.
    static uint8_t* allocBlob(uint32_t length);
    static void freeBlob(uint8_t* data);

    // Float truncated, text parsed as a decimal integer, 64-bit and blob values give 0.
    int32_t getInt(const char* name, int32_t defaultValue) const;
    // Integers converted, text parsed, 64-bit and blob values give 0.
    float getFloat(const char* name, float defaultValue) const;
    float getFloat(const char* name) const { return getFloat(name, 0.0f); }
    // Text as it is, other kinds through profileOptionValueToText; the default when absent.
    void getString(String& out, const char* name, const char* defaultText) const;
    // 64-bit values as they are, text parsed as a 64-bit number; otherwise the default.
    uint64_t getInt64(const char* name, uint64_t defaultValue) const;
    // True only for a blob option; the buffer stays owned by the store.
    bool getBlob(const char* name, const uint8_t** data, uint32_t* length) const;
    // The value's kind, ProfileOptionValue_None when absent.
    uint32_t getType(const char* name) const;
    bool has(const char* name) const { return getType(name) != ProfileOptionValue_None; }

    // Absent: a new integer option. Float option: the value as float; 64-bit: sign-extended;
    // text: "%d"; blob: unchanged.
    void setInt(const char* name, int32_t value);
    void setBool(const char* name, bool value) { setInt(name, value ? 1 : 0); }
    // Absent: a new float option. Integer option: truncated; text: "%f"; 64-bit, blob: unchanged.
    void setFloat(const char* name, float value);
    // Absent: a new text option. Float, integer and 64-bit options parse the text; a text option
    // takes a copy; a blob is unchanged.
    void setString(const char* name, const char* text);
    // Absent: a new 64-bit option. Float: the unsigned value; integer: the low word; text: the
    // unsigned decimal text; blob: unchanged.
    void setInt64(const char* name, uint32_t low, uint32_t high);
    // The store takes ownership of buffer (from allocBlob) in every case. An absent option
    // becomes a blob holding it; an existing blob frees its old buffer and takes it; another
    // kind becomes an empty blob when buffer is null or length 0, and is otherwise unchanged
    // (the buffer is freed).
    void setBlob(const char* name, uint8_t* buffer, uint32_t length);

    // The description an option was created from (null when none or absent).
    void setDescription(const char* name, const ProfileOptionData* description);
    const ProfileOptionData* getDescription(const char* name) const;

    void clear();
    // Snapshots source under its lock, then replaces this store's entries under this lock:
    // blobs are duplicated byte for byte, other values copied by kind.
    void copyFrom(const ProfileOptions& source);
    // True when every option of this store exists in other with an equal value (same kind and
    // data; blobs byte for byte).
    bool equals(const ProfileOptions& other) const;

    uint32_t size() const;
    uint32_t bucketCount() const;

    // Calls visit for every entry in table order (bucket by bucket, each chain from its head)
    // with the store's lock held; visit must not call back into this store.
    using Visitor = bool (*)(void* context, const char* name, const ProfileOptionValue& value);
    // Answers false as soon as visit does.
    bool forEach(Visitor visit, void* context) const;

private:
    struct Node
    {
        Node* next;
        uint32_t hash;
        char* name;
        ProfileOptionValue value;
        const ProfileOptionData* description;
    };

    Node* findLocked(const char* name, uint32_t hash) const;
    // The entry of name, created empty (type None) when absent.
    Node* findOrAddLocked(const char* name);
    void clearLocked();
    static void releaseValue(ProfileOptionValue& value);
    static void copyValue(ProfileOptionValue& dst, const ProfileOptionValue& src);
    static bool equalValues(const ProfileOptionValue& a, const ProfileOptionValue& b);

    static Node* s_emptyBucket;

    mutable CriticalSection m_lock{"ProfileOptions"};
    Node** m_buckets;
    uint32_t m_bucketCount;
    uint32_t m_count;
    qvstl::PrimeRehashPolicy m_policy{1.0f, 2.0f};
};

} // namespace km
