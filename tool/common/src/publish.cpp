#include "nuv/tool/publish.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "nuv/tool/signals.h"

namespace nuv::tool {
namespace fs = std::filesystem;
namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// Temporaries are private until they take their final mode at Publish: a
// replacement of a private file is never readable by others on its way.
constexpr mode_t kTempMode = 0600;

std::string TempName() { return ".nuvaudio-" + RandomSuffix() + ".part"; }

bool LinkUnnamed(int fd, int dir, const std::string& name) {
  return ::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Whether an unnamed file can be given a name from its descriptor alone,
// which older kernels allow only to privileged processes: tried once, on a
// file of its own. 0 unknown, 1 yes, -1 no.
std::atomic<int> gUnnamedLinkable{0};

bool UnnamedLinkable(int dir) {
  if (const int known = gUnnamedLinkable.load(); known != 0) return known > 0;
  UniqueFd probe(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kTempMode));
  if (!probe.valid()) return false;  // this file system has no unnamed files; others may
  const std::string name = TempName();
  const bool linkable = LinkUnnamed(probe.get(), dir, name);
  if (linkable) ::unlinkat(dir, name.c_str(), 0);
  gUnnamedLinkable.store(linkable ? 1 : -1);
  return linkable;
}

bool NameTemp(int dir, Temp& temp, int& error) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = TempName();
    if (LinkUnnamed(temp.fd.get(), dir, name)) {
      temp.name = name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  error = errno;
  return false;
}

// The process's umask, read without changing it (umask(2) can only set it,
// and setting it for a moment would race with the threads creating files).
mode_t Umask() {
  static const mode_t mask = [] {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
      char line[256];
      while (std::fgets(line, sizeof line, status)) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
          std::fclose(status);
          return static_cast<mode_t>(value);
        }
      }
      std::fclose(status);
    }
    const mode_t old = ::umask(022);
    ::umask(old);
    return old;
  }();
  return mask;
}

// Where the content is made when the output's folder takes no new file: an
// unnamed file in the system's temporary folder, or memory.
UniqueFd TempElsewhere() {
  const char* tmp = std::getenv("TMPDIR");
  for (const char* folder : {tmp && *tmp ? tmp : "/tmp", "/tmp"}) {
    UniqueFd fd(::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, kTempMode));
    if (fd.valid()) return fd;
  }
  return UniqueFd(::memfd_create("nuvaudio-output", MFD_CLOEXEC));
}

// The file being replaced keeps what made it what it was: its owner and
// group where this process may set them, then its mode with the setuid,
// setgid and sticky bits (after the owner, which would clear them). A new
// file takes the mode a plain create would have given it.
void TakeIdentity(int fd, const struct stat* existing) {
  if (!existing) {
    ::fchmod(fd, 0666 & ~Umask());
    return;
  }
  if (::fchown(fd, existing->st_uid, existing->st_gid) != 0) ::fchown(fd, -1, existing->st_gid);
  ::fchmod(fd, existing->st_mode & 07777);
}

// Writes the finished temporary into `name` itself, for an output that
// cannot be replaced by a rename without losing what it is (a file with
// other names, a file in a folder that takes no new name). The content is
// complete before the first byte of the old file changes.
bool CopyInPlace(int dir, Temp& temp, const std::string& name, bool create, int& error) {
  const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0);
  UniqueFd out(::openat(dir, name.c_str(), flags, 0666));
  if (!out.valid()) {
    error = errno;
    return false;
  }
  std::vector<char> piece(1 << 16);
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(temp.fd.get(), piece.data(), piece.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      return false;
    }
    if (n == 0) break;
    if (!WriteAll(out.get(), piece.data(), static_cast<std::size_t>(n))) {
      error = errno;
      return false;
    }
    at += n;
  }
  if (::ftruncate(out.get(), at) != 0) {
    error = errno;
    return false;
  }
  return true;
}

}  // namespace

UniqueFd OpenFolder(const std::string& path, int& error) {
  UniqueFd folder(::open(path.c_str(), kFolderFlags));
  if (!folder.valid()) error = errno;
  return folder;
}

