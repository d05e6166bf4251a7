#pragma once
// nuvaudio build: a prompt list in, a shippable set out. Each prompt is
// prepared from its recording (or from a TTS placeholder of its text) and
// encoded as DIR/ID.adp; the set file records how, so that a rebuild redoes
// only what changed; the review page and the bank follow as asked.

#include <span>

#include "common/args.h"

namespace nuv::cli {

std::span<const OptionDef> BuildOptions();

extern const char* const kBuildDescription;
extern const char* const kBuildNotes;

int RunBuild(const ParsedArgs& args);

}  // namespace nuv::cli
