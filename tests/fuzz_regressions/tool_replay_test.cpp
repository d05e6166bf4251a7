// The tool's fuzz targets' kept inputs (tests/fuzz_regressions/prep_read/,
// names/) and their seed corpus, replayed through the checks the targets
// make.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "test_support.h"
#include "tool_checks.h"

// libsndfile 1.2.0 leaves the Vorbis header state of an Ogg file it
// refuses unfreed (a cut Ogg seed shows it): the library's own leak, which
// the sanitizer build is told of, as the fuzz target is. (Visible, for a
// shared sanitizer runtime to find it: the build hides symbols.)
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:vorbis_info_init\n";
}

namespace nuv::test {
namespace {

namespace fs = std::filesystem;

class ToolReplay : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fuzz::WriteToolSeedCorpus(seeds.path().string())); }

  std::size_t ReplayAll(const std::string& target,
                        const std::function<std::string(const Bytes&)>& check) {
    std::size_t replayed = 0;
    for (const fs::path& root :
         {fs::path(NUV_FUZZ_REGRESSIONS_DIR) / target, seeds.path() / target}) {
      if (!fs::is_directory(root)) continue;
      for (const auto& entry : fs::directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(check(ReadFile(entry.path().string())), "") << entry.path();
        ++replayed;
      }
    }
    return replayed;
  }

  TempDir seeds;
};

TEST_F(ToolReplay, PrepRead) {
  EXPECT_GT(ReplayAll("prep_read",
                      [](const Bytes& b) { return fuzz::CheckPrepRead(b.data(), b.size()); }),
            100u);
}

TEST_F(ToolReplay, Names) {
  EXPECT_GT(ReplayAll("names", [](const Bytes& b) { return fuzz::CheckNames(b.data(), b.size()); }),
            0u);
}

}  // namespace
}  // namespace nuv::test
