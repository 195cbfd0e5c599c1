#include "tests/support/lsan_lists.h"

// Fontconfig keeps its pattern caches for the life of the process (pango's
// font map holds them); the leak checker of the address-sanitizer build is
// told so, and still reports every other leak.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// Races inside fontconfig (kTsanFontconfigSuppressions).
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
    return kTsanFontconfigSuppressions;
}
