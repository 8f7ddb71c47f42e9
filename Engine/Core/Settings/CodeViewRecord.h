// The debug record of an executable image, in the layout module lists and crash reports carry:
// a signature, a 16-byte identifier, an age and the path of the debug information, 284 bytes.
// A PE image (32- or 64-bit) gives its CodeView "RSDS" record: GUID, age and program database
// path. An ELF image gives its GNU build id: its first 16 bytes are the identifier and the next 4
// the age (a 20-byte SHA-1 build id fills both exactly), and the path is the image's own path.
// A zero signature means the image has no record; every offset of the image is checked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

// "RSDS" as the record's first four bytes.
constexpr uint32_t kCodeViewSignature = 0x53445352u;

struct CodeViewRecord
{
    uint32_t signature;
    uint8_t identifier[16];
    uint32_t age;
    char path[260];
};
static_assert(sizeof(CodeViewRecord) == 284, "the debug record is 284 bytes");
static_assert(offsetof(CodeViewRecord, identifier) == 4 && offsetof(CodeViewRecord, age) == 20 &&
                  offsetof(CodeViewRecord, path) == 24,
              "debug record layout");

// Reads the record of the image file; out is all zeros when the file cannot be opened or mapped
// or holds no build id.
void readCodeViewRecord(CodeViewRecord& out, const char* fileName);
// The executable's debug identity: the same reader.
inline void readModuleDebugIdentity(CodeViewRecord& out, const char* fileName)
{
    readCodeViewRecord(out, fileName);
}
// The CodeView record of a PE image in memory; false (out all zeros) for anything but a
// well-formed image with one.
bool readPeCodeViewRecord(const uint8_t* image, size_t size, CodeViewRecord& out);

} // namespace km
