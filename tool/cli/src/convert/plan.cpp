#include "convert/plan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "common/text.h"
#include "nuv/tool/file_access.h"
#include "prepare/route.h"

namespace nuv::cli {
namespace fs = std::filesystem;

namespace {

// A spelling-independent name for a path that may not exist yet. Made
// absolute first: weakly_canonical leaves a relative path whose first part
// does not exist as it is, so "x.adp" and "./x.adp" would differ.
std::string PathKey(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec).lexically_normal();
  fs::path key = fs::weakly_canonical(absolute, ec);
  if (ec) key = absolute;
  return key.string();
}

std::optional<FileId> IdOfPath(const std::string& path, bool followLinks = true) {
  const auto facts = tool::FactsOfPath(path, followLinks);
  if (!facts) return std::nullopt;
  return facts->id;
}

// The files a folder walk takes: what this tool reads and writes.
bool IsAudioName(const fs::path& path) { return IsConvertibleName(path.filename().string()); }

struct Source {
  std::string path;
  std::string root;      // the folder argument it was found in; "" for a named file
  std::string relative;  // below root, or the file name
  Refusal refusal = Refusal::kNone;
  std::string why;
};

// The .wav and .adp files below `folder`, sorted, leaving out the output
// folder when it lies inside (it would feed last run's outputs back in).
void WalkFolder(const std::string& folder, const std::optional<FileId>& outputDirId,
                std::vector<Source>& sources) {
  std::vector<Source> found;
  std::error_code ec;
  fs::recursive_directory_iterator it(tool::PathOf(folder),
                                      fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code typeError;
    if (entry.is_directory(typeError)) {
      if (outputDirId && IdOfPath(entry.path().string()) == outputDirId)
        it.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file(typeError) || !IsAudioName(entry.path())) continue;
    found.push_back({entry.path().string(), folder,
                     entry.path().lexically_relative(tool::PathOf(folder)).string(), Refusal::kNone,
                     ""});
  }
  if (ec)
    sources.push_back({folder, "", tool::PathOf(folder).filename().string(),
                       Refusal::kCannotReadFolder, ec.message()});
  std::sort(found.begin(), found.end(),
            [](const Source& a, const Source& b) { return a.path < b.path; });
  sources.insert(sources.end(), found.begin(), found.end());
}

}  // namespace

std::string OutputPathFor(const std::string& input, bool isContainer,
                          const std::optional<std::string>& outputDir, const std::string& relative,
                          const std::string& encoded) {
  const fs::path in = tool::PathOf(input);
  fs::path name = relative.empty() ? in.filename() : tool::PathOf(relative);
  name.replace_extension(isContainer ? kWavExtension : encoded);
  if (outputDir) return (tool::PathOf(*outputDir) / name).string();
  if (relative.empty()) return (in.parent_path() / name).string();
  return (in.parent_path() / name.filename()).string();
}

Plan PlanJobs(const std::vector<std::string>& operands, const PlanOptions& options) {
  const std::optional<FileId> outputDirId =
      options.outputDir ? IdOfPath(*options.outputDir) : std::nullopt;
  std::vector<Source> sources;
  for (const std::string& operand : operands) {
    std::error_code ec;
    if (!IsStdio(operand) && fs::is_directory(tool::PathOf(operand), ec)) {
      if (options.recursive)
        WalkFolder(operand, outputDirId, sources);
      else
        sources.push_back({operand, "", "", Refusal::kIsFolder, ""});
      continue;
    }
    sources.push_back({operand, "", tool::PathOf(operand).filename().string(), Refusal::kNone, ""});
  }
  if (options.take)
    std::erase_if(sources, [&](const Source& source) {
      return source.refusal == Refusal::kNone && !IsStdio(source.path) &&
             !options.take(source.path);
    });

  Plan plan;
  for (const Source& source : sources)
    if (const auto id = IdOfPath(source.path); id && !IsStdio(source.path)) plan.inputs.insert(*id);

  plan.jobs.resize(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const Source& source = sources[i];
    Job& job = plan.jobs[i];
    job.input = source.path;
    if (source.refusal != Refusal::kNone) {
      job.state = JobState::kRefused;
      job.refusal = source.refusal;
      job.why = source.why;
      continue;
    }
    if (IsStdio(source.path)) {
      job.output = source.path;  // standard output
      continue;
    }
    const auto facts = tool::FactsOfPath(job.input);
    const bool found = facts.has_value();
    const bool regular = found && facts->kind == tool::FileKind::kRegular;
    job.bytes = regular ? facts->size : 0;

    // With -o, a walked file keeps its path below its folder argument.
    const bool keepsTree = !source.root.empty() && options.outputDir;
    const std::string relative = keepsTree ? source.relative : "";
    job.outputIfWav =
        OutputPathFor(job.input, false, options.outputDir, relative, options.encodedExtension);
    job.outputIfContainer = OutputPathFor(job.input, true, options.outputDir, relative);
    const fs::path output = tool::PathOf(job.outputIfWav);
    // The folder held open is the output folder or the folder argument, so
    // a walk over many subfolders holds one descriptor, not one per folder.
    if (options.outputDir) {
      job.outputRoot = *options.outputDir;
      job.outputSubdir = keepsTree ? tool::PathOf(source.relative).parent_path().string() : "";
    } else if (!source.root.empty()) {
      job.outputRoot = source.root;
      job.outputSubdir = tool::PathOf(source.relative).parent_path().string();
    } else {
      job.outputRoot = output.parent_path().empty() ? "." : output.parent_path().string();
    }
    // A pipe, a FIFO or a device tells its kind only once read, which waits
    // for its writer: the job names its output when it starts. A file that
    // is not there is named as a WAV file would be; its job says why it
    // cannot be opened.
    if (found && !regular) continue;
    ClaimOutput(plan, i, found && StartsAsContainer(job.input), options.noClobber);
  }
  return plan;
}

void ClaimOutput(Plan& plan, std::size_t index, bool isContainer, bool noClobber) {
  Job& job = plan.jobs[index];
  job.output = isContainer ? job.outputIfContainer : job.outputIfWav;
  if (const auto id = IdOfPath(job.output); id && plan.inputs.count(*id)) {
    job.state = JobState::kRefused;
    job.refusal = Refusal::kOutputIsInput;
    return;
  }
  const auto [it, isNew] = plan.writers.emplace(PathKey(tool::PathOf(job.output)), index);
  if (!isNew && it->second != index) {
    job.state = JobState::kRefused;
    job.refusal = Refusal::kOutputTaken;
    job.why = plan.jobs[it->second].input;
    return;
  }
  job.replaces = IdOfPath(job.output, false).has_value();
  if (noClobber && job.replaces) job.state = JobState::kSkipped;
}

}  // namespace nuv::cli
