// Names of the exception codes that stop a program, and the description texts of crash reports:
// "Exception:0x%08lx : " followed by the code's name. The crash path on this system maps each
// fatal signal onto one of these codes first (Platform::exceptionCodeOfSignal) and names the
// signal itself only when it has no code.
//
// Entry points: exceptionName, describeException ("Exception:0x%08lx : NAME", access violations
// with the access and address), describeSignal (a signal mapped onto its exception code, else
// "Signal:%d : SIGNAME").
#pragma once

#include "Engine/Core/Text/TextBuffer.h"

#include <cstdint>

namespace km
{

constexpr uint32_t kExceptionAccessViolation = 0xC0000005u;

// The name of a code ("BREAKPOINT", "INT_DIVIDE_BY_ZERO", ...); "" for codes without a name
// (0xC0000090 and unknown codes). The access violation's name is built by describeException.
const char* exceptionName(uint32_t code);

// Appends "Exception:0x%08lx : " and the code's name. An access violation is named
// "ACCESS_VIOLATION: Write access at 0x%08lx" when firstParameter is non-zero, else
// "ACCESS_VIOLATION: Read access at 0x%08lx", with secondParameter (the faulting address).
void describeException(TextBuffer& out, uint32_t code, uintptr_t firstParameter,
                       uintptr_t secondParameter);

// Describes a fatal signal: the exception text of its code when it has one (an access violation
// with the write flag and the faulting address), else "Signal:" with the number, " : " and the
// signal's name ("SIGABRT", ...; nothing for a number without a name).
void describeSignal(TextBuffer& out, int32_t signal, int32_t signalCode, uintptr_t faultAddress,
                    bool isWrite);

} // namespace km
