#pragma once
// The path form the exported functions run: one conversion, and a failure
// shown as the library's own message.

#include <string>

#include "nuv/convert/convert.h"

namespace nuv {

// The library's own message for a failed result ("Cannot open input file"
// and the input path, ...); empty for success.
std::string MessageFor(const ConversionResult& result, const std::string& inputPath,
                       const std::string& outputPath);

// Convert, then the message of a failure shown as one message box; success
// shows nothing.
void ConvertFile(const char* inputPath, const char* outputPath);

}  // namespace nuv
