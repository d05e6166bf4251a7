// The whole-file publish of nuv/tool/publish.h, the same on every system:
// a temporary beside the target, watched while it exists, written, then put
// in place by Publish.
#include <cerrno>

#include "nuv/tool/publish.h"
#include "nuv/tool/signals.h"

namespace nuv::tool {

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
