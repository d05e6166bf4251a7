#pragma once
// One conversion: WAV in gives an ADPCM container out, a container in gives
// a 16-bit PCM WAV file out; the input's content alone decides.

namespace nuv {

// Runs the conversion on the caller's thread and returns nothing: a failure
// is shown as one message (at most one per call), success shows nothing.
void ConvertFile(const char* inputPath, const char* outputPath);

}  // namespace nuv
