// Built into every test executable of the thread-sanitizer build: races inside the C library that it guards
// with internal locks the sanitizer does not see.
//   tzset_internal: mktime, called by libzip for entry times on the file workers, re-reads the time zone under
//   glibc's tzset lock.

extern "C" const char* __tsan_default_suppressions() { return "race:tzset_internal\n"; }
