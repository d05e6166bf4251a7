/*
 * Turns optional doubles into JSON values and prints whole documents.
 */
#include "common/json.h"

#include <cmath>
#include <cstdio>

namespace nuv::cli {

nlohmann::ordered_json JsonNumber(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

void PrintJson(const nlohmann::ordered_json& document) {
  const std::string text =
      document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::printf("%s\n", text.c_str());
}

}  // namespace nuv::cli
