// Debugging services over glibc: backtrace() for captures, dladdr1() for symbols and modules,
// dl_iterate_phdr() for the module list, ELF notes for build ids, /proc for mappings and
// pthread_getattr_np() for stack bounds.
//
// Invariant: every read of an ELF image or of a line of the mapping list is checked against the
// bytes actually present before it is made; a malformed input answers "nothing found".
#include "Platform/System/Debug.h"

#include "Platform/System/System.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

namespace Platform
{

namespace
{

std::atomic<bool> s_debugEnabled{true};
std::atomic<bool> s_capturePrepared{false};

void copyCut(char* out, size_t outSize, const char* text, size_t length)
{
    if (!out || outSize == 0)
        return;
    size_t n = length < outSize - 1 ? length : outSize - 1;
    memcpy(out, text, n);
    out[n] = 0;
}

// ---- ELF notes ---------------------------------------------------------------------------

template <class T> bool readAt(const uint8_t* data, size_t size, uint64_t offset, T& value)
{
    if (offset > size || size - offset < sizeof(T))
        return false;
    memcpy(&value, data + offset, sizeof(T));
    return true;
}

uint64_t alignUp(uint64_t value, uint64_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// Scans a run of notes for the GNU build id. Answers its size (0: none) and where its bytes
// start within the run.
uint32_t findBuildIdNote(const uint8_t* notes, size_t size, uint64_t alignment, uint64_t& at)
{
    if (alignment != 8)
        alignment = 4;
    uint64_t pos = 0;
    while (pos < size && size - pos >= 12)
    {
        uint32_t nameSize = 0, descSize = 0, type = 0;
        readAt(notes, size, pos, nameSize);
        readAt(notes, size, pos + 4, descSize);
        readAt(notes, size, pos + 8, type);
        // The descriptor and the next note start on the run's alignment (runs are aligned).
        uint64_t nameStart = pos + 12;
        uint64_t descStart = alignUp(nameStart + nameSize, alignment);
        uint64_t next = alignUp(descStart + descSize, alignment);
        if (descStart > size || descSize > size - descStart)
            return 0;
        if (type == NT_GNU_BUILD_ID && nameSize == 4 && memcmp(notes + nameStart, "GNU", 4) == 0)
        {
            at = descStart;
            return descSize;
        }
        pos = next;
    }
    return 0;
}

uint32_t copyBuildIdNote(const uint8_t* notes, size_t size, uint64_t alignment, uint8_t* out,
                         uint32_t capacity)
{
    uint64_t at = 0;
    uint32_t n = findBuildIdNote(notes, size, alignment, at);
    if (n && out && capacity)
        memcpy(out, notes + at, n < capacity ? n : capacity);
    return n;
}

template <class Ehdr, class Phdr, class Shdr>
uint32_t findBuildIdInImage(const uint8_t* image, size_t size, uint8_t* out, uint32_t capacity)
{
    Ehdr header;
    if (!readAt(image, size, 0, header))
        return 0;
    // Program headers first: they cover loaded images and separate debug files alike.
    if (header.e_phoff && header.e_phentsize >= sizeof(Phdr))
    {
        for (uint32_t i = 0; i < header.e_phnum; ++i)
        {
            Phdr ph;
            if (!readAt(image, size, uint64_t(header.e_phoff) + uint64_t(i) * header.e_phentsize,
                        ph))
                break;
            if (ph.p_type != PT_NOTE)
                continue;
            if (ph.p_offset > size || ph.p_filesz > size - ph.p_offset)
                continue;
            uint32_t n =
                copyBuildIdNote(image + ph.p_offset, ph.p_filesz, ph.p_align, out, capacity);
            if (n)
                return n;
        }
    }
    if (header.e_shoff && header.e_shentsize >= sizeof(Shdr))
    {
        for (uint32_t i = 0; i < header.e_shnum; ++i)
        {
            Shdr sh;
            if (!readAt(image, size, uint64_t(header.e_shoff) + uint64_t(i) * header.e_shentsize,
                        sh))
                break;
            if (sh.sh_type != SHT_NOTE)
                continue;
            if (sh.sh_offset > size || sh.sh_size > size - sh.sh_offset)
                continue;
            uint32_t n =
                copyBuildIdNote(image + sh.sh_offset, sh.sh_size, sh.sh_addralign, out, capacity);
            if (n)
                return n;
        }
    }
    return 0;
}

// ---- Mapping list ------------------------------------------------------------------------

bool parseHex(const char*& p, const char* end, uint64_t& value)
{
    const char* start = p;
    value = 0;
    while (p < end)
    {
        char c = *p;
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            break;
        if (value >> 60)
            return false; // more than 64 bits
        value = (value << 4) | digit;
        ++p;
    }
    return p != start;
}

bool expect(const char*& p, const char* end, char c)
{
    if (p >= end || *p != c)
        return false;
    ++p;
    return true;
}

void skipField(const char*& p, const char* end)
{
    while (p < end && *p != ' ')
        ++p;
}

void skipBlanks(const char*& p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
}

// Calls lineVisitor for every line of /proc/<pid>/maps. A line longer than the buffer is passed
// cut (its head still parses) and flagged, so callers can ignore its path.
template <class Visitor> bool forEachMapsLine(uint32_t processId, Visitor&& lineVisitor)
{
    char path[64];
    if (processId == 0)
        strcpy(path, "/proc/self/maps");
    else
        snprintf(path, sizeof(path), "/proc/%u/maps", processId);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[8192];
    size_t used = 0;
    bool skipping = false; // discarding the rest of an over-long line
    bool stop = false;
    for (;;)
    {
        ssize_t got = read(fd, buffer + used, sizeof(buffer) - used);
        if (got < 0)
        {
            close(fd);
            return false;
        }
        bool atEnd = got == 0;
        used += size_t(got);
        size_t start = 0;
        for (size_t i = 0; i < used && !stop; ++i)
        {
            if (buffer[i] != '\n')
                continue;
            if (!skipping)
                stop = !lineVisitor(buffer + start, i - start, false);
            skipping = false;
            start = i + 1;
        }
        memmove(buffer, buffer + start, used - start);
        used -= start;
        if (stop)
            break;
        if (used == sizeof(buffer))
        {
            if (!skipping)
                stop = !lineVisitor(buffer, used, true);
            skipping = true;
            used = 0;
            if (stop)
                break;
        }
        if (atEnd)
        {
            if (used && !skipping)
                lineVisitor(buffer, used, false);
            break;
        }
    }
    close(fd);
    return true;
}

} // namespace

// ---- Availability ----------------------------------------------------------------------------

void setDebugServicesEnabled(bool enabled)
{
    s_debugEnabled.store(enabled, std::memory_order_relaxed);
}

bool debugServicesEnabled()
{
    return s_debugEnabled.load(std::memory_order_relaxed);
}

// ---- Stack capture -----------------------------------------------------------------------------

bool prepareStackCapture()
{
    if (!debugServicesEnabled())
        return false;
    if (!s_capturePrepared.load(std::memory_order_acquire))
    {
        // The first backtrace loads the unwinder library; do it now, not inside a later capture.
        void* frames[2];
        backtrace(frames, 2);
        s_capturePrepared.store(true, std::memory_order_release);
    }
    return true;
}

__attribute__((noinline)) uint32_t captureStackBackTrace(uint32_t skip, uint32_t count,
                                                         void** frames)
{
    if (!debugServicesEnabled() || !frames || count == 0)
        return 0;
    if (count > kMaxCapturedFrames)
        count = kMaxCapturedFrames;
    if (skip > kMaxCapturedFrames)
        skip = kMaxCapturedFrames;
    // The frames above this one: normally entry 1 is the return address into the caller, but a
    // wrapper around backtrace (a sanitizer's) adds frames of its own, so the caller's entry is
    // found by its address.
    constexpr uint32_t kSlack = 8;
    void* buffer[2 * kMaxCapturedFrames + kSlack];
    void* intoCaller = __builtin_return_address(0);
    int got = backtrace(buffer, int(kSlack + skip + count));
    uint32_t base = 1;
    for (uint32_t i = 0; i < kSlack && int(i) < got; ++i)
        if (buffer[i] == intoCaller)
        {
            base = i;
            break;
        }
    uint32_t first = base + skip;
    if (got <= int(first))
        return 0;
    uint32_t stored = uint32_t(got) - first;
    if (stored > count)
        stored = count;
    memcpy(frames, buffer + first, stored * sizeof(void*));
    return stored;
}

// ---- Symbols
// -------------------------------------------------------------------------------------

bool demangleName(const char* mangled, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return false;
    out[0] = 0;
    if (!mangled)
        return true;
    int status = -1;
    char* text = nullptr;
    if (mangled[0] == '_' && mangled[1] == 'Z')
        text = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const char* result = (status == 0 && text) ? text : mangled;
    size_t length = strlen(result);
    copyCut(out, outSize, result, length);
    free(text);
    return length < outSize;
}

static bool moduleOfAddress(const void* address, Dl_info& info, const char*& path)
{
    if (!debugServicesEnabled())
        return false;
    link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP))
        return false;
    path = info.dli_fname ? info.dli_fname : "";
    if (map && map->l_name && map->l_name[0] == 0)
        path = executablePath(); // the main program
    return true;
}

