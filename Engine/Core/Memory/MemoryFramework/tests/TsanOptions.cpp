// Options for ThreadSanitizer builds of this test binary. The tracking table's iteration holds
// all 128 of its stripe locks at once, more than the sanitizer's deadlock detector can follow
// (64), so lock-order checking is off here; races are still reported.
extern "C" const char* __tsan_default_options()
{
    return "detect_deadlocks=0";
}
