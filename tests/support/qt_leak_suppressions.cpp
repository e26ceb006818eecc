// Linked into the suites that start Qt: fontconfig keeps its caches until
// the process ends, which LeakSanitizer would report as leaks of every test.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