bool lookupSymbol(const void* address, char* name, size_t nameSize, SymbolInfo& info)
{
    info = SymbolInfo{};
    if (name && nameSize)
        name[0] = 0;
    Dl_info dl;
    const char* path;
    if (!moduleOfAddress(address, dl, path))
        return false;
    info.moduleBase = reinterpret_cast<uintptr_t>(dl.dli_fbase);
    if (!dl.dli_sname || !dl.dli_saddr)
        return false;
    info.symbolAddress = reinterpret_cast<uintptr_t>(dl.dli_saddr);
    demangleName(dl.dli_sname, name, nameSize);
    return true;
}

bool lookupModule(const void* address, uintptr_t& base, char* path, size_t pathSize)
{
    base = 0;
    if (path && pathSize)
        path[0] = 0;
    Dl_info dl;
    const char* file;
    if (!moduleOfAddress(address, dl, file))
        return false;
    base = reinterpret_cast<uintptr_t>(dl.dli_fbase);
    copyCut(path, pathSize, file, strlen(file));
    return true;
}

// ---- Modules
// -------------------------------------------------------------------------------------

namespace
{
struct EnumerateState
{
    ModuleVisitor visitor;
    void* context;
    uint32_t count;
};

int visitLoadedObject(dl_phdr_info* object, size_t, void* data)
{
    auto& state = *static_cast<EnumerateState*>(data);
    uintptr_t low = UINTPTR_MAX, high = 0;
    ModuleInfo module{};
    for (uint32_t i = 0; i < object->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& ph = object->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD)
        {
            uintptr_t start = object->dlpi_addr + ph.p_vaddr;
            uintptr_t end = start + ph.p_memsz;
            low = start < low ? start : low;
            high = end > high ? end : high;
        }
        else if (ph.p_type == PT_NOTE && !module.buildId)
        {
            const auto* notes = reinterpret_cast<const uint8_t*>(object->dlpi_addr + ph.p_vaddr);
            uint64_t at = 0;
            uint32_t size = findBuildIdNote(notes, ph.p_memsz, ph.p_align, at);
            if (size)
            {
                module.buildId = notes + at;
                module.buildIdSize = size;
            }
        }
    }
    if (low >= high)
        return 0;
    module.base = low;
    module.size = high - low;
    const char* name = object->dlpi_name ? object->dlpi_name : "";
    module.path = (state.count == 0 && name[0] == 0) ? executablePath() : name;
    ++state.count;
    return state.visitor(module, state.context) ? 0 : 1;
}
} // namespace

