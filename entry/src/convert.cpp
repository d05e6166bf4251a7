#include "nuv/entry/convert.h"

#include <cstdint>
#include <fstream>
#include <string>

#include "nuv/codec/binding.h"
#include "nuv/codec/pipelines.h"
#include "nuv/entry/messages.h"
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

// Called with the result while the files that were opened are still open,
// so a message shown from it is on screen before they are closed.
using BeforeClose = void (*)(const ConversionResult& result, const std::string& inputPath,
                             const std::string& outputPath);

ConversionResult Run(const char* inputPath, const char* outputPath,
                     const ConversionOptions& options, BeforeClose beforeClose) {
  ConversionResult result;
  const std::string inputCopy = inputPath ? inputPath : "";
  const std::string outputCopy = outputPath ? outputPath : "";
  const auto Ended = [&](ConversionResult& ended, ConversionStatus status) {
    ended.status = status;
    if (beforeClose) beforeClose(ended, inputCopy, outputCopy);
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

void ShowFailure(const ConversionResult& result, const std::string& inputPath,
                 const std::string& outputPath) {
  if (!result.ok()) ShowMessage(MessageFor(result, inputPath, outputPath));
}

}  // namespace

ConversionResult Convert(const char* inputPath, const char* outputPath,
                         const ConversionOptions& options) {
  return Run(inputPath, outputPath, options, nullptr);
}

std::string MessageFor(const ConversionResult& result, const std::string& inputPath,
                       const std::string& outputPath) {
  switch (result.status) {
    case ConversionStatus::kConverted: return {};
    case ConversionStatus::kCannotOpenInput: return kMsgCannotOpenInput + inputPath;
    case ConversionStatus::kCannotCreateOutput: return kMsgCannotCreateOutput + outputPath;
    case ConversionStatus::kInvalidFormat: return kMsgInvalidFormat;
    case ConversionStatus::kLoadLibraries: return kMsgLoadLibraries;
    case ConversionStatus::kFileAccess: return kMsgFileAccess;
  }
  return kMsgFileAccess;
}

void ConvertFile(const char* inputPath, const char* outputPath) {
  Run(inputPath, outputPath, {}, ShowFailure);
}

}  // namespace nuv
