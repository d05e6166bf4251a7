#pragma once
// Running a planned batch: worker threads, each output written into a safe
// temporary inside its folder (nuv/tool/publish.h), the folders held open for
// the whole batch, and every failure of a job through one path.

#include "convert/display.h"
#include "convert/plan.h"
#include "convert/prep_batch.h"

namespace nuv::cli {

inline constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report it

struct RunSettings {
  unsigned jobs = 1;
  bool noClobber = false;
  bool createFolders = false;  // folders below the output folder (--output-dir)
  ConvertSettings conversion;
  PreparedBatch* prep = nullptr;  // routes the jobs, prepares those routed to it
};

// Converts the pending jobs of `plan`. Returns true when Ctrl-C came; a
// second Ctrl-C ends the process from here with kExitInterrupted, after the
// summary, leaving no temporary behind.
bool RunJobs(Plan& plan, const RunSettings& settings, ProgressDisplay& display, bool quiet);

}  // namespace nuv::cli