uint32_t enumerateModules(ModuleVisitor visitor, void* context)
{
    if (!visitor || !debugServicesEnabled())
        return 0;
    EnumerateState state{visitor, context, 0};
    dl_iterate_phdr(visitLoadedObject, &state);
    return state.count;
}

uint32_t findElfBuildId(const uint8_t* image, size_t size, uint8_t* out, uint32_t capacity)
{
    if (!image || size < EI_NIDENT || memcmp(image, ELFMAG, SELFMAG) != 0)
        return 0;
    if (image[EI_DATA] != ELFDATA2LSB)
        return 0;
    if (image[EI_CLASS] == ELFCLASS64)
        return findBuildIdInImage<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(image, size, out, capacity);
    if (image[EI_CLASS] == ELFCLASS32)
        return findBuildIdInImage<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(image, size, out, capacity);
    return 0;
}

bool visitFileBytes(const char* path, FileBytesVisitor visit, void* context)
{
    if (!path || !path[0] || !visit)
        return false;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool visited = false;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    {
        size_t size = size_t(st.st_size);
        void* view = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (view != MAP_FAILED)
        {
            visit(static_cast<const uint8_t*>(view), size, context);
            visited = true;
            munmap(view, size);
        }
    }
    close(fd);
    return visited;
}

namespace
{
struct BuildIdRequest
{
    uint8_t* out;
    uint32_t capacity;
    uint32_t result;
};
} // namespace

uint32_t readImageBuildId(const char* path, uint8_t* out, uint32_t capacity)
{
    BuildIdRequest request{out, capacity, 0};
    visitFileBytes(
        path,
        [](const uint8_t* data, size_t size, void* context)
        {
            auto* r = static_cast<BuildIdRequest*>(context);
            if (size >= EI_NIDENT)
                r->result = findElfBuildId(data, size, r->out, r->capacity);
        },
        &request);
    return request.result;
}

