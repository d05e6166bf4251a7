/* A C host of the installed library: encodes in.wav of its working folder
 * and decodes the result again. */
#include <nuvaudio.h>

int main(void) {
  Encode("in.wav", "in.adp");
  NuvDecode("in.adp", "back.wav");
  return 0;
}
