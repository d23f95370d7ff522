// The sanitizers' settings for every test program, built in so that they hold
// however a test is started (ctest, by hand, under a debugger).
#define QUILLON_OPTIONS extern "C" __attribute__((visibility("default"), used)) const char*

// A few tests fork a child that only execs a helper (a process that holds a
// device node, the program under test), while threads of the test run.
QUILLON_OPTIONS __tsan_default_options() {
    return "die_after_fork=0:halt_on_error=1";
}
QUILLON_OPTIONS __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}
// libmtp 1.1.20 loses a few hundred bytes inside itself for each listing and
// each send of an uncached device, freed or not by the caller. When it cannot
// open a device (another program holds it) it keeps the character converters
// and the libusb handle it made, and libusb keeps what it knew of a device
// that was pulled out; their stacks end in glibc's iconv or in libusb, since
// neither library keeps frame pointers. The project itself uses no iconv.
// libusbmuxd 2.0.2 now and then loses the buffer of a packet its own event
// thread was receiving (a few hundred bytes, a device event) when the phone
// is pulled while that thread runs; the stack holds only libusbmuxd's frames.
QUILLON_OPTIONS __lsan_default_suppressions() {
    return "leak:libmtp.so\n"
           "leak:libusbmuxd-2.0.so\n"
           "leak:libusb-1.0.so\n"
           "leak:iconv_open\n"
           "leak:__gconv_lookup_cache\n"
           "leak:gconv_init\n";
}
