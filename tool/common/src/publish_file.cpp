// The whole-file publish of nuv/tool/publish.h, the same on every system:
// a temporary beside each target, watched while it exists, written, then
// put in place by Publish once every one of them is written.
#include <cerrno>

#include "nuv/tool/publish.h"
#include "nuv/tool/signals.h"

namespace nuv::tool {
namespace {

struct Pending {
  UniqueFd dir;
  Temp temp;
  std::string name;
  int slot = -1;
  bool open = false;  // a temporary that is neither put in place nor discarded
};

// `file`'s temporary, created and written.
bool WriteTemp(const FileBytes& file, Pending& p, int& error) {
  const Target target = ResolveTarget(file.path);
  p.dir = OpenFolder(target.folder, error);
  if (!p.dir.valid()) return false;
  if (target.name.empty() || target.name == "." || target.name == "..") {
    error = target.name.empty() ? ENOENT : EISDIR;
    return false;
  }
  p.name = target.name;
  {
    EndingSignalsHeld held;  // a signal right after creating still finds the name
    if (!CreateTemp(p.dir.get(), p.temp, error)) return false;
    p.open = true;
    p.slot = WatchTemp(p.dir.get(), p.temp.name);
  }
  if (WriteAll(p.temp.fd.get(), file.bytes.data(), file.bytes.size())) return true;
  error = errno;
  return false;
}

}  // namespace

bool PublishFiles(const std::vector<FileBytes>& files, int& error, std::size_t& failed) {
  error = 0;
  RemoveTempsOnEndingSignals();
  std::vector<Pending> pending(files.size());
  std::size_t i = 0;
  while (i < files.size() && WriteTemp(files[i], pending[i], error)) ++i;
  EndingSignalsHeld held;
  if (i == files.size()) {
    for (i = 0; i < files.size(); ++i) {
      Pending& p = pending[i];
      p.open = false;
      if (Publish(p.dir.get(), p.temp, p.name, false, {}, error) != Published::kDone) break;
    }
  }
  failed = i;
  for (Pending& p : pending) {
    if (p.open) DiscardTemp(p.dir.get(), p.temp);
    ForgetTemp(p.slot);
  }
  return failed == files.size();
}

bool PublishFile(const std::string& path, std::string_view bytes, int& error) {
  std::size_t failed = 0;
  return PublishFiles({{path, bytes}}, error, failed);
}

}  // namespace nuv::tool
