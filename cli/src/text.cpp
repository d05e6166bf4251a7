#include "text.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace nuv::cli {

std::string OneLine(const std::string& message) {
  std::string line;
  bool inBreak = false;
  for (const char c : message) {
    if (c == '\r' || c == '\n') {
      inBreak = true;
      continue;
    }
    if (inBreak) {
      line += ": ";
      inBreak = false;
    }
    line += c;
  }
  return line;
}

std::string FormatBytes(std::uint64_t bytes) {
  // Binary units, as file managers and du -h show them.
  constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return Format("%llu B", static_cast<unsigned long long>(bytes));
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  return Format(value < 10 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
}

std::string FormatElapsed(double seconds) {
  const auto total = static_cast<unsigned long long>(seconds < 0 ? 0 : seconds);
  const unsigned long long h = total / 3600, m = total / 60 % 60, s = total % 60;
  if (h > 0) return Format("%llu:%02llu:%02llu", h, m, s);
  return Format("%llu:%02llu", m, s);
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (length > 0) {
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    out.assign(buffer.data(), static_cast<std::size_t>(length));
  }
  va_end(args);
  return out;
}

}  // namespace nuv::cli
