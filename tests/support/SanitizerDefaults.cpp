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
