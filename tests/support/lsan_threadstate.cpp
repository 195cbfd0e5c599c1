// For the address-sanitizer pass of tests whose worker threads use TLS (the
// list and why: lsan_lists.h).
#include "tests/support/lsan_lists.h"

extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return kLsanThreadStateSuppressions;
}
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
    return kAsanFullStackOptions;
}
