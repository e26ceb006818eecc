// Linked into the suites that start Qt: fontconfig keeps its caches until
// the process ends, which LeakSanitizer would report as leaks of every test.
// libx265 (which the video tests encode their HEVC streams with) leaks a few
// of its parameters and filter buffers with every encoder it opens.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libx265.so\n"; }
