#pragma once
// nuvaudio compare -r REF OUT: every file below REF beside its counterpart
// below OUT (the same path, or the same name with another extension: x.wav
// and x.adp), worst first.

#include <string>

#include "inspect/standard_format.h"

namespace nuv::cli {

int RunCompareTree(const std::string& referenceRoot, const std::string& otherRoot, bool json,
                   const ReadSettings& reading);

}  // namespace nuv::cli
