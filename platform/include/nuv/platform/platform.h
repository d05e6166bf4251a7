#pragma once
// The few operating-system services the library needs: a modal error
// message, run-time loading of the codec libraries, and file identity.
// Windows uses the real API; POSIX maps the same requests onto its own.

#include <string>

namespace nuv::platform {

// Style of every error box: exclamation icon, a single OK button.
inline constexpr unsigned kMessageStyle = 0x30;

// Windows: MessageBoxA with no owner window; blocks until dismissed.
// POSIX: the caption, then the text as it stands, on standard error.
void ShowMessageBox(const char* text, const char* caption, unsigned style);

using LibraryHandle = void*;

// Loads a library by its Windows file name ("NuvAdpcmEnc.dll"). POSIX loads
// lib<Name>.so, looking beside the module that holds this code first (for a
// program in bin/, also in the library folder beside bin/: the installed one
// and the build tree's lib/), then through the loader's own search.
// Returns null on failure.
LibraryHandle OpenLibrary(const char* windowsName);

// Looks an entry up by its decorated Windows name ("_NuvAdpcm_enc@24"); ELF
// has no stdcall decoration, so POSIX looks up the plain name.
void* FindEntry(LibraryHandle library, const char* decoratedName);

void CloseLibrary(LibraryHandle library);

// True when both paths name one existing file (same device and inode; on
// Windows same volume and file index), however they are spelled.
bool SameFile(const std::string& a, const std::string& b);

bool IsDirectory(const std::string& path);

// Test seam: when set, OpenLibrary looks only in this directory. Empty
// restores the normal search.
void SetLibraryDirectoryOverride(const std::string& directory);

// The file names POSIX uses for a Windows library or entry name.
std::string PosixLibraryName(const std::string& windowsName);
std::string PosixEntryName(const std::string& decoratedName);

}  // namespace nuv::platform
