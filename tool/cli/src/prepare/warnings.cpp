#include "prepare/warnings.h"

#include "common/diagnostics.h"
#include "common/text.h"
#include "conversion/conversion.h"
#include "nuv/prep/prepare.h"
#include "nuv/prompts/header_facts.h"

namespace nuv::cli {

FileWarning RateModuloWarning(std::uint32_t rate) {
  return {std::string(prep::WarningCode(prep::Warning::kRateModulo)), RateWarningText(rate)};
}

std::optional<FileWarning> CutPayloadWarning(const std::string& path) {
  const std::optional<prompts::PayloadExtent> extent = prompts::ReadPayloadExtent(path);
  if (!extent || extent->held >= extent->declared) return std::nullopt;
  return FileWarning{"cut-payload", "payload cut short: the header states " +
                                        tool::Count(extent->declared, "byte") +
                                        ", the file holds " + std::to_string(extent->held)};
}

FileWarning StreamNotPreparedWarning() {
  return {"stream-not-prepared",
          "the preparation options do not apply to standard input, a pipe or a device: "
          "converted as it comes"};
}

std::vector<FileWarning> CoreWarnings(const std::string& path, const nuv_result& probe) {
  std::vector<FileWarning> warnings;
  if (probe.status == NUV_OK && probe.kind != NUV_KIND_CONTAINER && probe.sample_rate > 0xFFFFu)
    warnings.push_back(RateModuloWarning(probe.sample_rate));
  if (std::optional<FileWarning> cut = CutPayloadWarning(path)) warnings.push_back(*cut);
  return warnings;
}

std::string StrictFailure(const std::vector<FileWarning>& warnings, const PrepSettings& settings) {
  if (!settings.strict || warnings.empty()) return {};
  return "a warning fails the file under --strict: " + warnings.front().text;
}

void PrintWarnings(const std::string& input, const std::vector<FileWarning>& warnings) {
  for (const FileWarning& w : warnings) Warn("", input, w.text);
}

}  // namespace nuv::cli
