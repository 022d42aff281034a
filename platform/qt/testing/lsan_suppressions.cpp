// Leaks the sanitizer build must not count against a GUI test: fontconfig
// keeps its configuration for the life of the process and never frees it.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
