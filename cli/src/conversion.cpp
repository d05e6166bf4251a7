/*
 * Runs a library conversion on an already open input and words its outcome, including a warning
 * for rates too large for 16 bits, in terms of the user's file names.
 */
#include "conversion.h"

#include "files.h"
#include "nuv/library/file_convert.h"
#include "text.h"

namespace nuv::cli {

ConversionOutcome ConvertOpened(int inputFd, const std::string& outputPath,
                                const std::string& inputName,
                                const std::string& outputName,
                                const std::function<void(std::uint64_t)>& progress) {
  ConversionOptions options;
  options.progress = progress;
  // The temporary string from FdPath lives until the end of this full expression, so its c_str()
  // stays valid throughout Convert.
  const ConversionResult result = Convert(FdPath(inputFd).c_str(), outputPath.c_str(), options);
  ConversionOutcome outcome;
  outcome.ok = result.ok();
  outcome.detection = result.detection;
  outcome.payloadBytesIn = result.payloadBytesIn;
  // The library was given descriptors; the user named files.
  outcome.message = MessageFor(result, EscapeName(inputName), EscapeName(outputName));
  return outcome;
}

// Rates up to 65535 fit and give no warning. Above that only the low 16 bits remain, so 65536
// would be reported as stored as 0.
std::string RateWarning(const Detection& detection) {
  if (!detection.accepted() || detection.isContainer() || detection.params.sampleRate <= 0xFFFF)
    return "";
  return Format("%u Hz will be stored as %u Hz", detection.params.sampleRate,
                detection.params.sampleRate & 0xFFFFu);
}

}  // namespace nuv::cli
