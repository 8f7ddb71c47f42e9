// The crash signal handlers and their async-signal-safe helpers. The handler copies the fault
// out of the signal's saved context, lets one callback run (a second faulting thread waits for
// it), then restores the default action so the process ends with the original signal. A fault
// on the reporting thread itself, inside its own report, ends the process at once.
#include "Platform/System/CrashSignals.h"

#include "Platform/System/Debug.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace Platform
{

namespace
{

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

std::atomic<CrashSignalCallback> s_callback{nullptr};
std::atomic<void*> s_user{nullptr};
// 0 free, 1 a handler is running its callback, 2 the callback has finished.
std::atomic<int32_t> s_handlerState{0};
// The thread running the callback (0 when none): its own second fault must not wait for itself.
std::atomic<pid_t> s_reportingThread{0};
struct sigaction s_previous[kSignalCount];
std::atomic<bool> s_installed{false};
thread_local bool t_hasSignalStack = false;

void restoreDefault(int signal)
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void pause(long nanoseconds)
{
    timespec wait{0, nanoseconds};
    nanosleep(&wait, nullptr);
}

void fillFromSignalContext(CrashContext& out, int signal, const siginfo_t* info, void* raw)
{
    memset(&out, 0, sizeof(out));
    out.signal = signal;
    out.signalCode = info ? info->si_code : 0;
    out.exceptionCode = exceptionCodeOfSignal(signal, out.signalCode);
    out.faultAddress = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    const ucontext_t* uc = static_cast<const ucontext_t*>(raw);
    if (!uc)
        return;
#if defined(__x86_64__)
    out.instructionPointer = uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
    out.stackPointer = uintptr_t(uc->uc_mcontext.gregs[REG_RSP]);
    out.framePointer = uintptr_t(uc->uc_mcontext.gregs[REG_RBP]);
#elif defined(__aarch64__)
    out.instructionPointer = uintptr_t(uc->uc_mcontext.pc);
    out.stackPointer = uintptr_t(uc->uc_mcontext.sp);
    out.framePointer = uintptr_t(uc->uc_mcontext.regs[29]);
#else
#error "CrashSignals: saved registers of this processor are not known"
#endif
}

void crashHandler(int signal, siginfo_t* info, void* raw)
{
    const int savedErrno = errno;
    const pid_t self = gettid();
    int32_t expected = 0;
    if (s_handlerState.compare_exchange_strong(expected, 1))
    {
        s_reportingThread.store(self);
        CrashContext context;
        fillFromSignalContext(context, signal, info, raw);
        CrashSignalCallback callback = s_callback.load();
        if (callback)
            callback(context, s_user.load());
        s_handlerState.store(2);
    }
    else if (s_reportingThread.load() == self)
    {
        // A fault inside our own report (another signal; the same one is blocked and the system
        // ends the process itself): the report cannot finish, so take the default action now.
    }
    else
    {
        // Another thread is reporting: wait until it is done, then end as it does.
        while (s_handlerState.load() == 1)
            pause(1000000);
    }
    restoreDefault(signal);
    // A fault re-executes its instruction and now takes the default action; a signal sent by
    // someone has to be raised again.
    if (!info || info->si_code <= 0)
        raise(signal);
    errno = savedErrno;
}

// Reads the system's list of mappings with plain reads and calls visit(line, length) per line
// until it answers false. Lines longer than the buffer are skipped.
template <typename Visit> bool forEachMapping(Visit visit)
{
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    size_t used = 0;
    bool skipping = false;
    for (;;)
    {
        ssize_t got = read(fd, buffer + used, sizeof(buffer) - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        used += size_t(got);
        size_t start = 0;
        for (size_t i = 0; i < used; ++i)
        {
            if (buffer[i] != '\n')
                continue;
            if (!skipping && !visit(buffer + start, i - start))
            {
                close(fd);
                return true;
            }
            skipping = false;
            start = i + 1;
        }
        if (start == 0 && used == sizeof(buffer))
        {
            skipping = true; // a line longer than the buffer: drop what we have of it
            used = 0;
            continue;
        }
        memmove(buffer, buffer + start, used - start);
        used -= start;
    }
    if (used && !skipping)
        visit(buffer, used);
    close(fd);
    return true;
}

bool readMappedSize(uint64_t& bytes)
{
    int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[128];
    ssize_t got = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (got <= 0)
        return false;
    uint64_t pages = 0;
    ssize_t i = 0;
    for (; i < got && text[i] >= '0' && text[i] <= '9'; ++i)
        pages = pages * 10 + uint64_t(text[i] - '0');
    if (i == 0)
        return false;
    bytes = pages * uint64_t(sysconf(_SC_PAGESIZE));
    return true;
}

// Frame-pointer links are read as raw stack words (red zones of sanitizers included).
__attribute__((no_sanitize("address"))) uintptr_t readStackWord(uintptr_t address)
{
    return *reinterpret_cast<const uintptr_t*>(address);
}

} // namespace

bool prepareCrashSignalStack()
{
    if (t_hasSignalStack)
        return true;
    // One guard page below the stack turns an overflow of the handler itself into a clean stop.
    const size_t guard = 4096;
    void* raw = mmap(nullptr, kCrashSignalStackSize + guard, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return false;
    mprotect(raw, guard, PROT_NONE);
    stack_t stack;
    memset(&stack, 0, sizeof(stack));
    stack.ss_sp = static_cast<char*>(raw) + guard;
    stack.ss_size = kCrashSignalStackSize;
    if (sigaltstack(&stack, nullptr) != 0)
    {
        munmap(raw, kCrashSignalStackSize + guard);
        return false;
    }
    t_hasSignalStack = true;
    return true;
}

bool installCrashSignalHandlers(CrashSignalCallback callback, void* user)
{
    // The unwinder is loaded now: its first use may allocate, which a handler must not.
    prepareStackCapture();
    if (!prepareCrashSignalStack())
        return false;
    s_user.store(user);
    s_callback.store(callback);
    // A finished report may be followed by another install (tests); a running one keeps its
    // state, so faulting threads still wait for it and its own faults still end the process.
    int32_t finished = 2;
    if (s_handlerState.compare_exchange_strong(finished, 0))
        s_reportingThread.store(0);
    if (s_installed.load())
        return true;
    for (size_t i = 0; i < kSignalCount; ++i)
    {
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        action.sa_sigaction = crashHandler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        if (sigaction(kSignals[i], &action, &s_previous[i]) != 0)
        {
            for (size_t j = 0; j < i; ++j)
                sigaction(kSignals[j], &s_previous[j], nullptr);
            return false;
        }
    }
    s_installed.store(true);
    return true;
}

void uninstallCrashSignalHandlers()
{
    if (!s_installed.exchange(false))
        return;
    for (size_t i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &s_previous[i], nullptr);
    s_callback.store(nullptr);
    s_user.store(nullptr);
}

__attribute__((noinline)) void captureCurrentContext(CrashContext& out)
{
    memset(&out, 0, sizeof(out));
    void* frame = __builtin_frame_address(0);
    out.instructionPointer = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    // Our frame's saved frame pointer is the caller's; the caller's stack starts above our frame.
    out.framePointer = readStackWord(reinterpret_cast<uintptr_t>(frame));
    out.stackPointer = reinterpret_cast<uintptr_t>(frame) + 2 * sizeof(void*);
}

bool findMappingOfAddress(uintptr_t address, uintptr_t& low, uintptr_t& high)
{
    low = high = 0;
    bool found = false;
    forEachMapping(
        [&](const char* line, size_t length)
        {
            MappingLine m;
            if (parseMappingLine(line, length, m) && address >= m.start && address < m.end)
            {
                low = m.start;
                high = m.end;
                found = true;
                return false;
            }
            return true;
        });
    return found;
}

uint32_t walkCrashStack(const CrashContext& context, uintptr_t* out, uint32_t max)
{
    if (!out || max == 0)
        return 0;
    // The unwinder steps through the signal frame: find the faulting instruction among the
    // captured frames and keep what lies above it.
    void* frames[kMaxCapturedFrames];
    uint32_t got = captureStackBackTrace(0, kMaxCapturedFrames, frames);
    for (uint32_t i = 0; i < got; ++i)
    {
        if (reinterpret_cast<uintptr_t>(frames[i]) != context.instructionPointer)
            continue;
        uint32_t n = 0;
        for (uint32_t j = i; j < got && n < max; ++j)
            out[n++] = reinterpret_cast<uintptr_t>(frames[j]);
        return n;
    }

    // Not on this thread's captured stack (a context made by hand): the instruction pointer,
    // then the frame-pointer chain, each link checked to lie higher in the same stack mapping.
    uint32_t n = 0;
    out[n++] = context.instructionPointer;
    uintptr_t low = 0, high = 0;
    if (!findMappingOfAddress(context.stackPointer, low, high))
        return n;
    uintptr_t fp = context.framePointer;
    uintptr_t floor = context.stackPointer;
    while (n < max && fp >= floor && fp % sizeof(uintptr_t) == 0 &&
           fp + 2 * sizeof(uintptr_t) <= high && fp >= low)
    {
        const uintptr_t next = readStackWord(fp);
        const uintptr_t returnAddress = readStackWord(fp + sizeof(uintptr_t));
        if (returnAddress == 0)
            break;
        out[n++] = returnAddress;
        if (next <= fp)
            break;
        floor = fp + 2 * sizeof(uintptr_t);
        fp = next;
    }
    return n;
}

bool queryAvailableMemory(uint64_t& physicalBytes, uint64_t& virtualBytes)
{
    physicalBytes = virtualBytes = 0;
    struct sysinfo info;
    if (sysinfo(&info) != 0)
        return false;
    physicalBytes = (uint64_t(info.freeram) + uint64_t(info.bufferram)) * info.mem_unit;
    uint64_t limit = uint64_t(1) << 47; // the user address space of x86-64
    struct rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < limit)
        limit = rl.rlim_cur;
    uint64_t used = 0;
    if (!readMappedSize(used))
        return false;
    virtualBytes = used < limit ? limit - used : 0;
    return true;
}

void writeCrashMessage(const char* text)
{
    if (!text)
        return;
    size_t length = strlen(text);
    while (length > 0)
    {
        ssize_t written = write(2, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

} // namespace Platform
