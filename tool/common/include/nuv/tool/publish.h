#pragma once
// Writing a file safely, the one way every output of the tool is written
// (conversions, reports, review pages, banks): the output's folder is opened once (O_PATH: writing
// and searching it is all that is needed, not reading it), the conversion writes a temporary in it
// that no planted name can redirect, and the temporary is put in place by
// rename only once complete, after checking at that moment that the name
// does not hold an input.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "nuv/tool/fd.h"

namespace nuv::tool {

// A folder to create files in. Invalid on failure, with `error` set to the
// system's error number.
UniqueFd OpenFolder(const std::string& path, int& error);

// `subdir` below the open folder `root`, one component at a time and never
// through a symlink, creating what is missing when `create`.
UniqueFd OpenBelow(int root, const std::string& subdir, bool create, int& error);

// A temporary output, private (0600) until Publish gives it its final
// mode: unnamed (O_TMPFILE) where the file system and the kernel let it be
// named later without /proc, otherwise created exclusively, never through
// a symlink, under a random name of fixed length, ".nuvaudio-RANDOM.part",
// which fits wherever the output's name fits. In a folder that takes no new
// file it is made elsewhere (the system's temporary folder, or memory), and
// Publish copies it into the output in place.
struct Temp {
  UniqueFd fd;
  std::string name;        // empty while the file has no name
  bool elsewhere = false;  // not in the output's folder
};

bool CreateTemp(int dir, Temp& temp, int& error);

// Removes a named temporary; an unnamed one goes when its descriptor does.
void DiscardTemp(int dir, Temp& temp);
// The same by its name alone, while another thread may still write it.
void RemoveTempName(int dir, const std::string& name);

// A folder of files that are put in place together (a page's data): made
// in `dir` under a temporary's name, for the caller to watch (signals.h's
// WatchTempFolder), fill, and rename with RenameIn.
bool CreateTempFolder(int dir, std::string& name, int& error);

// `from` renamed to `to` in `dir`, a folder as well as a file; `to` is a
// free name or an empty folder, which goes (a rename replaces one on POSIX
// only, so on Windows it is removed first).
bool RenameIn(int dir, const std::string& from, const std::string& to, int& error);

enum class Published { kDone, kSkipped, kIsInput, kFailed };

// Puts `temp` in place as `name` in `dir`: replaces an existing file, or
// with `noClobber` leaves it and says kSkipped. kIsInput when `name` holds
// one of `inputs`. No temporary is left in any case; `error` is set for
// kFailed.
//
// What is replaced keeps its owner and group (where this process may set
// them) and its mode, setuid, setgid and sticky bits included; a new file
// gets 0666 less the umask. A file with other hard links, and a file in a
// folder that takes no new name, are written in place once the content is
// complete (so they stay the file they were), which a failure in the
// middle of that copy would leave part written.
Published Publish(int dir, Temp& temp, const std::string& name, bool noClobber,
                  const std::set<FileId>& inputs, int& error);

// Where a path's file is written: its folder and its name there. Through a
// symlink the file it names is replaced, as cp and sox write through one,
// not the link.
struct Target {
  std::string folder;
  std::string name;
};
Target ResolveTarget(const std::string& path);

// The whole-file form for what is made in memory (a report, a page, a
// bank): `bytes` put in place as `path` through a temporary beside it,
// watched so that an ending signal removes it (signals.h); an existing
// file keeps its permissions. False with `error` set to the system's error
// number; the old file is then as it was.
bool PublishFile(const std::string& path, std::string_view bytes, int& error);

// Files that stand together (a bank's header and its data): each is written
// into its temporary before any is put in place, so that a failure while
// writing (a full disk, a name too long) leaves every one as it was. False
// with `error` set and `failed` the index of the file that failed.
struct FileBytes {
  std::string path;
  std::string_view bytes;
};
bool PublishFiles(const std::vector<FileBytes>& files, int& error, std::size_t& failed);

}  // namespace nuv::tool
