#include "nuv/convert/convert.h"

#include <cstdint>
#include <fstream>
#include <string>

#include "nuv/convert/binding.h"
#include "nuv/convert/pipelines.h"
#include "nuv/formats/audio_params.h"
#include "nuv/formats/byte_stream.h"
#include "nuv/formats/container.h"
#include "nuv/formats/wav.h"
#include "nuv/platform/platform.h"

namespace nuv {
namespace {

// "Audi" and twelve zero bytes where the container header will go.
constexpr std::uint8_t kContainerPlaceholder[16] = {'A', 'u', 'd', 'i'};

// Container in, WAV out: placeholder, PCM payload, then the final header.
std::uint64_t DecodeToWav(std::istream& input, std::ostream& output, const CodecBinding& codec,
                          AudioParams& params, const PayloadProgress& progress) {
  WriteBytes(output, kWavHeaderTemplate, sizeof kWavHeaderTemplate);
  const std::uint64_t read = DecodeContainerData(codec.decode, input, params.codecMode,
                                                 params.channels, params.dataLength, output,
                                                 progress);
  if (output) output.seekp(0);
  WriteWavHeader(output, params.dataLength, params.bitsPerSample, params.channels,
                 params.sampleRate);
  return read;
}

// WAV in, container out: placeholder, ADPCM payload, then the final header.
std::uint64_t EncodeToContainer(std::istream& input, std::ostream& output,
                                const CodecBinding& codec, AudioParams& params,
                                const PayloadProgress& progress) {
  WriteBytes(output, kContainerPlaceholder, sizeof kContainerPlaceholder);
  const std::uint64_t read =
      EncodeWavData(codec.encode, input, params.codecMode, params.bitsPerSample,
                    params.channels, params.dataLength, output, progress);
  if (output) output.seekp(4);
  WriteContainerHeader(output, params.dataLength, params.codecMode, params.channels,
                       params.sampleRate);
  return read;
}

ConversionResult Run(const char* inputPath, const char* outputPath,
                     const ConversionOptions& options) {
  ConversionResult result;
  const std::string inputCopy = inputPath ? inputPath : "";
  const std::string outputCopy = outputPath ? outputPath : "";
  const auto Ended = [&](ConversionResult& ended, ConversionStatus status) {
    ended.status = status;
    if (options.beforeClose) options.beforeClose(ended);
    return ended;
  };

  // A directory opens as a stream on some systems but holds no bytes to read.
  std::ifstream input;
  if (!platform::IsDirectory(inputCopy)) input.open(inputCopy, std::ios::in | std::ios::binary);
  if (!input.is_open()) return Ended(result, ConversionStatus::kCannotOpenInput);

  // Creating the output truncates it: when it is the input under another
  // name, that would destroy the input before a byte of it was read.
  if (platform::SameFile(inputCopy, outputCopy))
    return Ended(result, ConversionStatus::kCannotCreateOutput);

  std::ofstream output(outputCopy, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!output.is_open()) return Ended(result, ConversionStatus::kCannotCreateOutput);

  result.detection = DetectInputFormat(input);
  if (!result.detection.accepted()) return Ended(result, ConversionStatus::kInvalidFormat);

  CodecBinding codec;
  if (!LoadCodecLibraries(codec, options.codecDirectory))
    return Ended(result, ConversionStatus::kLoadLibraries);

  AudioParams params = result.detection.params;
  bool failed = false;
  try {
    result.payloadBytesIn = result.detection.isContainer()
                                ? DecodeToWav(input, output, codec, params, options.progress)
                                : EncodeToContainer(input, output, codec, params,
                                                    options.progress);
    result.payloadBytesOut = params.dataLength;
  } catch (...) {
    failed = true;
  }

  // A write that failed (a full disk, say) leaves a file that claims to be
  // complete but is not; it is reported like any other failure, once.
  if (!failed) {
    output.flush();
    failed = !output.good();
  }
  if (!failed) {
    output.close();
    failed = output.fail();
  }
  return Ended(result, failed ? ConversionStatus::kFileAccess : ConversionStatus::kConverted);
}

}  // namespace

ConversionResult Convert(const char* inputPath, const char* outputPath,
                         const ConversionOptions& options) {
  return Run(inputPath, outputPath, options);
}

}  // namespace nuv
