/*
 * Turns a WAV file into interleaved 16-bit samples in one pass over a single stream. Header
 * detection runs first and leaves that stream at the payload, which is then read and widened by
 * bit depth. Each rejection sets `error` and returns before any sample is stored.
 */
#include "wav_samples.h"

#include <fstream>

#include "nuv/formats/widen.h"
#include "nuv/formats/byte_order.h"
#include "nuv/formats/byte_stream.h"
#include "nuv/formats/detect.h"
#include "explain.h"
#include "files.h"
#include "text.h"

namespace nuv::cli {

bool ReadWavSamples(const std::string& path, WavSamples& out, std::string& error) {
  OpenedInput opened;
  std::string why;
  if (!OpenInput(path, opened, why)) {
    error = "cannot open " + EscapeName(path) + ": " + why;
    return false;
  }
  std::ifstream input(FdPath(opened.fd.get()), std::ios::in | std::ios::binary);
  const Detection detection = DetectInputFormat(input);
  if (!detection.accepted()) {
    error = EscapeName(path) + " is not a WAV file the converter accepts: " +
            ExplainRejection(detection, path).reason;
    return false;
  }
  // Stored before the container check, so `out.params` is filled even when a container is refused.
  out.params = detection.params;
  if (detection.isContainer()) {
    error = EscapeName(path) + " is an ADPCM container, not a WAV file; convert it to WAV first";
    return false;
  }

  const std::vector<std::uint8_t> payload = ReadUpTo(input, out.params.dataLength);
  switch (out.params.bitsPerSample) {
    case 16:
      // Integer division drops an odd last byte: 5 bytes give 2 samples.
      out.samples.resize(payload.size() / 2);
      for (std::size_t i = 0; i < out.samples.size(); ++i)
        out.samples[i] = static_cast<std::int16_t>(LoadLE16(payload.data() + 2 * i));
      break;
    case 8:
      out.samples.resize(payload.size());
      Widen8To16(payload.data(), payload.size(), out.samples.data());
      break;
    default:  // 4: two samples per byte
      out.samples.resize(payload.size() * 2);
      Widen4To16(payload.data(), payload.size(), out.samples.data());
      break;
  }
  // `frames()` rounds down before the resize: 7 stereo samples make 3 frames, so 6 remain.
  out.samples.resize(out.frames() * static_cast<unsigned>(out.params.channels));
  return true;
}

}  // namespace nuv::cli
