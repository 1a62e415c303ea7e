/* LD_PRELOAD shim for tests: the indicator library cannot be loaded, so the application runs
 * without a tray. Every other library loads as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

void* dlopen(const char* file, int mode) {
  static void* (*real_dlopen)(const char*, int);
  if (file && strstr(file, "appindicator")) return NULL;
  if (!real_dlopen) real_dlopen = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
  return real_dlopen(file, mode);
}
