#pragma once
// printf into a std::string, of whatever length it takes (names have no
// bound): the one formatter of the tool and its layers.

#include <string>

namespace nuv::tool {

std::string Format(const char* format, ...)
#if defined(__MINGW32__)
    // MinGW's C99 printf (__USE_MINGW_ANSI_STDIO), not msvcrt's.
    __attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// A count and its noun, singular for one: "1 sample", "0 samples",
// "2 bytes". The noun is given in the singular and takes an s.
std::string Count(unsigned long long n, const char* noun);

}  // namespace nuv::tool
