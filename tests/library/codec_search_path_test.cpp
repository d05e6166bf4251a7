// Where the codec libraries are looked for: beside the module, in ../lib
// beside a bin/ folder, then the loader's own search, and never in the
// working directory. Stand-ins planted there mark it when loaded.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "test_support.h"

namespace nuv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMark = "planted-library-was-loaded";

class PlantedLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(work.path() / "host" / "bin");
    fs::create_directories(work.path() / "host" / "lib");
    fs::create_directories(work.path() / "cwd");
    for (const char* file : {"libNuvAdpcmEnc.so", "libNuvAdpcmDec.so"})
      fs::copy_file(test::TestCodecDir("planted") + "/" + file, work.path() / "cwd" / file);
    test::WriteFile(cwd("in.wav"), test::WavFile(1, 8000, 16, test::Pcm16Sine(300, 1, 440, 8000)));
    previous = fs::current_path();
    fs::current_path(work.path() / "cwd");
  }
  void TearDown() override { fs::current_path(previous); }

  std::string cwd(const std::string& name) const { return (work.path() / "cwd" / name).string(); }
  bool Marked() const { return fs::exists(cwd(kMark)); }

  test::TempDir work;
  fs::path previous;
};

TEST_F(PlantedLibraries, SharedLibraryNeverLoadsFromTheWorkingDirectory) {
  // libnuvaudio.so alone in a folder, as a host might carry it without the
  // codec pair: the search must fail rather than reach the planted copies.
  const fs::path copy = work.path() / "host" / "lib" / "libnuvaudio.so";
  fs::copy_file(test::BuildLibDir() + "/libnuvaudio.so", copy);
  void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto convert = reinterpret_cast<void (*)(char*, char*)>(dlsym(library, "Encode"));
  ASSERT_NE(convert, nullptr);
  std::string in = cwd("in.wav"), out = cwd("out.adp");
  // A codec pair this process loaded before (another test) stays loaded and
  // the loader's own search finds it by name; only without one must the
  // conversion fail.
  void* earlier = dlopen("libNuvAdpcmEnc.so", RTLD_NOW | RTLD_NOLOAD);
  if (earlier) dlclose(earlier);
  testing::internal::CaptureStderr();
  convert(in.data(), out.data());
  const std::string shown = testing::internal::GetCapturedStderr();
  dlclose(library);
  EXPECT_FALSE(Marked()) << "a library in the working directory was loaded";
  if (!earlier) {
    EXPECT_NE(shown.find("Failed to load conversion libraries."), std::string::npos) << shown;
  }
}

TEST_F(PlantedLibraries, ToolNeverLoadsFromTheWorkingDirectory) {
  const fs::path tool = work.path() / "host" / "bin" / "nuvaudio";
  fs::copy_file(NUV_CLI_PATH, tool);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    unsetenv("LD_LIBRARY_PATH");
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execl(tool.c_str(), "nuvaudio", "in.wav", "out.adp", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the conversion cannot have found a codec";
  EXPECT_FALSE(Marked()) << "a library in the working directory was loaded";
}

// The stand-ins do mark when they are loaded, so the tests above can fail.
TEST_F(PlantedLibraries, StandInsMarkWhenLoaded) {
  void* planted = dlopen(cwd("libNuvAdpcmEnc.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(planted, nullptr) << dlerror();
  dlclose(planted);
  EXPECT_TRUE(Marked());
}

}  // namespace
}  // namespace nuv
