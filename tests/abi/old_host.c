/* A host linked before the library had symbol versions: its references to
 * the four functions carry no version, and must still bind. */
#include "nuvaudio.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Decode(argv[1], argv[2]);
  return 0;
}
