// fontconfig keeps (and, when several processes build its cache at once, loses) allocations of
// its own that no caller can free; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
