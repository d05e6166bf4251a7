/*
 * Runs the info command: operands become a list of files, and each is inspected in turn, printed
 * at once as text or gathered into one JSON document for the end. Usage errors return before any
 * file is inspected. A file that cannot be read does not stop the run; it only turns the exit code
 * into 1.
 */
#include "inspect/info.h"

#include <cstdio>

#include "common/diagnostics.h"
#include "common/json.h"
#include "inspect/file_info.h"
#include "inspect/info_extra.h"

namespace nuv::cli {

int RunInfo(const ParsedArgs& parsed) {
  if (parsed.operands.empty()) return UsageError("info", "no FILE given");
  const bool recursive = parsed.Has("recursive");
  ReadSettings reading;
  if (std::string error; !ReadReadSettings(parsed, reading, error))
    return UsageError("info", error);
  std::vector<std::string> files;
  if (std::string error; !ExpandInfoOperands(parsed.operands, recursive, files, error))
    return UsageError("info", error);
  bool allReadable = true;
  const bool asJson = parsed.Has("json");
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  InfoTotals totals;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileInfo info = InspectFile(files[i]);
    const InfoExtra extra = InspectExtra(info, reading);
    // Added for every file listed, so unreadable ones count in the totals too.
    totals.Add(extra);
    allReadable = allReadable && Readable(info, extra);
    if (asJson) {
      nlohmann::ordered_json j = InfoJson(info);
      AddInfoExtraJson(j, extra);
      all.push_back(std::move(j));
    } else {
      if (i > 0) std::fputc('\n', stdout);
      std::fputs(InfoText(info, extra).c_str(), stdout);
    }
  }
  if (asJson) {
    // Only a recursive run wraps the list in an object with totals; otherwise the output is a bare
    // array, even for one file.
    if (recursive) {
      nlohmann::ordered_json doc;
      doc["files"] = std::move(all);
      doc["totals"] = totals.Json();
      PrintJson(doc);
    } else {
      PrintJson(all);
    }
  } else if (recursive) {
    std::fputc('\n', stdout);
    std::fputs(totals.Text().c_str(), stdout);
  }
  return allReadable ? 0 : 1;
}

}  // namespace nuv::cli
