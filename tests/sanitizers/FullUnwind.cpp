// Linked into the Qt Quick programs of the AddressSanitizer build. Qt's libraries have no frame pointers, so the
// fast unwinder stops at their first frame; the leak suppressions for Qt Quick's and the QML engine's own
// allocations then cannot see which library a leak comes from. The slow unwinder costs little in these programs.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
