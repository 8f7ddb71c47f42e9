// The PE CodeView reader over images built here, and the file reader's dispatch.
#include "Engine/Core/Settings/CodeViewRecord.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace km;

namespace
{

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A minimal PE image with one section holding the debug directory and a CodeView record.
std::vector<uint8_t> makePe(bool pe64, const char* pdb = "C:\\build\\kelmor.pdb")
{
    std::vector<uint8_t> b(0x600, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 60, 64);
    memcpy(&b[64], "PE\0\0", 4);
    const size_t coff = 68;
    put16(b, coff, pe64 ? 0x8664 : 0x14C);
    put16(b, coff + 2, 1);
    const uint16_t optionalSize = pe64 ? 240 : 224;
    put16(b, coff + 16, optionalSize);
    const size_t optional = coff + 20;
    put16(b, optional, pe64 ? 0x20B : 0x10B);
    const size_t debugDirectory = optional + (pe64 ? 160 : 144);
    put32(b, debugDirectory, 0x1000);
    put32(b, debugDirectory + 4, 28 * 2);
    const size_t section = optional + optionalSize;
    memcpy(&b[section], ".rdata\0\0", 8);
    put32(b, section + 8, 0x200);
    put32(b, section + 12, 0x1000);
    put32(b, section + 16, 0x200);
    put32(b, section + 20, 0x400);
    // Entry 0: another type; entry 1: CodeView.
    put32(b, 0x400 + 12, 4);
    put32(b, 0x41C + 12, 2);
    put32(b, 0x41C + 16, uint32_t(24 + strlen(pdb) + 1));
    put32(b, 0x41C + 24, 0x440);
    memcpy(&b[0x440], "RSDS", 4);
    for (int i = 0; i < 16; ++i)
        b[0x444 + size_t(i)] = uint8_t(0xA0 + i);
    put32(b, 0x454, 7);
    memcpy(&b[0x458], pdb, strlen(pdb) + 1);
    return b;
}

} // namespace

TEST(CodeViewRecord, ReadsPe32AndPe64)
{
    for (bool pe64 : {false, true})
    {
        const auto image = makePe(pe64);
        CodeViewRecord r;
        ASSERT_TRUE(readPeCodeViewRecord(image.data(), image.size(), r)) << pe64;
        EXPECT_EQ(r.signature, kCodeViewSignature);
        EXPECT_EQ(r.identifier[0], 0xA0);
        EXPECT_EQ(r.identifier[15], 0xAF);
        EXPECT_EQ(r.age, 7u);
        EXPECT_STREQ(r.path, "C:\\build\\kelmor.pdb");
    }
}

TEST(CodeViewRecord, ZerosForAnythingMalformed)
{
    struct Breakage
    {
        const char* what;
        size_t at;
        uint8_t value;
    };
    const Breakage cases[] = {
        {"MZ", 0, 'X'},
        {"PE signature", 65, 'X'},
        {"optional magic", 88, 0x0C},
        {"one directory field zero", 88 + 164, 0},
        {"new header offset out of the file", 63, 0x7F},
        {"RSDS", 0x440, 'X'},
        {"section misses the directory", 88 + 240 + 12, 0x30},
        {"path without NUL inside its data", 0x41C + 16, 25},
    };
    for (const Breakage& c : cases)
    {
        auto image = makePe(true);
        image[c.at] = c.value;
        CodeViewRecord r;
        memset(&r, 0x55, sizeof(r));
        EXPECT_FALSE(readPeCodeViewRecord(image.data(), image.size(), r)) << c.what;
        const CodeViewRecord zero{};
        EXPECT_EQ(memcmp(&r, &zero, sizeof(r)), 0) << c.what;
    }
    // No debug directory at all.
    auto image = makePe(false);
    put32(image, 88 + 144, 0);
    put32(image, 88 + 148, 0);
    CodeViewRecord r;
    EXPECT_FALSE(readPeCodeViewRecord(image.data(), image.size(), r));
    // Every cut of the image fails cleanly.
    const auto full = makePe(true);
    for (size_t n = 0; n < 0x458; n += 7)
        EXPECT_FALSE(readPeCodeViewRecord(full.data(), n, r)) << n;
    EXPECT_FALSE(readPeCodeViewRecord(nullptr, 0, r));
}

TEST(CodeViewRecord, FileReaderTakesPeAndElf)
{
    const auto image = makePe(true);
    const std::string path = ::testing::TempDir() + "codeview-test.exe";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(image.data(), 1, image.size(), f);
    fclose(f);
    CodeViewRecord r;
    readModuleDebugIdentity(r, path.c_str());
    EXPECT_EQ(r.age, 7u);
    EXPECT_STREQ(r.path, "C:\\build\\kelmor.pdb");
    remove(path.c_str());
    readModuleDebugIdentity(r, "/nonexistent/file");
    EXPECT_EQ(r.signature, 0u);
    // The test program itself is an ELF image with a build id (when the linker adds one).
    readModuleDebugIdentity(r, "/proc/self/exe");
    if (r.signature)
    {
        EXPECT_STREQ(r.path, "/proc/self/exe");
    }
}
