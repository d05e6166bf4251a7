#pragma once
// nuvaudio [OPTION]... INPUT OUTPUT: one conversion, silent on success.

#include "common/args.h"

namespace nuv::cli {

// `args` has been parsed against OneFileOptions() and has two operands.
int RunOneFile(const ParsedArgs& args);

}  // namespace nuv::cli
