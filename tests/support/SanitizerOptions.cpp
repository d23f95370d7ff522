// The sanitizers' settings for every test program, built in so that they hold
// however a test is started (ctest, by hand, under a debugger).
#define QUILLON_OPTIONS extern "C" __attribute__((visibility("default"), used)) const char*

// The full-disk tests fork a child that starts the component's worker thread.
QUILLON_OPTIONS __tsan_default_options() {
    return "die_after_fork=0:halt_on_error=1";
}
QUILLON_OPTIONS __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}
// libmtp 1.1.20 loses a few hundred bytes inside itself for each listing and
// each send of an uncached device, freed or not by the caller.
QUILLON_OPTIONS __lsan_default_suppressions() {
    return "leak:libmtp.so\n";
}