bool createPrivateFolders(const char* path)
{
    if (!path)
        return false;
    char folder[4096];
    const size_t length = strlen(path);
    if (length >= sizeof(folder))
        return false;
    memcpy(folder, path, length + 1);
    for (size_t i = 1; i < length; ++i)
    {
        if (folder[i] != '/')
            continue;
        folder[i] = 0;
        if (mkdir(folder, 0700) != 0 && errno != EEXIST)
            return false;
        folder[i] = '/';
    }
    return true;
}

namespace
{

bool writeAll(int fd, const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size)
    {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool writeStream(int fd, uint32_t type, const void* data, uint32_t size)
{
    return writeAll(fd, &type, 4) && writeAll(fd, &size, 4) && writeAll(fd, data, size);
}

struct ModuleWriter
{
    int fd;
    bool ok;
};

} // namespace

bool writeDumpFileHere(const char* nativePath, const char* comment, uint32_t dumpType)
{
    // The context of this very point, taken without raising a fault.
    ucontext_t context;
    if (getcontext(&context) != 0)
        return false;
    if (!nativePath || !createPrivateFolders(nativePath))
        return false;
    const int fd = open(nativePath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // An existing file keeps its mode on O_TRUNC: make it private too.
    bool ok = fchmod(fd, 0600) == 0;
    const char magic[8] = {'K', 'M', 'D', 'P', 1, 0, 0, 0};
    ok = ok && writeAll(fd, magic, sizeof(magic)) && writeAll(fd, &dumpType, 4);
    const char* text = comment ? comment : "";
    // The comment stream (type 10) counts its terminating NUL.
    ok = ok && writeStream(fd, 10, text, uint32_t(strlen(text) + 1));
    ok = ok && writeStream(fd, 0x4B430001u, &context, uint32_t(sizeof(context)));
    ModuleWriter writer{fd, ok};
    enumerateModules(
        [](const ModuleInfo& module, void* c)
        {
            auto* w = static_cast<ModuleWriter*>(c);
            char record[4096 + 16];
            const size_t pathLength = strnlen(module.path, 4095);
            memcpy(record, &module.base, 8);
            memcpy(record + 8, &module.size, 8);
            memcpy(record + 16, module.path, pathLength);
            record[16 + pathLength] = 0;
            w->ok = w->ok && writeStream(w->fd, 4, record, uint32_t(17 + pathLength));
            return w->ok;
        },
        &writer);
    ok = writer.ok;
    if (close(fd) != 0)
        ok = false;
    return ok;
}

// ---- Memory and stack
// ------------------------------------------------------------------------------

bool parseMappingLine(const char* line, size_t length, MappingLine& out)
{
    out = MappingLine{};
    if (!line)
        return false;
    const char* p = line;
    const char* end = line + length;
    uint64_t start, stop, offset;
    if (!parseHex(p, end, start) || !expect(p, end, '-') || !parseHex(p, end, stop) ||
        !expect(p, end, ' '))
        return false;
    if (end - p < 4 || stop < start)
        return false;
    uint32_t protection = 0;
    if (p[0] == 'r')
        protection |= MemoryProtection_Read;
    if (p[1] == 'w')
        protection |= MemoryProtection_Write;
    if (p[2] == 'x')
        protection |= MemoryProtection_Execute;
    p += 4;
    if (!expect(p, end, ' ') || !parseHex(p, end, offset) || !expect(p, end, ' '))
        return false;
    skipField(p, end); // device
    skipBlanks(p, end);
    skipField(p, end); // inode
    skipBlanks(p, end);
    out.start = uintptr_t(start);
    out.end = uintptr_t(stop);
    out.offset = offset;
    out.protection = protection;
    out.path = p;
    out.pathLength = size_t(end - p);
    return true;
}

bool queryAddressProtection(const void* address, uint32_t& protection)
{
    protection = 0;
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    bool found = false;
    forEachMapsLine(0,
                    [&](const char* line, size_t length, bool)
                    {
                        MappingLine m;
                        if (parseMappingLine(line, length, m) && a >= m.start && a < m.end)
                        {
                            protection = m.protection;
                            found = true;
                            return false;
                        }
                        return true;
                    });
    return found;
}

bool enumerateMappedFiles(uint32_t processId, MappedFileVisitor visitor, void* context)
{
    if (!visitor || !debugServicesEnabled())
        return false;
    if (processId == currentProcessId())
        processId = 0;
    // Consecutive mappings of one file form one entry.
    static constexpr size_t kPathCapacity = 4096;
    struct Pending
    {
        char path[kPathCapacity];
        uintptr_t start;
        uintptr_t end;
        bool open;
    };
    auto* pending = static_cast<Pending*>(malloc(sizeof(Pending)));
    if (!pending)
        return false;
    pending->open = false;
    bool stopped = false;
    auto flush = [&]()
    {
        if (pending->open && !stopped)
            stopped = !visitor(pending->path, pending->start, pending->end, context);
        pending->open = false;
    };
    bool ok = forEachMapsLine(processId,
                              [&](const char* line, size_t length, bool cut)
                              {
                                  MappingLine m;
                                  if (!parseMappingLine(line, length, m))
                                      return true;
                                  if (cut || m.pathLength == 0 || m.path[0] != '/' ||
                                      m.pathLength >= kPathCapacity)
                                  {
                                      flush();
                                      return !stopped;
                                  }
                                  if (pending->open && strlen(pending->path) == m.pathLength &&
                                      memcmp(pending->path, m.path, m.pathLength) == 0)
                                  {
                                      pending->end = m.end;
                                      return true;
                                  }
                                  flush();
                                  if (stopped)
                                      return false;
                                  memcpy(pending->path, m.path, m.pathLength);
                                  pending->path[m.pathLength] = 0;
                                  pending->start = m.start;
                                  pending->end = m.end;
                                  pending->open = true;
                                  return true;
                              });
    flush();
    free(pending);
    return ok;
}

bool currentStackBounds(uintptr_t& low, uintptr_t& high)
{
    low = high = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return false;
    void* stackAddress = nullptr;
    size_t stackSize = 0;
    bool ok = pthread_attr_getstack(&attr, &stackAddress, &stackSize) == 0;
    pthread_attr_destroy(&attr);
    if (!ok || !stackAddress)
        return false;
    low = reinterpret_cast<uintptr_t>(stackAddress);
    high = low + stackSize;
    return true;
}

size_t currentDirectory(char* out, size_t size)
{
    if (!out || size == 0)
        return 0;
    if (!getcwd(out, size))
    {
        out[0] = 0;
        return 0;
    }
    return strlen(out);
}

// ---- Signals
// -------------------------------------------------------------------------------------

const char* signalName(int32_t signal)
{
    switch (signal)
    {
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    case SIGQUIT:
        return "SIGQUIT";
    case SIGILL:
        return "SIGILL";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGKILL:
        return "SIGKILL";
    case SIGUSR1:
        return "SIGUSR1";
    case SIGSEGV:
        return "SIGSEGV";
    case SIGUSR2:
        return "SIGUSR2";
    case SIGPIPE:
        return "SIGPIPE";
    case SIGALRM:
        return "SIGALRM";
    case SIGTERM:
        return "SIGTERM";
    case SIGSTKFLT:
        return "SIGSTKFLT";
    case SIGCHLD:
        return "SIGCHLD";
    case SIGCONT:
        return "SIGCONT";
    case SIGSTOP:
        return "SIGSTOP";
    case SIGTSTP:
        return "SIGTSTP";
    case SIGTTIN:
        return "SIGTTIN";
    case SIGTTOU:
        return "SIGTTOU";
    case SIGURG:
        return "SIGURG";
    case SIGXCPU:
        return "SIGXCPU";
    case SIGXFSZ:
        return "SIGXFSZ";
    case SIGVTALRM:
        return "SIGVTALRM";
    case SIGPROF:
        return "SIGPROF";
    case SIGWINCH:
        return "SIGWINCH";
    case SIGIO:
        return "SIGIO";
    case SIGPWR:
        return "SIGPWR";
    case SIGSYS:
        return "SIGSYS";
    default:
        return nullptr;
    }
}

uint32_t exceptionCodeOfSignal(int32_t signal, int32_t signalCode)
{
    switch (signal)
    {
    case SIGSEGV:
        return 0xC0000005u; // access violation
    case SIGBUS:
        return signalCode == BUS_ADRALN ? 0x80000002u : 0xC0000006u;
    case SIGILL:
        return (signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG) ? 0xC0000096u : 0xC000001Du;
    case SIGTRAP:
        return signalCode == TRAP_TRACE ? 0x80000004u : 0x80000003u;
    case SIGFPE:
        switch (signalCode)
        {
        case FPE_INTDIV:
            return 0xC0000094u;
        case FPE_INTOVF:
            return 0xC0000095u;
        case FPE_FLTDIV:
            return 0xC000008Eu;
        case FPE_FLTOVF:
            return 0xC0000091u;
        case FPE_FLTUND:
            return 0xC0000093u;
        case FPE_FLTRES:
            return 0xC000008Fu;
        case FPE_FLTINV:
            return 0xC0000090u;
        case FPE_FLTSUB:
            return 0xC000008Cu;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

} // namespace Platform
