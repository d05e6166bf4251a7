#pragma once
// nuvaudio info: what each file holds, from its header (file_info.h) and
// beyond it (info_extra.h), as text or JSON, with the totals of a walk.

#include "common/args.h"

namespace nuv::cli {

int RunInfo(const ParsedArgs& args);

}  // namespace nuv::cli
