#pragma once
// The few operating-system services the library needs: a modal error
// message, run-time loading of the codec libraries, and file identity.
// Windows uses the real API; POSIX maps the same requests onto its own.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace nuv::platform {

// Style of every error box: exclamation icon, a single OK button.
inline constexpr unsigned kMessageStyle = 0x30;

// Windows: MessageBoxA with no owner window; blocks until dismissed.
// POSIX: the caption, then the text as it stands, on standard error.
void ShowMessageBox(const char* text, const char* caption, unsigned style);

using LibraryHandle = void*;

// Loads a library by its Windows file name ("NuvAdpcmEnc.dll"), from
// `directory` alone when one is given. Otherwise Windows uses the system's
// search for the bare name (the host's folder first); POSIX loads
// lib<Name>.so from our private folder nuvaudio/ beside the module that
// holds this code (for a program in bin/: under the installed library
// folder, or under the build tree's lib/ beside bin/), and from nowhere
// else: not the loader's search, nor its environment, nor the current
// directory. A library once loaded stays mapped for the life of the
// process; the handle returned is one reference to it, released by
// CloseLibrary. Returns null on failure.
LibraryHandle OpenLibrary(const char* windowsName, const std::string& directory = {});

// Looks an entry up by its Windows export name ("_NuvAdpcm_enc@24" on x86,
// "NuvAdpcm_enc" on x64); ELF has no stdcall decoration, so POSIX looks up
// the plain name.
void* FindEntry(LibraryHandle library, const char* decoratedName);

void CloseLibrary(LibraryHandle library);

// Owns one reference to a loaded library and releases it when it goes.
class Library {
 public:
  Library() = default;
  explicit Library(LibraryHandle handle) : handle_(handle) {}
  Library(Library&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Library& operator=(Library&& other) noexcept {
    if (this != &other) {
      CloseLibrary(handle_);
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() { CloseLibrary(handle_); }

  explicit operator bool() const { return handle_ != nullptr; }
  void* Find(const char* decoratedName) const { return FindEntry(handle_, decoratedName); }

 private:
  LibraryHandle handle_ = nullptr;
};

// True when both paths name one existing file (same device and inode; on
// Windows same volume and file index), however they are spelled.
bool SameFile(const std::string& a, const std::string& b);

bool IsDirectory(const std::string& path);

// Where OpenLibrary(windowsName, directory) loads from: `directory` when
// one is given, otherwise the first folder of its own search that holds the
// library, or the folder where it belongs when none does. Empty only when
// the module's own folder cannot be told.
std::string LibraryFolder(const char* windowsName, const std::string& directory = {});

// Open file descriptors (C runtime descriptors on Windows), used where they
// stand. Each returns what the system call does: a count, a position, or -1
// with the system's error number in `error`. Interrupted calls are retried;
// WriteDescriptor writes all bytes or fails.
std::int64_t ReadDescriptor(int fd, void* buffer, std::size_t size, int& error);
std::int64_t WriteDescriptor(int fd, const void* buffer, std::size_t size, int& error);
// `whence` is SEEK_SET, SEEK_CUR or SEEK_END. Only files on disk move: a
// pipe, a socket, a terminal or another device fails with ESPIPE, even
// where the system would accept a move that means nothing there.
std::int64_t SeekDescriptor(int fd, std::int64_t offset, int whence, int& error);
// True when every write to the descriptor goes to the file's end, wherever
// its position stands (opened for appending).
bool AppendsOnly(int fd);
// True when both descriptors are open on one regular file.
bool SameOpenFile(int a, int b);
// The descriptor under a stdio stream, or -1.
int StreamDescriptor(std::FILE* stream);

// The file names POSIX uses for a Windows library or entry name.
std::string PosixLibraryName(const std::string& windowsName);
std::string PosixEntryName(const std::string& decoratedName);

}  // namespace nuv::platform
