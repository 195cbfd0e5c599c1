/* Preloaded into the service under test (LD_PRELOAD): its process's
 * clean-up after main returns takes ZARIX_TEST_EXIT_DELAY_MS more, as a
 * loaded machine's can (a sanitizer build's leak check over the whole heap).
 * Other programs the service starts are not slowed.  Built without the
 * sanitizers: it is loaded before their run-time. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

__attribute__((destructor)) static void SlowExit(void) {
    if (strcmp(program_invocation_short_name, "ZarixPrinterService") != 0) return;
    const char* text = getenv("ZARIX_TEST_EXIT_DELAY_MS");
    if (!text || !*text) return;
    char* end = NULL;
    errno = 0;
    const long ms = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || ms <= 0 || ms > 60000) return;
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
