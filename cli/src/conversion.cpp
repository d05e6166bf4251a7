#include "conversion.h"

#include <fstream>

#include "files.h"
#include "nuv/entry/convert.h"
#include "nuv/entry/messages.h"
#include "text.h"

namespace nuv::cli {

ConversionOutcome ConvertOpened(int inputFd, const std::string& outputPath,
                                const std::string& inputName,
                                const std::string& outputName,
                                const std::function<void(std::uint64_t)>& progress) {
  (void)progress;
  ConversionOutcome outcome;
  const std::string inputPath = FdPath(inputFd);
  {
    std::ifstream header(inputPath, std::ios::in | std::ios::binary);
    outcome.detection = DetectHeader(header);
  }
  std::string message;
  const MessageSink previous = SetThreadMessageSink(
      [&](const std::string&, const std::string& text) { message = text; });
  ConvertFile(inputPath.c_str(), outputPath.c_str());
  SetThreadMessageSink(previous);
  outcome.ok = message.empty();
  outcome.invalidFormat = message == kMsgInvalidFormat;
  // The library names the descriptors it was given; the user named files.
  if (message == kMsgCannotOpenInput + inputPath)
    message = kMsgCannotOpenInput + EscapeName(inputName);
  else if (message == kMsgCannotCreateOutput + outputPath)
    message = kMsgCannotCreateOutput + EscapeName(outputName);
  outcome.message = message;
  return outcome;
}

std::string RateWarning(const Detection& detection) {
  if (!detection.accepted() || detection.isContainer() || detection.params.sampleRate <= 0xFFFF)
    return "";
  return Format("%u Hz will be stored as %u Hz", detection.params.sampleRate,
                detection.params.sampleRate & 0xFFFFu);
}

}  // namespace nuv::cli
