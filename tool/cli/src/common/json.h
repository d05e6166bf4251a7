#pragma once
// --json output through nlohmann-json: documents keep their keys in the
// order written, file names that are not valid UTF-8 (POSIX allows them)
// get U+FFFD, and numbers with no JSON form become null.

#include <optional>

#include <nlohmann/json.hpp>

namespace nuv::cli {

// A double as JSON: null when it is empty, infinite or NaN.
nlohmann::ordered_json JsonNumber(std::optional<double> value);

// The document on one line of standard output.
void PrintJson(const nlohmann::ordered_json& document);

}  // namespace nuv::cli
