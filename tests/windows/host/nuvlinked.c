/* A host that links NuvAudio.dll through an import library instead of
 * loading it at run time, as a C program built with MSVC or MinGW does.
 *
 *   nuvlinked INPUT OUTPUT
 *     converts INPUT into OUTPUT with Encode and prints "returned".
 */
#include <stdio.h>

#include "nuvaudio.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: nuvlinked INPUT OUTPUT\n", stderr);
    return 2;
  }
  Encode(argv[1], argv[2]);
  puts("returned");
  return 0;
}
