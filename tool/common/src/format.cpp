/*
 * Measures the text in one vsnprintf pass and prints it in a second, so the buffer fits exactly.
 */
#include "nuv/tool/format.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace nuv::tool {

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // Measuring uses up its va_list, so it gets a copy and `args` stays fresh for printing.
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

std::string Count(unsigned long long n, const char* noun) {
  return Format("%llu %s%s", n, noun, n == 1 ? "" : "s");
}

}  // namespace nuv::tool
