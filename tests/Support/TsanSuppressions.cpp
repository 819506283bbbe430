// Built into every test executable of the thread-sanitizer build: races inside libraries built without the
// sanitizer, which guard them with synchronisation the sanitizer does not see.
//   tzset_internal: mktime, called by libzip for entry times on the executor, re-reads the time zone under
//   glibc's tzset lock.
//   libcpp-httplib: the test servers' library hands requests to its thread pool inside the shared library.

extern "C" const char* __tsan_default_suppressions() {
    return "race:tzset_internal\n"
           "called_from_lib:libcpp-httplib.so\n";
}
