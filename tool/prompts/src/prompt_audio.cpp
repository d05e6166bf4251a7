/*
 * Loads a prompt as 16-bit PCM or as a still-coded container, and converts between PCM, WAV bytes
 * and codec payload. ReadPromptFile lets header detection choose the route: accepted input is read
 * directly, the rest goes through ReadPrepared. Encoding and decoding call the nuv_ C interface,
 * whose result is copied into a vector and then released with nuv_free. Failures come back as a
 * status, an empty vector or false, depending on the function.
 */
#include "nuv/prompts/prompt_audio.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "nuv/formats/byte_order.h"
#include "nuv/formats/byte_stream.h"
#include "nuv/formats/detect.h"
#include "nuv/formats/wav.h"
#include "nuv/formats/widen.h"
#include "nuv/prep/prepare.h"
#include "nuv/tool/file_access.h"
#include "nuvaudio_api.h"

namespace nuv::prompts {

namespace {

AudioStatus FromReadStatus(prep::ReadStatus status) {
  switch (status) {
    case prep::ReadStatus::kOk: return AudioStatus::kOk;
    // ReadPromptFile has already opened the file by the time this is reached, so a failure to open
    // here is told as content that is not accepted, not as a missing file.
    case prep::ReadStatus::kCannotOpen: return AudioStatus::kNotAccepted;
    case prep::ReadStatus::kReadFailed: return AudioStatus::kReadFailed;
    case prep::ReadStatus::kEmpty: return AudioStatus::kEmpty;
    case prep::ReadStatus::kTooLarge: return AudioStatus::kTooLarge;
    case prep::ReadStatus::kCannotResample: break;  // read with no rate asked for
  }
  return AudioStatus::kReadFailed;
}

// What the preparation makes of a file with no option asked: the same
// steps convert takes, so that bank, review and compare see what it encodes.
void ReadPrepared(const std::string& path, const Detection& detection, PromptFile& file) {
  const prep::Options none;
  prep::ReadResult read = prep::ReadShaped(path, none);
  if (!read.ok()) {
    file.status = FromReadStatus(read.status);
    // A file libsndfile does not know is best told by the converter's
    // reason, which names the header field at fault.
    file.detail =
        read.status == prep::ReadStatus::kCannotOpen && detection.reason != FormatError::kNone
            ? nuv_reason_text(static_cast<int>(detection.reason))
            : read.detail;
    return;
  }
  // Reading and shaping get the same default options, so that no step is asked for in one and not
  // in the other.
  const prep::Shaped shaped = prep::Shape(read, none);
  file.prepared = true;
  file.pcm.channels = static_cast<std::int32_t>(shaped.audio.channels);
  file.pcm.sampleRate = shaped.audio.rate;
  file.pcm.samples = prep::QuantizeTo16(shaped.audio);
  // Moved out last, because Shape above still takes `read` as a whole.
  file.markers = std::move(read.markers);
}

}  // namespace

// Gives an empty string for kOk, so a caller can append the text without a test. The strings are
// literals and need no freeing.
const char* AudioStatusText(AudioStatus status) {
  switch (status) {
    case AudioStatus::kCannotOpen: return "cannot open the file";
    case AudioStatus::kNotAccepted: return "not audio that nuvaudio reads";
    case AudioStatus::kNotWav: return "an ADPCM container, where audio to encode is needed";
    case AudioStatus::kNotContainer: return "not an ADPCM container";
    case AudioStatus::kCodec: return "the codec libraries cannot be loaded or failed";
    case AudioStatus::kReadFailed: return "a read failed";
    case AudioStatus::kEmpty: return "no audio in the file";
    case AudioStatus::kTooLarge: return "too long to hold in memory";
    case AudioStatus::kOk: break;
  }
  return "";
}

PromptFile ReadPromptFile(const std::string& path) {
  PromptFile file;
  std::ifstream input(tool::PathOf(path), std::ios::in | std::ios::binary);
  if (!input) {
    file.status = AudioStatus::kCannotOpen;
    // Taken straight after the failed open, before another library call can change errno.
    file.detail = std::strerror(errno);
    return file;
  }
  const Detection detection = DetectInputFormat(input);
  if (!detection.accepted()) {
    // The detection goes along because its reason may make a better error text than the reader's.
    // ReadPrepared sets the status on failure.
    ReadPrepared(path, detection, file);
    return file;
  }
  const AudioParams& p = detection.params;
  // Reads on from where DetectInputFormat left the stream, so nothing may move the position
  // between the two calls.
  const std::vector<std::uint8_t> payload = ReadUpTo(input, p.dataLength);
  if (detection.isContainer()) {
    file.isContainer = true;
    // The payload stays coded and `pcm` is left unfilled; a caller that wants samples passes these
    // fields to DecodePayload.
    file.coded = Coded{p.codecMode, p.channels, p.sampleRate, payload};
    return file;
  }
  file.markers = prep::ReadMarkers(path);
  Pcm& pcm = file.pcm;
  pcm.channels = p.channels;
  pcm.sampleRate = p.sampleRate;
  WidenToPcm16(payload, static_cast<std::uint32_t>(p.bitsPerSample), pcm.samples);
  // Trims the samples to whole frames, so that code stepping by channel does not run past the end:
  // five stereo samples become four.
  pcm.samples.resize(pcm.frames() * static_cast<unsigned>(pcm.channels));
  return file;
}

std::vector<std::uint8_t> WavFileBytes(const Pcm& pcm) {
  const std::uint64_t bytes = 2ull * pcm.samples.size();
  // The RIFF size field has 32 bits and counts the file less its first 8 bytes. Longer audio gives
  // an empty vector, which the caller must test for.
  if (bytes + kWavHeaderBytes - 8 > 0xFFFFFFFFull) return {};
  std::vector<std::uint8_t> file(kWavHeaderBytes + static_cast<std::size_t>(bytes));
  std::uint8_t header[kWavHeaderBytes];
  EncodeWavHeader(header, static_cast<std::uint32_t>(bytes), pcm.channels, pcm.sampleRate);
  std::copy(std::begin(header), std::end(header), file.begin());
  for (std::size_t i = 0; i < pcm.samples.size(); ++i)
    StoreLE16(file.data() + kWavHeaderBytes + 2 * i, static_cast<std::uint16_t>(pcm.samples[i]));
  return file;
}

void WidenToPcm16(std::span<const std::uint8_t> payload, std::uint32_t bitsPerSample,
                  std::vector<std::int16_t>& samples) {
  switch (bitsPerSample) {
    case 16:
      // The division drops an odd last byte: 5 bytes give 2 samples.
      samples.resize(payload.size() / 2);
      for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(LoadLE16(payload.data() + 2 * i));
      break;
    case 8:
      // Sized before the call, because Widen8To16 gets a bare pointer and cannot grow the vector.
      samples.resize(payload.size());
      Widen8To16(payload.data(), payload.size(), samples.data());
      break;
    default:  // 4 bits: two samples per byte
      samples.resize(payload.size() * 2);
      Widen4To16(payload.data(), payload.size(), samples.data());
      break;
  }
}

bool EncodePcm(const Pcm& pcm, CodecMode mode, std::uint32_t decisionDelay,
               std::vector<std::uint8_t>& payload) {
  nuv_options options;
  nuv_options_init(&options);
  // Set after nuv_options_init, which fills in the defaults for the fields not named here.
  options.codec_mode = mode;
  options.decision_delay = decisionDelay;
  void* out = nullptr;
  std::size_t size = 0;
  const int status = nuv_encode_samples(pcm.samples.data(), static_cast<std::size_t>(pcm.frames()),
                                        static_cast<std::uint32_t>(pcm.channels), pcm.sampleRate,
                                        NUV_PAYLOAD_ONLY, &options, &out, &size, nullptr);
  // On failure `payload` keeps what the caller had in it.
  if (status != NUV_OK) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(out);
  payload.assign(bytes, bytes + size);
  // The buffer came from the library, so it goes back through nuv_free, and not before the copy
  // above is made.
  nuv_free(out);
  return true;
}

bool DecodePayload(const std::vector<std::uint8_t>& payload, CodecMode mode, std::int32_t channels,
                   std::vector<std::int16_t>& samples) {
  nuv_options options;
  nuv_options_init(&options);
  options.codec_mode = mode;
  std::int16_t* out = nullptr;
  std::size_t frames = 0;
  const int status =
      nuv_decode_samples(payload.data(), payload.size(), static_cast<std::uint32_t>(channels),
                         NUV_PAYLOAD_ONLY, &options, &out, &frames, nullptr);
  if (status != NUV_OK) return false;
  // The library counts frames, not samples: 100 stereo frames are 200 values.
  samples.assign(out, out + frames * static_cast<unsigned>(channels));
  nuv_free(out);
  return true;
}

}  // namespace nuv::prompts
