// The leak checker's list for tests whose worker threads use TLS: OpenSSL
// keeps an error queue and random generators per thread, and the task
// queue's pool threads live until the process ends, so their state is still
// held at exit; fontconfig keeps its caches for the process's life (pango's
// font map holds them); WebKitGTK's JavaScript engine (libjavascriptcoregtk)
// leaves blocks it allocated itself unfreed at exit; LibreOffice's UNO bridge
// (libbinaryurplo) leaves a block of its reader thread when the process ends
// while that thread is still winding down.
// Every other leak is still reported.
#pragma once

inline constexpr const char kLsanThreadStateSuppressions[] =
    "leak:ERR_set_mark\nleak:ERR_clear_error\nleak:ERR_peek_error\nleak:ERR_vset_error\n"
    "leak:ERR_new\nleak:RAND_get0_public\nleak:RAND_get0_private\nleak:libfontconfig.so\n"
    "leak:libjavascriptcoregtk\nleak:libbinaryurplo.so\n";

// libcrypto has no frame pointers: the fast unwinder stops at its first
// frame, and those per-thread states would then show no function to match.
// Full stacks for allocations keep the list above narrow and every other
// leak traceable.
inline constexpr const char kAsanFullStackOptions[] = "fast_unwind_on_malloc=0";

// Fontconfig is not built for the thread sanitizer: the hand-over of its
// configuration between threads (pango initialises it on a thread of its own,
// and stamps measure text on the printing threads) shows as races inside the
// library.  Races in our own code are still reported.
inline constexpr const char kTsanFontconfigSuppressions[] = "race:libfontconfig.so\n";
