#pragma once
// Writing an output safely, for the batch and the one-file form alike: the
// output's folder is opened once (O_PATH: writing and searching it is all
// that is needed, not reading it), the conversion writes a temporary in it
// that no planted name can redirect, and the temporary is put in place by
// rename only once complete, after checking at that moment that the name
// does not hold an input.

#include <set>
#include <string>

#include "files.h"

namespace nuv::cli {

// A folder to create files in. Invalid on failure, with `error` set to the
// system's error number.
UniqueFd OpenFolder(const std::string& path, int& error);

// `subdir` below the open folder `root`, one component at a time and never
// through a symlink, creating what is missing when `create`.
UniqueFd OpenBelow(int root, const std::string& subdir, bool create, int& error);

// A temporary output: unnamed (O_TMPFILE) where the file system and the
// kernel let it be named later without /proc, otherwise created
// exclusively, never through a symlink, under a random name of fixed
// length, ".nuvaudio-RANDOM.part", which fits wherever the output's name
// fits.
struct Temp {
  UniqueFd fd;
  std::string name;  // empty while the file has no name
};

bool CreateTemp(int dir, Temp& temp, int& error);

// Removes a named temporary; an unnamed one goes when its descriptor does.
void DiscardTemp(int dir, Temp& temp);

enum class Published { kDone, kSkipped, kIsInput, kFailed };

// Puts `temp` in place as `name` in `dir`: replaces an existing file, or
// with `noClobber` leaves it and says kSkipped. kIsInput when `name` holds
// one of `inputs`. No temporary is left in any case; `error` is set for
// kFailed.
Published Publish(int dir, Temp& temp, const std::string& name, bool noClobber,
                  const std::set<FileId>& inputs, int& error);

}  // namespace nuv::cli
