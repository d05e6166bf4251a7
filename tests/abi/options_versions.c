/* nuv_options grew decision_delay in 1.2: the nuv_options_init a 1.1 host
 * binds (NUVAUDIO_1.1) must fill only the struct that host knows, and the
 * default version the whole struct. Each is called on a struct with guard
 * bytes after what it may fill.
 *
 * usage: options_versions <libnuvaudio.so> */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "nuvaudio_api.h"

typedef void (*init_fn)(nuv_options*);

static int check(void* library, const char* version, size_t fills) {
  init_fn init = (init_fn)dlvsym(library, "nuv_options_init", version);
  if (!init) {
    printf("nuv_options_init@%s: not found\n", version);
    return 1;
  }
  unsigned char bytes[sizeof(nuv_options) + 16];
  memset(bytes, 0xA5, sizeof bytes);
  nuv_options options;
  init((nuv_options*)bytes);
  memcpy(&options, bytes, sizeof options);
  int faults = 0;
  if (options.size != fills) {
    printf("nuv_options_init@%s: size %u, not %zu\n", version, options.size, fills);
    ++faults;
  }
  for (size_t i = 0; i < sizeof bytes; ++i) {
    const int expected = i < fills ? (i < sizeof options.size ? -1 : 0) : 0xA5;
    if (expected >= 0 && bytes[i] != expected) {
      printf("nuv_options_init@%s: byte %zu is 0x%02X, not 0x%02X\n", version, i, bytes[i],
             expected);
      ++faults;
    }
  }
  return faults;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  void* library = dlopen(argv[1], RTLD_NOW);
  if (!library) {
    printf("%s\n", dlerror());
    return 1;
  }
  int faults = check(library, "NUVAUDIO_1.1", offsetof(nuv_options, decision_delay));
  faults += check(library, "NUVAUDIO_1.2", sizeof(nuv_options));
  /* What dlsym and an unversioned lookup give is the default: the whole struct. */
  init_fn latest = (init_fn)dlsym(library, "nuv_options_init");
  nuv_options options;
  memset(&options, 0xA5, sizeof options);
  if (latest) latest(&options);
  if (!latest || options.size != sizeof options || options.decision_delay != 0) {
    printf("nuv_options_init (default): not the whole struct\n");
    ++faults;
  }
  if (!faults) printf("options_versions: both versions fill what their hosts know\n");
  return faults ? 1 : 0;
}
