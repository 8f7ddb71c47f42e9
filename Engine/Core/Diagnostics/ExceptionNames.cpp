// The code-to-name table of exception descriptions.
#include "Engine/Core/Diagnostics/ExceptionNames.h"

#include "Platform/System/Debug.h"

#include <cinttypes>
#include <cstdio>

namespace km
{

namespace
{
struct ExceptionNameEntry
{
    uint32_t code;
    const char* name;
};

constexpr ExceptionNameEntry s_exceptionNames[] = {
    {0x80000002u, "DATATYPE_MISALIGNMENT"},
    {0x80000003u, "BREAKPOINT"},
    {0x80000004u, "SINGLE_STEP"},
    {0xC0000006u, "IN_PAGE_ERROR"},
    {0xC000001Du, "ILLEGAL_INSTRUCTION"},
    {0xC0000025u, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026u, "INVALID_DISPOSITION"},
    {0xC000008Cu, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008Du, "FLT_DENORMAL_OPERAND"},
    {0xC000008Eu, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008Fu, "FLT_INEXACT_RESULT"},
    {0xC0000090u, ""}, // the floating-point invalid operation has no name in these texts
    {0xC0000091u, "FLT_OVERFLOW"},
    {0xC0000092u, "FLT_STACK_CHECK"},
    {0xC0000093u, "FLT_UNDERFLOW"},
    {0xC0000094u, "INT_DIVIDE_BY_ZERO"},
    {0xC0000095u, "INT_OVERFLOW"},
    {0xC0000096u, "PRIV_INSTRUCTION"},
    {0xC00000FDu, "STACK_OVERFLOW"},
};
} // namespace

const char* exceptionName(uint32_t code)
{
    for (const ExceptionNameEntry& entry : s_exceptionNames)
        if (entry.code == code)
            return entry.name;
    return "";
}

void describeException(TextBuffer& out, uint32_t code, uintptr_t firstParameter,
                       uintptr_t secondParameter)
{
    char text[128];
    snprintf(text, sizeof(text), "Exception:0x%08" PRIx32 " : ", code);
    out.appendCString(text);
    if (code == kExceptionAccessViolation)
    {
        // Addresses keep at least eight digits and show all of a 64-bit address.
        snprintf(text, sizeof(text), "ACCESS_VIOLATION: %s access at 0x%08" PRIxPTR,
                 firstParameter ? "Write" : "Read", secondParameter);
        out.appendCString(text);
        return;
    }
    out.appendCString(exceptionName(code));
}

void describeSignal(TextBuffer& out, int32_t signal, int32_t signalCode, uintptr_t faultAddress,
                    bool isWrite)
{
    uint32_t code = Platform::exceptionCodeOfSignal(signal, signalCode);
    if (code)
    {
        describeException(out, code, isWrite ? 1 : 0, faultAddress);
        return;
    }
    char text[32];
    snprintf(text, sizeof(text), "Signal:%d : ", signal);
    out.appendCString(text);
    const char* name = Platform::signalName(signal);
    if (name)
        out.appendCString(name);
}

} // namespace km
