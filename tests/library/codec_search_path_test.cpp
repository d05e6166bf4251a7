// Where the codec libraries are looked for: only in the nuvaudio/ folder
// named from the module's own location (beside libnuvaudio.so; for a program
// in bin/, under the installed library folder or the build tree's lib/).
// Never beside the module itself, in the loader's search or its
// environment, or in the working directory. Stand-ins planted in those
// places mark the working directory when loaded.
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
constexpr const char* kCodecFiles[] = {"libNuvAdpcmEnc.so", "libNuvAdpcmDec.so"};

class PlantedLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"host/bin", "host/lib", "cwd", "loader-path"})
      fs::create_directories(work.path() / folder);
    // Everywhere but the private folder: the working directory, the folder
    // of the module, and a folder on LD_LIBRARY_PATH.
    for (const char* folder : {"cwd", "host/bin", "host/lib", "loader-path"})
      Plant(work.path() / folder);
    test::WriteFile(cwd("in.wav"), test::WavFile(1, 8000, 16, test::Pcm16Sine(300, 1, 440, 8000)));
    previous = fs::current_path();
    fs::current_path(work.path() / "cwd");
  }
  void TearDown() override { fs::current_path(previous); }

  static void Plant(const fs::path& folder) {
    for (const char* file : kCodecFiles)
      fs::copy_file(test::TestCodecDir("planted") + "/" + file, folder / file,
                    fs::copy_options::overwrite_existing);
  }
  // The real codec pair in `folder`, created as needed.
  static void Install(const fs::path& folder) {
    fs::create_directories(folder);
    for (const char* file : kCodecFiles)
      fs::copy_file(test::BuildCodecDir() + "/" + file, folder / file);
  }

  std::string cwd(const std::string& name) const { return (work.path() / "cwd" / name).string(); }
  bool Marked() const { return fs::exists(cwd(kMark)); }
  bool Converted() const {
    const test::Bytes out =
        fs::exists(cwd("out.adp")) ? test::ReadFile(cwd("out.adp")) : test::Bytes{};
    return out.size() > 16 && std::string(out.begin(), out.begin() + 4) == "Audi";
  }

  // Runs a copy of the tool from host/bin/ with the planted folder on
  // LD_LIBRARY_PATH; returns its exit status.
  int RunTool() {
    const fs::path tool = work.path() / "host" / "bin" / "nuvaudio";
    if (!fs::exists(tool)) fs::copy_file(NUV_CLI_PATH, tool);
    const std::string loaderPath = (work.path() / "loader-path").string();
    const pid_t child = fork();
    if (child == 0) {
      setenv("LD_LIBRARY_PATH", loaderPath.c_str(), 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execl(tool.c_str(), "nuvaudio", "in.wav", "out.adp", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  // Loads a copy of libnuvaudio.so from host/lib/ and converts through it;
  // returns what it printed.
  std::string ConvertThroughSharedLibrary() {
    const fs::path copy = work.path() / "host" / "lib" / "libnuvaudio.so";
    if (!fs::exists(copy)) fs::copy_file(test::BuildLibDir() + "/libnuvaudio.so", copy);
    void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << dlerror();
    if (!library) return {};
    auto convert = reinterpret_cast<void (*)(char*, char*)>(dlsym(library, "Encode"));
    EXPECT_NE(convert, nullptr);
    std::string in = cwd("in.wav"), out = cwd("out.adp");
    testing::internal::CaptureStderr();
    if (convert) convert(in.data(), out.data());
    const std::string shown = testing::internal::GetCapturedStderr();
    dlclose(library);
    return shown;
  }

  test::TempDir work;
  fs::path previous;
};

TEST_F(PlantedLibraries, SharedLibraryLoadsOnlyFromItsPrivateFolder) {
  // libnuvaudio.so with the codec pair beside it, as they were once
  // installed, but not in nuvaudio/: the search fails rather than reach them.
  EXPECT_NE(ConvertThroughSharedLibrary().find("Failed to load conversion libraries."),
            std::string::npos);
  EXPECT_FALSE(Marked()) << "a library outside nuvaudio/ was loaded";
  EXPECT_FALSE(Converted());

  Install(work.path() / "host" / "lib" / "nuvaudio");
  EXPECT_EQ(ConvertThroughSharedLibrary(), "");
  EXPECT_FALSE(Marked());
  EXPECT_TRUE(Converted());
}

TEST_F(PlantedLibraries, ToolLoadsOnlyFromThePrivateFolderUnderItsLibraryFolder) {
  EXPECT_EQ(RunTool(), 1) << "the conversion cannot have found a codec";
  EXPECT_FALSE(Marked()) << "a library outside nuvaudio/ was loaded";

  // The build tree's layout: bin/../lib/nuvaudio/.
  Install(work.path() / "host" / "lib" / "nuvaudio");
  EXPECT_EQ(RunTool(), 0);
  EXPECT_FALSE(Marked());
  EXPECT_TRUE(Converted());
}

TEST_F(PlantedLibraries, ToolFollowsTheConfiguredLibraryFolder) {
  // The installed layout: bin/<libdir relative to bin>/nuvaudio/, with lib/
  // itself holding only planted copies when the library folder is another.
  Install(work.path() / "host" / "bin" / NUV_LIBDIR_FROM_BINDIR / "nuvaudio");
  EXPECT_EQ(RunTool(), 0);
  EXPECT_FALSE(Marked());
  EXPECT_TRUE(Converted());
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
