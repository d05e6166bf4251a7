#include "prepare/route.h"

#include <fstream>

#include "common/files.h"
#include "conversion/conversion.h"
#include "nuv/prep/read.h"
#include "nuv/tool/file_access.h"

namespace nuv::cli {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return text;
}

// Only a regular file is looked at ahead: a pipe's bytes are the
// conversion's to read, and a FIFO would wait for its writer.
bool IsRegularFile(const std::string& path) {
  if (IsStdio(path)) return false;
  const auto facts = tool::FactsOfPath(path);
  return facts && facts->kind == tool::FileKind::kRegular;
}

}  // namespace

bool AsksForPreparation(const PrepSettings& settings) {
  const prep::Options& o = settings.options;
  return o.changesAudio() || o.width.snrDb || o.width.maxBytes;
}

RouteChoice ChooseRoute(const std::string& path, const PrepSettings& settings) {
  RouteChoice choice;
  if (!IsRegularFile(path)) return choice;
  choice.probe = ProbePath(path);
  choice.known = true;
  choice.container = choice.probe.kind == NUV_KIND_CONTAINER;
  if (choice.container || settings.dllCompatible) return choice;
  if (choice.probe.status == NUV_OK && !AsksForPreparation(settings)) return choice;
  // An input with no audio in it is the core's to refuse, with its reason.
  const std::optional<prep::SourceInfo> source = prep::ProbeAudioFile(path);
  if (source && source->frames > 0) choice.route = Route::kPrepare;
  return choice;
}

bool StartsAsContainer(const std::string& path) {
  std::ifstream input(tool::PathOf(path), std::ios::binary);
  char tag[4] = {};
  input.read(tag, 4);
  nuv_result probed;
  nuv_result_init(&probed);
  nuv_probe_memory(tag, static_cast<std::size_t>(input.gcount()), &probed);
  return probed.kind == NUV_KIND_CONTAINER;
}

bool TakenBy(Direction to, const std::string& path) {
  if (to == Direction::kAny || !IsRegularFile(path)) return true;
  return StartsAsContainer(path) == (to == Direction::kToWav);
}

bool IsConvertibleName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = Lower(name.substr(dot + 1));
  return ext == "wav" || ext == "adp" || prep::IsReadableExtension(ext);
}

}  // namespace nuv::cli
