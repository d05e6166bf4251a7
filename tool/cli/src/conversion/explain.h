#pragma once
// A rejection said so that a user can act on it: what the header holds,
// what is accepted, and a command of a common tool that makes the file
// acceptable where one exists. The field, the accepted values and whether
// sox can help come from formats' one table of rejections, through the prompts layer.

#include <string>

#include "nuvaudio_api.h"

namespace nuv::cli {

struct Rejection {
  std::string reason;  // "bits per sample is 24; accepted: 4, 8 or 16"
  std::string fix;     // "sox in.wav -b 16 -e signed-integer in-16bit.wav", or empty
};

// For a rejected input named `inputName` (used, quoted for a shell, in the
// suggested command), from the result of a conversion or a probe.
Rejection ExplainRejection(const nuv_result& result, const std::string& inputName);

}  // namespace nuv::cli
