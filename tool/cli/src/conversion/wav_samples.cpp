/*
 * Hands out interleaved 16-bit samples block by block, from an open WAV input or from a buffer
 * decoded beforehand. Open or Hold must come before Read, and both fill header_, which the
 * accessors and the frame arithmetic rely on. For a file, Read tracks the payload still due in
 * left_ and keeps an incomplete frame at the front of bytes_ between calls.
 */
#include "conversion/wav_samples.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/text.h"
#include "conversion/conversion.h"
#include "nuv/prompts/prompt_audio.h"

namespace nuv::cli {

bool WavSampleReader::Open(const std::string& path, std::string& error) {
  std::string why;
  OpenedInput input;
  if (!OpenInput(path, input, why)) {
    error = "cannot open " + EscapeName(InputName(path)) + ": " + why;
    return false;
  }
  const nuv_result header = Probe(input);
  return Open(std::move(input), header, path, error);
}

bool WavSampleReader::Open(OpenedInput input, const nuv_result& header, const std::string& path,
                           std::string& error) {
  const std::string shown = EscapeName(InputName(path));
  // Stored before the checks, so after a refusal the accessors show the refused header's values.
  input_ = std::move(input);
  header_ = header;
  if (header_.status != NUV_OK) {
    error = shown + " is not a WAV file the converter accepts: " +
            EscapeName(FailureReason(header_, path, nullptr));
    return false;
  }
  // The probe accepts containers too, but their payload is not PCM that Read could widen.
  if (header_.kind == NUV_KIND_CONTAINER) {
    error = shown + " is an ADPCM container, not a WAV file; convert it to WAV first";
    return false;
  }
  left_ = header_.data_length;
  return true;
}

void WavSampleReader::Hold(std::vector<std::int16_t> samples, std::uint32_t channels,
                           std::uint32_t sampleRate, std::uint32_t bitsPerSample) {
  header_ = EmptyResult();
  header_.channels = channels;
  header_.sample_rate = sampleRate;
  header_.bits_per_sample = bitsPerSample;
  held_ = std::move(samples);
  // Drops an incomplete last frame: 7 samples in 2 channels become 6. `channels` must not be 0.
  held_.resize(held_.size() / channels * channels);
  heldAt_ = 0;
  holding_ = true;
}

bool WavSampleReader::Read(std::size_t frames, std::vector<std::int16_t>& samples,
                           std::string& error) {
  samples.clear();
  if (holding_) {
    const std::size_t count = std::min(frames * header_.channels, held_.size() - heldAt_);
    samples.assign(held_.begin() + static_cast<std::ptrdiff_t>(heldAt_),
                   held_.begin() + static_cast<std::ptrdiff_t>(heldAt_ + count));
    heldAt_ += count;
    return true;
  }
  // Bytes per frame times two, so that a 4-bit mono frame is a whole byte.
  const std::size_t frameBits =
      static_cast<std::size_t>(header_.channels) * header_.bits_per_sample;
  const std::size_t want = frames * frameBits / 8;
  bytes_.resize(std::max(want, carried_ + 1));
  std::size_t have = carried_;
  while (have < want && left_ > 0) {
    // Bounded by left_, so that chunks after the payload are never read as samples.
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(want - have, left_));
    const ssize_t n = ::read(input_.fd.get(), bytes_.data() + have, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      return false;
    }
    if (n == 0) {
      // The file ends before its declared length; clearing left_ makes later calls stop too.
      left_ = 0;
      break;
    }
    have += static_cast<std::size_t>(n);
    left_ -= static_cast<std::uint64_t>(n);
  }
  // Whole frames only; a split one waits for the next read.
  const std::size_t frameBytes = frameBits >= 8 ? frameBits / 8 : 1;
  // With 16-bit stereo a frame is 4 bytes: of 10 bytes, 8 are widened and 2 carried.
  const std::size_t whole = have / frameBytes * frameBytes;
  prompts::WidenToPcm16({bytes_.data(), whole}, header_.bits_per_sample, samples);
  carried_ = have - whole;
  std::memmove(bytes_.data(), bytes_.data() + whole, carried_);
  return true;
}

}  // namespace nuv::cli
