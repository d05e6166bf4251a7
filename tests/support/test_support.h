#pragma once
// Shared helpers for the tests: temporary directories, whole-file I/O and
// message capture; the file builders come from file_builders.h.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <memory>

#include "file_builders.h"
#include "nuv/library/messages.h"

namespace nuv::test {

// A fresh directory removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);

// Collects the messages shown on this thread while it lives.
class MessageCapture {
 public:
  MessageCapture();
  ~MessageCapture();
  const std::vector<std::string>& texts() const { return texts_; }
  std::vector<std::string> captions() const { return captions_; }

 private:
  std::vector<std::string> texts_;
  std::vector<std::string> captions_;
  std::unique_ptr<ScopedMessageSink> guard_;
};

// Runs Convert with the codec libraries of `codecDirectory` and returns the
// messages ConvertFile would show for its result: none, or one.
std::vector<std::string> ConvertMessages(const std::string& in, const std::string& out,
                                         const std::string& codecDirectory);

// Number of file descriptors this process holds open.
int OpenDescriptorCount();

// Where the build put a directory of test codec libraries.
std::string TestCodecDir(const std::string& name);
// Where the build put libnuvaudio.so.
std::string BuildLibDir();
// Where the build put the real codec pair: nuvaudio/ beneath BuildLibDir().
std::string BuildCodecDir();

}  // namespace nuv::test