UniqueFd OpenBelow(int root, const std::string& subdir, bool create, int& error) {
  UniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  for (const fs::path& part : fs::path(subdir)) {
    const std::string name = part.string();
    if (!current.valid()) break;
    if (name.empty() || name == ".") continue;
    int next = ::openat(current.get(), name.c_str(), kFolderFlags | O_NOFOLLOW);
    if (next < 0 && errno == ENOENT && create) {
      if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
        error = errno;
        return UniqueFd();
      }
      next = ::openat(current.get(), name.c_str(), kFolderFlags | O_NOFOLLOW);
    }
    current.reset(next);
  }
  if (!current.valid()) error = errno;
  return current;
}

bool CreateTemp(int dir, Temp& temp, int& error) {
  if (UnnamedLinkable(dir)) {
    temp.fd.reset(::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kTempMode));
    if (temp.fd.valid()) return true;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = TempName();
    temp.fd.reset(
        ::openat(dir, name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, kTempMode));
    if (temp.fd.valid()) {
      temp.name = name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  error = errno;
  // A folder that takes no new file may still hold a file that can be
  // written: the content is made elsewhere and copied into it at the end.
  if (error == EACCES || error == EPERM) {
    temp.fd = TempElsewhere();
    if (temp.fd.valid()) {
      temp.elsewhere = true;
      return true;
    }
  }
  return false;
}

bool CreateTempFolder(int dir, std::string& name, int& error) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    name = TempName();
    if (::mkdirat(dir, name.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) break;
  }
  error = errno;
  name.clear();
  return false;
}

bool RenameIn(int dir, const std::string& from, const std::string& to, int& error) {
  if (::renameat(dir, from.c_str(), dir, to.c_str()) == 0) return true;
  error = errno;
  return false;
}

void DiscardTemp(int dir, Temp& temp) {
  if (!temp.name.empty()) RemoveTempName(dir, temp.name);
  temp.name.clear();
}

void RemoveTempName(int dir, const std::string& name) { ::unlinkat(dir, name.c_str(), 0); }

Published Publish(int dir, Temp& temp, const std::string& name, bool noClobber,
                  const std::set<FileId>& inputs, int& error) {
  struct stat st {};
  // Whatever the name leads to must not be an input, a link to one included.
  if (::fstatat(dir, name.c_str(), &st, 0) == 0 && inputs.count(IdOf(st))) {
    DiscardTemp(dir, temp);
    return Published::kIsInput;
  }
  const bool exists = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  const bool regular = exists && S_ISREG(st.st_mode);
  // A file with other names stays one file with them: a rename would give
  // this name a new file and leave the old content under the others.
  if (temp.elsewhere || (regular && st.st_nlink > 1)) {
    DiscardTemp(dir, temp);
    if (noClobber && exists) return Published::kSkipped;
    if (exists && !regular) {
      error = EEXIST;
      return Published::kFailed;
    }
    return CopyInPlace(dir, temp, name, !exists, error) ? Published::kDone : Published::kFailed;
  }
  TakeIdentity(temp.fd.get(), regular ? &st : nullptr);
  if (temp.name.empty() && !NameTemp(dir, temp, error)) return Published::kFailed;
  int rc = 0;
  bool skipped = false;
  if (noClobber) {
    rc = ::linkat(dir, temp.name.c_str(), dir, name.c_str(), 0);
    skipped = rc != 0 && errno == EEXIST;
  } else {
    rc = ::renameat(dir, temp.name.c_str(), dir, name.c_str());
  }
  if (rc != 0 && !skipped) error = errno;
  if (noClobber || rc != 0) ::unlinkat(dir, temp.name.c_str(), 0);
  temp.name.clear();
  if (skipped) return Published::kSkipped;
  return rc == 0 ? Published::kDone : Published::kFailed;
}

Target ResolveTarget(const std::string& path) {
  std::error_code ec;
  // Through a chain of links to where it ends, even where nothing is yet:
  // a dangling link's file is created, as cp and sox write through one.
  fs::path followed = path;
  for (int hops = 0; hops < 40 && fs::is_symlink(followed, ec); ++hops) {
    const fs::path to = fs::read_symlink(followed, ec);
    if (ec) break;
    followed = to.is_absolute() ? to : followed.parent_path() / to;
  }
  fs::path target = fs::weakly_canonical(followed, ec);
  if (ec || target.empty()) target = path;
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  return {folder.empty() ? "/" : folder, target.filename().string()};
}

}  // namespace nuv::tool
