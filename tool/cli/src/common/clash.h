#pragma once
// Every file a command writes beside its outputs (a report, a review page,
// a bank, a set file) is held against every file it reads and every other
// file it writes, before anything is written: by device and inode for what
// exists, by its resolved path for what does not yet. A clash is a usage
// error, so a forgotten operand (`--report *.wav`) never turns an input
// into a report. (An output that would replace its own input is the
// conversion plan's to refuse, job by job.)

#include <optional>
#include <string>
#include <vector>

namespace nuv::cli {

// A file written beside the outputs, and the option that named it.
struct SideFile {
  std::string option;  // "--report", "-o", ...
  std::string path;
};

// The first clash as the text of a usage error, or nullopt. A side file
// whose name says it is audio is refused too: such a name was meant as an
// input.
std::optional<std::string> FindClash(const std::vector<SideFile>& sides,
                                     const std::vector<std::string>& outputs,
                                     const std::vector<std::string>& inputs);

}  // namespace nuv::cli
