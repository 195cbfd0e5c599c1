// Fontconfig keeps its pattern caches for the life of the process (pango's
// font map holds them); the leak checker of the address-sanitizer build is
// told so, and still reports every other leak.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// Pango initialises fontconfig on a thread of its own ("[pango] FcInit")
// when the first font map is made; fontconfig is not built for the thread
// sanitizer, so the hand-over of its configuration to the UI thread shows
// as a race inside the library.  Races in our own code are still reported.
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\n";
}
