#include "nuv/library/file_convert.h"

#include <string>

#include "nuv/library/messages.h"

namespace nuv {

std::string MessageFor(const ConversionResult& result, const std::string& inputPath,
                       const std::string& outputPath) {
  switch (result.status) {
    case ConversionStatus::kConverted: return {};
    case ConversionStatus::kCannotOpenInput: return kMsgCannotOpenInput + inputPath;
    case ConversionStatus::kCannotCreateOutput: return kMsgCannotCreateOutput + outputPath;
    case ConversionStatus::kInvalidFormat: return kMsgInvalidFormat;
    case ConversionStatus::kLoadLibraries: return kMsgLoadLibraries;
    case ConversionStatus::kFileAccess: return kMsgFileAccess;
    // Only the stream forms end so; the path form never shows them.
    case ConversionStatus::kInvalidArgument:
    case ConversionStatus::kCancelled: return DescribeStatus(static_cast<int>(result.status)).text;
  }
  return kMsgFileAccess;
}

void ConvertFile(const char* inputPath, const char* outputPath) {
  const std::string input = inputPath ? inputPath : "";
  const std::string output = outputPath ? outputPath : "";
  ConversionOptions options;
  // Shown while the files are still open, as the call has always done.
  options.beforeClose = [&](const ConversionResult& result) {
    if (!result.ok()) ShowMessage(MessageFor(result, input, output));
  };
  Convert(inputPath, outputPath, options);
}

}  // namespace nuv
