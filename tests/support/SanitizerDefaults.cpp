// Sanitizer settings built into every test program, so a test binary behaves the same under
// CTest and when run by hand.

extern "C" const char* __asan_default_options() {
    return "detect_leaks=1:detect_stack_use_after_return=0:strict_init_order=1";
}

extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}

// Leaks inside system libraries that keep caches for the process's life.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n"
           "leak:libdbus\n"
           "leak:libQt6Gui\n"
           "leak:libQt6Widgets\n"
           "leak:libQt6DBus\n"
           "leak:libX11\n"
           "leak:libxcb\n"
           "leak:libglib\n";
}

// Qt Core is not built with the thread sanitizer: it hands objects between threads under its own
// locks, which the sanitizer cannot see, so what Qt allocates and frees itself (the queued calls
// of the message pump) looks raced. Qt's own allocations are left out of the analysis.
// glibc's time zone set-up (reached through local-time conversions on any thread) runs under a lock
// of its own that the sanitizer does not see either.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so\n"
           "race:tzset_internal\n";
}
