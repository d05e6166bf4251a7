/*
 * NuvAudio: converts one audio file per call between PCM WAV and the
 * NuvAudio ADPCM container.
 *
 * The four functions are one and the same: each converts the file at
 * inputPath and writes the result to outputPath. The direction comes from
 * the input's content alone: a file that begins with "Audi" is decoded into
 * a 16-bit PCM WAV file; a PCM WAV file (4, 8 or 16 bits, mono or stereo) is
 * encoded into an ADPCM container. Paths are NUL-terminated narrow strings
 * that the library only reads. (The parameters were once plain char*; the
 * const changes neither the symbols nor the calling convention, so hosts
 * built against either declaration work with either library.)
 *
 * Nothing is returned. A failure is shown to the user as one modal message
 * box with the caption "Error" (on Linux, a line on standard error); success
 * shows nothing. The call runs wholly on the calling thread.
 */
#ifndef NUVAUDIO_H
#define NUVAUDIO_H

#if defined(_WIN32)
#if defined(NUVAUDIO_BUILDING)
#define NUVAUDIO_API
#else
#define NUVAUDIO_API __declspec(dllimport)
#endif
#define NUVAUDIO_CALL __cdecl
#else
#define NUVAUDIO_API __attribute__((visibility("default")))
#define NUVAUDIO_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

NUVAUDIO_API void NUVAUDIO_CALL Decode(const char* inputPath, const char* outputPath);
NUVAUDIO_API void NUVAUDIO_CALL Encode(const char* inputPath, const char* outputPath);
NUVAUDIO_API void NUVAUDIO_CALL NuvDecode(const char* inputPath, const char* outputPath);
NUVAUDIO_API void NUVAUDIO_CALL NuvEncode(const char* inputPath, const char* outputPath);

#ifdef __cplusplus
}
#endif

#endif /* NUVAUDIO_H */
