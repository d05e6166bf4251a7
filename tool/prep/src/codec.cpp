/*
 * Turns samples into a codec container and back through the library's C API, and measures what the
 * trip lost. A round trip encodes, decodes the bytes just made and compares the result with the
 * input. Each encode or decode that reaches the library takes its options from the shared binding
 * and records there whether the libraries loaded.
 */
#include "nuv/prep/codec.h"

#include <cstdlib>

#include "nuvaudio_api.h"

namespace nuv::prep {
namespace {

struct Freed {
  void operator()(void* buffer) const { nuv_free(buffer); }
};

}  // namespace

// The library's sample-level coding runs the same pipeline, in the same
// blocks, as the conversion of a 16-bit WAV file: the bytes are the ones
// that conversion would write at the same decision delay.
struct Codec::Binding {
  std::string directory;
  std::uint32_t decisionDelay = 0;
  // Every call loads both libraries (they stay loaded once they are): the
  // last call tells whether they were there.
  bool loaded = true;

  // The returned options point into `directory`, so they hold only while the binding lives and
  // that string stays unchanged. An empty directory is passed as null.
  nuv_options Options(int mode) const {
    nuv_options options;
    nuv_options_init(&options);
    options.codec_mode = mode;
    options.decision_delay = decisionDelay;
    options.codec_directory = directory.empty() ? nullptr : directory.c_str();
    return options;
  }
};

Codec::Codec(const std::string& directory, std::uint32_t decisionDelay)
    : binding_(std::make_unique<Binding>()) {
  binding_->directory = directory;
  binding_->decisionDelay = decisionDelay;
}

Codec::~Codec() = default;

// True until a call reports that the libraries could not be loaded; a later call with any other
// status, even a failure, sets it back to true.
bool Codec::loaded() const { return binding_->loaded; }

void Codec::Note(int status) const { binding_->loaded = status != NUV_ERROR_LOAD_LIBRARIES; }

std::optional<std::vector<std::uint8_t>> Codec::Encode(std::span<const std::int16_t> samples,
                                                       std::uint32_t channels, std::uint32_t rate,
                                                       int mode) const {
  // The channel test comes first, so a count of 0 never reaches the modulo. Three samples in two
  // channels are refused, since 3 % 2 leaves half a frame.
  if ((channels != 1 && channels != 2) || samples.size() % channels != 0) return std::nullopt;
  const nuv_options options = binding_->Options(mode);
  void* output = nullptr;
  std::size_t size = 0;
  const int status = nuv_encode_samples(samples.data(), samples.size() / channels, channels, rate,
                                        0, &options, &output, &size, nullptr);
  // Takes ownership before the status is looked at, so the buffer is freed on the failure return
  // as well as after the copy below.
  const std::unique_ptr<void, Freed> owned(output);
  Note(status);
  if (status != NUV_OK) return std::nullopt;
  const auto* bytes = static_cast<const std::uint8_t*>(output);
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

std::optional<std::vector<std::int16_t>> Codec::Decode(
    std::span<const std::uint8_t> container) const {
  const nuv_options options = binding_->Options(0);
  int16_t* samples = nullptr;
  std::size_t frames = 0;
  nuv_result result;
  nuv_result_init(&result);
  const int status = nuv_decode_samples(container.data(), container.size(), 0, 0, &options,
                                        &samples, &frames, &result);
  const std::unique_ptr<void, Freed> owned(samples);
  Note(status);
  if (status != NUV_OK) return std::nullopt;
  // The library counts frames, the vector counts values: 100 frames of 2 channels copy 200
  // samples.
  return std::vector<std::int16_t>(samples, samples + frames * result.channels);
}

std::optional<Trial> Codec::RoundTrip(std::span<const std::int16_t> samples, std::uint32_t channels,
                                      std::uint32_t rate, int mode) const {
  std::optional<std::vector<std::uint8_t>> container = Encode(samples, channels, rate, mode);
  if (!container) return std::nullopt;
  const std::optional<std::vector<std::int16_t>> decoded = Decode(*container);
  if (!decoded) return std::nullopt;
  Trial trial;
  trial.mode = mode;
  trial.fidelity = Compare(samples, *decoded);
  // Moved only now, since Decode had to read these bytes first.
  trial.container = std::move(*container);
  return trial;
}

}  // namespace nuv::prep
