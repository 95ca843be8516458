// SPDX-License-Identifier: MIT
// Compiled only into ThreadSanitizer builds, into each program that links cpp-httplib.
// TSan sees only the intercepted calls (memcmp, memcpy) of a library built without it,
// never the inlined atomics that order them, so it reports races inside Debian's
// cpp-httplib, between the library's own worker threads, that it has no way to judge
// (one killed the server mid-test). Our code around it stays checked. Built in,
// not a suppressions file named by TSAN_OPTIONS: that file would not exist inside the
// checker's sandbox, and TSan refuses to start without it.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n";
}
