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
void DecodeToWav(std::istream& input, std::ostream& output, const CodecEntries& codec,
                 AudioParams& params) {
  WriteBytes(output, kWavHeaderTemplate, sizeof kWavHeaderTemplate);
  DecodeContainerData(codec.decode, input, params.codecMode, params.channels,
                      params.dataLength, output);
  if (output) output.seekp(0);
  WriteWavHeader(output, params.dataLength, params.bitsPerSample, params.channels,
                 params.sampleRate);
}

// WAV in, container out: placeholder, ADPCM payload, then the final header.
void EncodeToContainer(std::istream& input, std::ostream& output, const CodecEntries& codec,
                       AudioParams& params) {
  WriteBytes(output, kContainerPlaceholder, sizeof kContainerPlaceholder);
  EncodeWavData(codec.encode, input, params.codecMode, params.bitsPerSample, params.channels,
                params.dataLength, output);
  if (output) output.seekp(4);
  WriteContainerHeader(output, params.dataLength, params.codecMode, params.channels,
                       params.sampleRate);
}

}  // namespace

void ConvertFile(const char* inputPath, const char* outputPath) {
  const std::string inputCopy = inputPath ? inputPath : "";
  const std::string outputCopy = outputPath ? outputPath : "";

  // A directory opens as a stream on some systems but holds no bytes to read.
  std::ifstream input;
  if (!platform::IsDirectory(inputCopy)) input.open(inputCopy, std::ios::in | std::ios::binary);
  if (!input.is_open()) {
    ShowMessage(kMsgCannotOpenInput + inputCopy);
    return;
  }

  // Creating the output truncates it: when it is the input under another
  // name, that would destroy the input before a byte of it was read.
  if (platform::SameFile(inputCopy, outputCopy)) {
    ShowMessage(kMsgCannotCreateOutput + outputCopy);
    return;
  }

  std::ofstream output(outputCopy, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!output.is_open()) {
    ShowMessage(kMsgCannotCreateOutput + outputCopy);
    return;
  }

  bool isContainer = false;
  AudioParams params{};
  if (!DetectInputFormat(input, isContainer, params)) {
    ShowMessage(kMsgInvalidFormat);
    return;
  }

  CodecEntries codec;
  if (!LoadCodecLibraries(codec)) {
    ShowMessage(kMsgLoadLibraries);
    return;
  }

  bool failed = false;
  try {
    if (isContainer)
      DecodeToWav(input, output, codec, params);
    else
      EncodeToContainer(input, output, codec, params);
  } catch (...) {
    failed = true;
  }

  // A write that failed (a full disk, say) leaves a file that claims to be
  // complete but is not; it is reported like any other failure, once.
  if (!failed) {
    output.flush();
    failed = !output.good();
  }
  if (failed) {
    ShowMessage(kMsgFileAccess);
    return;
  }
  output.close();
  if (output.fail()) ShowMessage(kMsgFileAccess);
}

}  // namespace nuv
