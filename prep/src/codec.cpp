/*
 * Turns 16-bit samples into a container held in memory and back, so that what a codec mode loses
 * can be measured without writing files. The constructor loads the codec libraries once; the
 * coding methods then run the conversion pipelines over string streams and report failure as an
 * empty optional. A round trip encodes, decodes the container it just made and compares the result
 * with the samples it was given.
 */
#include "nuv/prep/codec.h"

#include <cstring>
#include <limits>
#include <sstream>

#include "nuv/convert/binding.h"
#include "nuv/convert/pipelines.h"
#include "nuv/formats/container.h"
#include "nuv/formats/detect.h"

namespace nuv::prep {

// Defined here, so the header needs only the name of this type.
struct Codec::Binding {
  CodecBinding libraries;
  bool loaded = false;
};

// A load that returns false is only remembered: the object still exists, and Encode and Decode
// then return nothing.
Codec::Codec(const std::string& directory) : binding_(std::make_unique<Binding>()) {
  binding_->loaded = LoadCodecLibraries(binding_->libraries, directory);
}

// Defaulted here, where Binding is complete: unique_ptr cannot delete an incomplete type.
Codec::~Codec() = default;

bool Codec::loaded() const { return binding_->loaded; }

std::optional<std::vector<std::uint8_t>> Codec::Encode(std::span<const std::int16_t> samples,
                                                       std::uint32_t channels, std::uint32_t rate,
                                                       int mode) const {
  if (!loaded() || (channels != 1 && channels != 2)) return std::nullopt;
  // Widened to 64 bits before the check, since the length passed on has only 32: 2147483647
  // samples make 4294967294 bytes and pass, one more makes 4294967296 and is refused.
  const std::uint64_t pcmBytes = 2 * static_cast<std::uint64_t>(samples.size());
  if (pcmBytes > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  // The same pipeline, in the same blocks, as a conversion of a 16-bit WAV
  // file: the bytes are the ones that conversion would write.
  std::string pcm(pcmBytes, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Low byte first, as WAV data has it, whatever the machine's own order: -2 is 0xFFFE and is
    // stored as FE FF.
    const auto v = static_cast<std::uint16_t>(samples[i]);
    pcm[2 * i] = static_cast<char>(v & 0xFF);
    pcm[2 * i + 1] = static_cast<char>(v >> 8);
  }
  std::istringstream input(std::move(pcm));
  std::ostringstream payload;
  auto length = static_cast<std::uint32_t>(pcmBytes);
  try {
    EncodeWavData(binding_->libraries.encode, input, mode, 16, static_cast<std::int32_t>(channels),
                  length, payload);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const std::string bytes = std::move(payload).str();
  std::vector<std::uint8_t> container(4 + kContainerHeaderBytes + bytes.size());
  std::memcpy(container.data(), "Audi", 4);
  std::uint8_t header[kContainerHeaderBytes];
  EncodeContainerHeader(header, length, mode, static_cast<std::int32_t>(channels), rate);
  std::memcpy(container.data() + 4, header, kContainerHeaderBytes);
  std::memcpy(container.data() + 4 + kContainerHeaderBytes, bytes.data(), bytes.size());
  return container;
}

std::optional<std::vector<std::int16_t>> Codec::Decode(
    std::span<const std::uint8_t> container) const {
  if (!loaded()) return std::nullopt;
  std::istringstream input(std::string(container.begin(), container.end()));
  Detection detection = DetectInputFormat(input);
  // Input can be recognised without being a container, so both must hold before the parameters are
  // used.
  if (!detection.accepted() || !detection.isContainer()) return std::nullopt;
  std::ostringstream pcm;
  std::uint32_t length = detection.params.dataLength;
  try {
    DecodeContainerData(binding_->libraries.decode, input, detection.params.codecMode,
                        detection.params.channels, length, pcm);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const std::string bytes = std::move(pcm).str();
  std::vector<std::int16_t> values(bytes.size() / 2);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto lo = static_cast<std::uint8_t>(bytes[2 * i]);
    const auto hi = static_cast<std::uint8_t>(bytes[2 * i + 1]);
    // Passes through uint16_t so that the sign comes back: FE FF gives 0xFFFE, which becomes -2.
    values[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
  }
  return values;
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
  trial.container = std::move(*container);
  return trial;
}

}  // namespace nuv::prep
