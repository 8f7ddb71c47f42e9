// Object identifier generation. The two system random words are drawn once per process, by the
// core start-up (DbObjectId::initSystemRandom) or on first use, whichever comes first; the
// counter is the only shared mutable state and is advanced atomically.
#include "Engine/Core/Serialization/DbObjectId.h"

#include "Platform/System/System.h"
#include "Platform/System/SystemRandom.h"

#include <atomic>
#include <cstring>

namespace km
{

namespace
{

struct ProcessWords
{
    uint32_t random;
    std::atomic<uint32_t> counter;
    bool fromSystem;

    ProcessWords()
    {
        uint32_t words[2] = {0, 0};
        fromSystem = Platform::systemRandomBytes(words, sizeof(words));
        if (!fromSystem)
        {
            // No system generator: mix what differs between processes and runs.
            const uint64_t t =
                Platform::systemTimeAsFileTime() ^ uint64_t(Platform::performanceCounter());
            words[0] = uint32_t(t) * 2654435761u ^ Platform::currentProcessId();
            words[1] = uint32_t(t >> 32) * 2246822519u ^ uint32_t(uintptr_t(this));
        }
        random = words[0];
        counter.store(words[1], std::memory_order_relaxed);
    }
};

ProcessWords& processWords()
{
    static ProcessWords s_words;
    return s_words;
}

void storeBigEndian(uint8_t* dst, uint32_t value)
{
    dst[0] = uint8_t(value >> 24);
    dst[1] = uint8_t(value >> 16);
    dst[2] = uint8_t(value >> 8);
    dst[3] = uint8_t(value);
}

} // namespace

bool DbObjectId::initSystemRandom()
{
    return processWords().fromSystem;
}

DbObjectId DbObjectId::generate()
{
    ProcessWords& words = processWords();
    DbObjectId id;
    std::memcpy(id.bytes, &words.random, 4);
    const uint64_t unixSeconds =
        (Platform::systemTimeAsFileTime() - 116444736000000000ull) / 10000000ull;
    storeBigEndian(id.bytes + 4, uint32_t(unixSeconds));
    storeBigEndian(id.bytes + 8, words.counter.fetch_add(1, std::memory_order_relaxed) + 1);
    return id;
}

bool DbObjectId::operator==(const DbObjectId& other) const
{
    return std::memcmp(bytes, other.bytes, sizeof(bytes)) == 0;
}

} // namespace km
