#pragma once
// File names on Windows as its users have them: the tool speaks UTF-8
// throughout, the system's wide (UTF-16) calls take every name whatever the
// ANSI code page, so a prompt named in Japanese or with an accent works in
// folders of any depth. Windows only.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace nuv::tool::win {

// UTF-8 to UTF-16 and back. False for bytes that are not UTF-8 (or a lone
// surrogate), which no file name of the tool's holds; `out` is then empty.
bool ToWide(std::string_view utf8, std::wstring& out);
bool ToUtf8(std::wstring_view wide, std::string& out);

// The program's arguments in UTF-8, read from the wide command line: the
// narrow argv of main is in the ANSI code page, which replaces what it
// cannot show by "?".
std::vector<std::string> Utf8Arguments();

// A UTF-8 path as the wide calls take it: "/" and "\" both separate; a
// drive letter, a UNC path (\\server\share) and a relative path keep their
// meaning. A path that would pass MAX_PATH is made absolute and given the
// \\?\ (or \\?\UNC\) prefix that lifts the limit. Empty when `utf8` is not
// UTF-8.
std::wstring WidePath(std::string_view utf8);

// fopen through the wide name; null with errno set (EILSEQ for a name that
// is not UTF-8).
std::FILE* OpenFile(const std::string& utf8Path, const char* mode);

// The errno value that says what a GetLastError() code says, for the
// messages the tool shares with its POSIX build.
int ErrnoOf(unsigned long error);

// The full wide path of what a C runtime descriptor has open (a folder
// opened by OpenFolder, a file), as the wide calls take it; empty when the
// system cannot tell.
std::wstring PathOfDescriptor(int fd);

// A wide path with `name` (UTF-8) appended below it; empty when `name` is
// not UTF-8.
std::wstring Below(const std::wstring& folder, const std::string& name);

}  // namespace nuv::tool::win
