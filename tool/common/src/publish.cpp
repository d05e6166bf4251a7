#include "nuv/tool/publish.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "nuv/tool/signals.h"

namespace nuv::tool {
namespace fs = std::filesystem;
namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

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
  UniqueFd probe(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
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
    temp.fd.reset(::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (temp.fd.valid()) return true;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = TempName();
    temp.fd.reset(
        ::openat(dir, name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0666));
    if (temp.fd.valid()) {
      temp.name = name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  error = errno;
  return false;
}

void DiscardTemp(int dir, Temp& temp) {
  if (!temp.name.empty()) ::unlinkat(dir, temp.name.c_str(), 0);
  temp.name.clear();
}

Published Publish(int dir, Temp& temp, const std::string& name, bool noClobber,
                  const std::set<FileId>& inputs, int& error) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, 0) == 0 && inputs.count(IdOf(st))) {
    DiscardTemp(dir, temp);
    return Published::kIsInput;
  }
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
  fs::path target = fs::weakly_canonical(fs::path(path), ec);
  if (ec || target.empty()) target = path;
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  return {folder.empty() ? "/" : folder, target.filename().string()};
}

bool PublishFile(const std::string& path, std::string_view bytes, int& error) {
  const Target target = ResolveTarget(path);
  error = 0;
  const UniqueFd dir = OpenFolder(target.folder, error);
  if (!dir.valid()) return false;
  if (target.name.empty() || target.name == "." || target.name == "..") {
    error = target.name.empty() ? ENOENT : EISDIR;
    return false;
  }
  RemoveTempsOnEndingSignals();
  Temp temp;
  int slot = -1;
  {
    EndingSignalsHeld held;  // a signal right after creating still finds the name
    if (!CreateTemp(dir.get(), temp, error)) return false;
    slot = WatchTemp(dir.get(), temp.name);
  }
  struct stat existing {};
  if (::fstatat(dir.get(), target.name.c_str(), &existing, 0) == 0 && S_ISREG(existing.st_mode))
    ::fchmod(temp.fd.get(), existing.st_mode & 0777);
  const bool written = WriteAll(temp.fd.get(), bytes.data(), bytes.size());
  if (!written) error = errno;
  EndingSignalsHeld held;
  Published published = Published::kFailed;
  if (written) {
    published = Publish(dir.get(), temp, target.name, false, {}, error);
  } else {
    DiscardTemp(dir.get(), temp);
  }
  ForgetTemp(slot);
  return published == Published::kDone;
}

}  // namespace nuv::tool
