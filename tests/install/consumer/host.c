/* A C host of the installed library: encodes in.wav of its working folder
 * and decodes the result again through the path functions, then reads the
 * container's header back through the stream API. A failure is reported on
 * standard error. */
#include <nuvaudio.h>
#include <nuvaudio_api.h>
#include <stdio.h>

int main(void) {
  Encode("in.wav", "in.adp");
  NuvDecode("in.adp", "back.wav");

  nuv_result result;
  nuv_result_init(&result);
  if (nuv_probe_file("in.adp", &result) != NUV_OK || result.kind != NUV_KIND_CONTAINER)
    fprintf(stderr, "in.adp: %s\n", nuv_strerror(result.status));
  return 0;
}
