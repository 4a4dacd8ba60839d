// Preloaded into a program under test (LD_PRELOAD): opening one file fails with a chosen error
// while a switch file exists, as when its owner takes its mode away for a while or the disk
// under it fails. Everything else opens as usual.
//   NORVALE_TEST_FAIL_OPEN_PATH   the file's path, exactly as the program opens it
//   NORVALE_TEST_FAIL_OPEN_WHILE  the switch: the failure lasts while this file exists
//   NORVALE_TEST_FAIL_OPEN_ERRNO  the error number (EIO when unset)
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int failing(const char* path) {
    const char* target = getenv("NORVALE_TEST_FAIL_OPEN_PATH");
    const char* whileExists = getenv("NORVALE_TEST_FAIL_OPEN_WHILE");
    if (!path || !target || !whileExists || strcmp(path, target) != 0) return 0;
    if (access(whileExists, F_OK) != 0) return 0;
    const char* number = getenv("NORVALE_TEST_FAIL_OPEN_ERRNO");
    errno = number ? atoi(number) : EIO;
    return 1;
}

// The mode argument is there only when the flags create a file.
static mode_t modeOf(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

#define OPEN(name)                                                              \
    int name(const char* path, int flags, ...) {                                \
        va_list args;                                                           \
        va_start(args, flags);                                                  \
        mode_t mode = modeOf(flags, args);                                      \
        va_end(args);                                                           \
        if (failing(path)) return -1;                                           \
        int (*real)(const char*, int, ...) = dlsym(RTLD_NEXT, #name);           \
        return real(path, flags, mode);                                         \
    }

#define OPENAT(name)                                                            \
    int name(int directory, const char* path, int flags, ...) {                 \
        va_list args;                                                           \
        va_start(args, flags);                                                  \
        mode_t mode = modeOf(flags, args);                                      \
        va_end(args);                                                           \
        if (failing(path)) return -1;                                           \
        int (*real)(int, const char*, int, ...) = dlsym(RTLD_NEXT, #name);      \
        return real(directory, path, flags, mode);                              \
    }

OPEN(open)
OPEN(open64)
OPENAT(openat)
OPENAT(openat64)
