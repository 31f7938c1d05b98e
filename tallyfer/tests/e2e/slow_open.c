/* Loaded into the program by the end-to-end tests (LD_PRELOAD): opening a folder
 * whose name starts with "slow-" takes a second, so that counting a project's size
 * lasts long enough for a test to act while it runs. Everything else is untouched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>

typedef int (*OpenAt)(int, const char*, int, ...);

static void wait_if_slow(const char* path) {
  const char* base = strrchr(path, '/');
  base = base != NULL ? base + 1 : path;
  if (strncmp(base, "slow-", 5) == 0) {
    struct timespec second = {1, 0};
    nanosleep(&second, NULL);
  }
}

static int forward(const char* symbol, int dirfd, const char* path, int flags, mode_t mode) {
  void* found = dlsym(RTLD_NEXT, symbol);
  OpenAt real;
  memcpy(&real, &found, sizeof real);
  return real(dirfd, path, flags, mode);
}

static mode_t mode_of(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(args, unsigned) : 0;
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_of(flags, args);
  va_end(args);
  wait_if_slow(path);
  return forward("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_of(flags, args);
  va_end(args);
  wait_if_slow(path);
  return forward("openat64", dirfd, path, flags, mode);
}
