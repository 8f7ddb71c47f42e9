// Helpers of the diagnostics tests. Built without inlining of the helpers and without sibling
// calls (see CMakeLists.txt), so each helper keeps a frame of its own.
#include "DiagnosticsTestSupport.h"

#include "Engine/Core/Diagnostics/CallStack.h"
#include "Engine/Core/Diagnostics/Symbols.h"

#include <elf.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

namespace diagtest
{

__attribute__((noinline)) uint32_t captureFromHelper(void** out, uint32_t maxCount,
                                                     void** returnAddress)
{
    *returnAddress = __builtin_return_address(0);
    uint32_t n = km::captureCallStack(out, maxCount);
    asm volatile("" ::: "memory");
    return n;
}

__attribute__((noinline)) void captureThreadFramesFromHelper(void** returnAddress)
{
    *returnAddress = __builtin_return_address(0);
    km::captureThreadFrames();
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void callStackTextFromHelper(std::string& out, uint32_t skip)
{
    km::GrowableTextBuffer<256> text;
    km::callStackText(text, "\n", skip);
    out.assign(text.c_str(), text.length());
}

__attribute__((noinline)) void callStackTextFromOuterHelper(std::string& out, uint32_t skip)
{
    callStackTextFromHelper(out, skip);
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void
callStackStringsFromHelper(qvstl::vector<km::String, km::ContainerAllocator>& out)
{
    km::callStackStrings(out, 0);
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) int symbolTarget(int value)
{
    asm volatile("" ::: "memory");
    return value * 3 + 1;
}

__attribute__((noinline)) uint32_t captureAtDepth(uint32_t depth, void** out, uint32_t maxCount)
{
    if (depth == 0)
        return km::captureCallStack(out, maxCount);
    uint32_t n = captureAtDepth(depth - 1, out, maxCount);
    asm volatile("" ::: "memory");
    return n;
}

namespace
{
void put(std::vector<uint8_t>& bytes, size_t at, const void* data, size_t size)
{
    if (bytes.size() < at + size)
        bytes.resize(at + size);
    memcpy(bytes.data() + at, data, size);
}

std::vector<uint8_t> encodeNotes(const std::vector<ElfNote>& notes, uint32_t alignment)
{
    std::vector<uint8_t> out;
    auto pad = [&]()
    {
        while (out.size() % alignment)
            out.push_back(0);
    };
    for (const ElfNote& note : notes)
    {
        uint32_t header[3] = {uint32_t(note.name.size() + 1), uint32_t(note.desc.size()),
                              note.type};
        put(out, out.size(), header, sizeof(header));
        out.insert(out.end(), note.name.begin(), note.name.end());
        out.push_back(0);
        pad();
        out.insert(out.end(), note.desc.begin(), note.desc.end());
        pad();
    }
    return out;
}

template <class Ehdr, class Phdr, class Shdr>
std::vector<uint8_t> makeImage(uint8_t elfClass, const std::vector<uint8_t>& notes,
                               uint32_t alignment, bool viaSections)
{
    std::vector<uint8_t> bytes(sizeof(Ehdr), 0);
    Ehdr header{};
    memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = elfClass;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_ehsize = sizeof(Ehdr);
    size_t tableAt = sizeof(Ehdr);
    size_t notesAt = (tableAt + (viaSections ? 2 * sizeof(Shdr) : sizeof(Phdr)) + 7) & ~size_t(7);
    if (viaSections)
    {
        header.e_shoff = tableAt;
        header.e_shentsize = sizeof(Shdr);
        header.e_shnum = 2;
        Shdr empty{};
        Shdr note{};
        note.sh_type = SHT_NOTE;
        note.sh_offset = notesAt;
        note.sh_size = notes.size();
        note.sh_addralign = alignment;
        put(bytes, tableAt, &empty, sizeof(empty));
        put(bytes, tableAt + sizeof(Shdr), &note, sizeof(note));
    }
    else
    {
        header.e_phoff = tableAt;
        header.e_phentsize = sizeof(Phdr);
        header.e_phnum = 1;
        Phdr note{};
        note.p_type = PT_NOTE;
        note.p_offset = notesAt;
        note.p_filesz = notes.size();
        note.p_memsz = notes.size();
        note.p_align = alignment;
        put(bytes, tableAt, &note, sizeof(note));
    }
    put(bytes, 0, &header, sizeof(header));
    bytes.resize(notesAt);
    bytes.insert(bytes.end(), notes.begin(), notes.end());
    return bytes;
}
} // namespace

std::vector<uint8_t> makeElfImage(bool is64, const std::vector<ElfNote>& notes, uint32_t alignment,
                                  bool viaSections)
{
    std::vector<uint8_t> encoded = encodeNotes(notes, alignment);
    if (is64)
        return makeImage<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(ELFCLASS64, encoded, alignment,
                                                             viaSections);
    return makeImage<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(ELFCLASS32, encoded, alignment,
                                                         viaSections);
}

ElfNote buildIdNote(const std::vector<uint8_t>& id)
{
    return ElfNote{NT_GNU_BUILD_ID, "GNU", id};
}

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : m_name(name)
{
    const char* old = getenv(name);
    m_hadValue = old != nullptr;
    if (old)
        m_oldValue = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (m_hadValue)
        setenv(m_name.c_str(), m_oldValue.c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

void writeFuzzSeed(const char* target, const char* name, const std::vector<uint8_t>& bytes)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path dir = fs::path("fuzz-corpus") / target;
    fs::create_directories(dir, error);
    std::ofstream file(dir / name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace diagtest
