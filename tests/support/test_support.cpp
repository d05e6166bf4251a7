/*
 * Gives tests scratch directories, whole-file reads and writes, captured messages, a descriptor
 * count and build paths. TempDir and MessageCapture tie their cleanup to object lifetime, while
 * the rest are free functions that keep no state between calls. File helpers throw on failure, so
 * a broken setup is not mistaken for a test result.
 */
#include "test_support.h"

#include "nuv/library/file_convert.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <stdexcept>

namespace nuv::test {

// create_directory returns false when the name already exists, so a collision draws another random
// number, up to 100 times. Other errors throw from the call itself.
TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("nuvtest-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

// The loop body runs before the iterator descends, so a folder regains owner access before it is
// opened.
TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // A failed open also leaves the stream in a failed state, so the one check below covers both.
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The sink holds this, so guard_ is declared last: it is built after the vectors and destroyed
// before them.
MessageCapture::MessageCapture()
    : guard_(std::make_unique<ScopedMessageSink>(
          [this](const std::string& caption, const std::string& text) {
            captions_.push_back(caption);
            texts_.push_back(text);
          })) {}

MessageCapture::~MessageCapture() = default;

std::vector<std::string> ConvertMessages(const std::string& in, const std::string& out,
                                         const std::string& codecDirectory) {
  ConversionOptions options;
  options.codecDirectory = codecDirectory;
  // The message is built from the result directly, without passing through a MessageCapture.
  const ConversionResult result = Convert(in.c_str(), out.c_str(), options);
  if (result.ok()) return {};
  return {MessageFor(result, in, out)};
}

int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  // With descriptors 0, 1 and 2 open, the listing also shows 3, so 4 - 1 gives 3. If opendir
  // fails, the result is -1.
  return count - 1;  // the directory stream itself
}

std::string TestCodecDir(const std::string& name) {
  return std::string(NUV_TEST_CODEC_DIR) + "/" + name;
}

std::string BuildLibDir() { return NUV_BUILD_LIB_DIR; }

std::string BuildCodecDir() { return BuildLibDir() + "/nuvaudio"; }

}  // namespace nuv::test
