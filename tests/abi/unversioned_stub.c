/* libnuvaudio.so.1 as it was built without a version script: the four
 * functions and nothing else, so a host linked against it has unversioned
 * references. Never run; the real library replaces it at run time. */
#define NUVAUDIO_BUILDING 1
#include "nuvaudio.h"

void Decode(const char* inputPath, const char* outputPath) { (void)inputPath, (void)outputPath; }
void Encode(const char* inputPath, const char* outputPath) { (void)inputPath, (void)outputPath; }
void NuvDecode(const char* inputPath, const char* outputPath) { (void)inputPath, (void)outputPath; }
void NuvEncode(const char* inputPath, const char* outputPath) { (void)inputPath, (void)outputPath; }
