#pragma once
// nuvaudio convert: many files at once, options first, then plan
// (plan.h), run (run.h) and report (display.h, prep_batch.h).

#include "common/args.h"

namespace nuv::cli {

int RunConvert(const ParsedArgs& args);

}  // namespace nuv::cli
