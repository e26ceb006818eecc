// The suites' set-ups make a fresh context over the one that loading or an
// earlier test made, and a replaced context token is not freed.
extern "C" const char* __lsan_default_suppressions() { return "leak:zqlib::CreateLibraryContext\n"; }
