// Per-thread services of the system layer beyond System.h: dynamically allocated thread-local
// slots, the processor the calling thread runs on and the calling thread's stack base.
//
// A slot's value is per thread and starts null in every thread; a freed slot index may be handed
// out again, and then reads null again in every thread.
//
// Entry points: thread-local slots, the current processor, the stack base.
#pragma once

#include <cstdint>

namespace Platform
{

constexpr uint32_t kTlsOutOfIndexes = 0xFFFFFFFFu;

uint32_t tlsAlloc(); // kTlsOutOfIndexes when no slot is left
bool tlsFree(uint32_t index);
void* tlsGetValue(uint32_t index);
bool tlsSetValue(uint32_t index, void* value);

// The processor running the calling thread; the initial interrupt-controller id when the system
// cannot say.
uint32_t currentProcessorNumber();
// Bits 24 to 31 of register B of processor-identification leaf 1.
uint32_t processorApicId();
// The high end of the calling thread's stack (stacks grow down from it); null when unknown.
void* currentStackBase();

} // namespace Platform
