/*
 * A preloaded guard for the programs a test starts: it records every
 * setenv, putenv and clearenv that ZarixPrinter or ZarixPrinterService
 * makes while the process runs more than one thread.  setenv may move the
 * environment's array while another thread's getenv walks it (fontconfig,
 * libcurl and GLib read the environment on threads of their own), so a
 * program changes its environment only before its first thread.
 *
 * The record, one line and a backtrace per call, is appended to the file
 * that ZARIX_ENVGUARD_LOG names; the call then goes on as usual.  Other
 * programs (children of ours, such as the office suite) are left alone.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int Guarded(void) {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return 0;
    exe[n] = '\0';
    const char* slash = strrchr(exe, '/');
    const char* name = slash ? slash + 1 : exe;
    return strcmp(name, "ZarixPrinter") == 0 || strcmp(name, "ZarixPrinterService") == 0;
}

static int Threads(void) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    int count = 0;
    for (struct dirent* e = readdir(tasks); e; e = readdir(tasks))
        if (e->d_name[0] != '.') ++count;
    closedir(tasks);
    return count;
}

static void Check(const char* call, const char* name) {
    const char* log = getenv("ZARIX_ENVGUARD_LOG");
    if (!log || !*log || !Guarded()) return;
    const int threads = Threads();
    if (threads == 1) return;
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char line[512];
    /* The name alone: a putenv entry carries its value. */
    const int nameLength = name ? (int)strcspn(name, "=") : 0;
    const int len = snprintf(line, sizeof line, "pid %d: %s(%.*s) while %d threads run\n", (int)getpid(),
                             call, nameLength < 100 ? nameLength : 100, name ? name : "", threads);
    if (len > 0) (void)!write(fd, line, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1);
    void* frames[32];
    backtrace_symbols_fd(frames, backtrace(frames, 32), fd);
    close(fd);
}

int setenv(const char* name, const char* value, int overwrite) {
    static int (*real)(const char*, const char*, int);
    if (!real) real = (int (*)(const char*, const char*, int))dlsym(RTLD_NEXT, "setenv");
    Check("setenv", name);
    return real(name, value, overwrite);
}

int putenv(char* entry) {
    static int (*real)(char*);
    if (!real) real = (int (*)(char*))dlsym(RTLD_NEXT, "putenv");
    Check("putenv", entry);
    return real(entry);
}

int clearenv(void) {
    static int (*real)(void);
    if (!real) real = (int (*)(void))dlsym(RTLD_NEXT, "clearenv");
    Check("clearenv", NULL);
    return real();
}
