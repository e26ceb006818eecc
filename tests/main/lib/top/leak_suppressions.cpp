// Attaching the library again, as several tests here do, replaces the
// context marker without freeing the old one, as a new context does.
extern "C" const char* __lsan_default_suppressions() { return "leak:zqlib::CreateLibraryContext\n"; }
