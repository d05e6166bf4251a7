#pragma once
// nuvaudio compare: how far one file's samples are from a reference's, or
// (-r) every file below one folder from its counterpart below another.

#include "common/args.h"

namespace nuv::cli {

int RunCompare(const ParsedArgs& args);

}  // namespace nuv::cli
