// UUID construction, text and comparison.
#include "Engine/Core/Stream/Uuid.h"

#include "Engine/Core/Stream/Digest.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Platform/System/System.h"

#include <cstdio>
#include <cstring>

namespace km
{
namespace
{

// Machine state hashed into a seed; the fields stand where the system's memory status, system
// information, file time, performance counter, tick count and computer name stood.
struct SeedRecord
{
    uint64_t memory[4];
    uint32_t systemInfo[9];
    uint32_t padding;
    uint64_t fileTime;
    int64_t performanceCounter;
    uint32_t tickCount;
    uint32_t nameLength;
    char name[16];
};
static_assert(sizeof(SeedRecord) == 112, "the seed record is 112 bytes");

bool isHexDigit(char c)
{
    bool bad = false;
    hexDigitValue(c, &bad);
    return !bad;
}

} // namespace

uint8_t* uuidRandomSeed(uint8_t* dst)
{
    SeedRecord record;
    std::memset(&record, 0, sizeof(record));
    record.memory[0] = Platform::vmCommittedBytes();
    record.memory[1] = reinterpret_cast<uintptr_t>(&record);
    record.memory[2] = reinterpret_cast<uintptr_t>(Platform::executablePath());
    record.systemInfo[0] = Platform::processorCount();
    record.systemInfo[1] = uint32_t(Platform::kPageSize);
    record.systemInfo[2] = uint32_t(Platform::kAllocationGranularity);
    record.systemInfo[3] = Platform::currentProcessId();
    record.systemInfo[4] = Platform::currentThreadId();
    record.fileTime = Platform::systemTimeAsFileTime();
    record.performanceCounter = Platform::performanceCounter();
    record.tickCount = Platform::tickCount();
    record.nameLength =
        uint32_t(Platform::getEnvironmentVariable("HOSTNAME", record.name, sizeof(record.name)));
    return md5OfBytes(dst, &record, sizeof(record));
}

void makeTimeUuid(Uuid& dst, uint16_t clockSequence, uint64_t timestamp, const uint8_t* node)
{
    dst.timeLow = uint32_t(timestamp);
    dst.timeMid = uint16_t(timestamp >> 32);
    dst.timeHighAndVersion = uint16_t(((timestamp >> 48) & 0x0FFF) | 0x1000);
    dst.clockSeqLow = uint8_t(clockSequence & 0xFF);
    dst.clockSeqHighAndReserved = uint8_t(((clockSequence >> 8) & 0x3F) | 0x80);
    std::memcpy(dst.node, node, 6);
}

uint64_t uuidTimestampNow()
{
    return Platform::systemTimeAsFileTime() + kUuidEpochOffset;
}

int formatUuidLower(char* buffer, const Uuid& u)
{
    return std::snprintf(buffer, kUuidTextLength + 1,
                         "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", u.timeLow, u.timeMid,
                         u.timeHighAndVersion, u.clockSeqHighAndReserved, u.clockSeqLow, u.node[0],
                         u.node[1], u.node[2], u.node[3], u.node[4], u.node[5]);
}

int parseUuid(const char* text, Uuid& dst)
{
    if (!text)
        return -1;
    // Validate the whole text before reading any field.
    for (size_t i = 0; i < kUuidTextLength; ++i)
    {
        const char c = text[i];
        if (c == 0)
            return -1;
        const bool dashPosition = i == 8 || i == 13 || i == 18 || i == 23;
        if (!isHexDigit(c) && !(dashPosition && c == '-'))
            return -1;
    }
    if (text[kUuidTextLength] != 0)
        return -1;

    uint8_t bytes[16];
    size_t b = 0;
    for (size_t i = 0; i < kUuidTextLength && b < 16;)
    {
        if (i == 8 || i == 13 || i == 18 || i == 23)
        {
            ++i;
            continue;
        }
        bytes[b++] = uint8_t(parseHex(text + i, 2, nullptr));
        i += 2;
    }
    dst.timeLow = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) |
                  (uint32_t(bytes[2]) << 8) | bytes[3];
    dst.timeMid = uint16_t((bytes[4] << 8) | bytes[5]);
    dst.timeHighAndVersion = uint16_t((bytes[6] << 8) | bytes[7]);
    dst.clockSeqHighAndReserved = bytes[8];
    dst.clockSeqLow = bytes[9];
    std::memcpy(dst.node, bytes + 10, 6);
    return 0;
}

int compareUuid(const Uuid& a, const Uuid& b)
{
    const int c = std::memcmp(&a, &b, sizeof(Uuid));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

} // namespace km
