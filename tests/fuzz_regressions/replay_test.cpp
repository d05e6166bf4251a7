// Every input a fuzz target kept (tests/fuzz_regressions/<target>/), and the
// seed corpus the fuzz build starts from, replayed through the checks the
// targets make.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "formats_checks.h"
#include "fuzz_checks.h"
#include "nuv/convert/binding.h"
#include "nuv/platform/platform.h"
#include "test_support.h"

namespace nuv::test {
namespace {

namespace fs = std::filesystem;
using Check = std::function<std::string(const Bytes&)>;

// Replays stored inputs as ordinary tests. GoogleTest builds a fresh fixture for every test, so
// SetUp loads the codec and writes the seeds anew each time. A test then hands ReplayAll a target
// name and a check, which reports a pass as an empty string and a failure as text.
class Replay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadCodecLibraries(codec, BuildCodecDir()));
    // Needs the codec loaded by the line above, since the seeds are made with its encoder. A fatal
    // failure here keeps the test body from running.
    ASSERT_TRUE(fuzz::WriteSeedCorpus(codec.encode, seeds.path().string()));
  }

  // Runs `check` on every file of the target's kept inputs and seeds;
  // returns how many it ran.
  std::size_t ReplayAll(const std::string& target, const Check& check) {
    std::size_t replayed = 0;
    // The target name picks the subdirectory under both roots, so it must match the directory
    // names exactly.
    for (const fs::path& root :
         {fs::path(NUV_FUZZ_REGRESSIONS_DIR) / target, seeds.path() / target}) {
      // A missing directory adds nothing to the count: three kept files and no seed directory
      // return 3. The callers' "greater than 0" turns a target with neither into a failure instead
      // of an empty pass.
      if (!fs::is_directory(root)) continue;
      for (const auto& entry : fs::directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        // Not fatal, so one failing input does not stop the rest; the path tells which it was.
        EXPECT_EQ(check(ReadFile(entry.path().string())), "") << entry.path();
        ++replayed;
      }
    }
    return replayed;
  }

  CodecBinding codec;
  TempDir seeds;
  TempDir work;
};

TEST_F(Replay, Detect) {
  EXPECT_GT(
      ReplayAll("detect", [](const Bytes& b) { return fuzz::CheckDetect(b.data(), b.size()); }),
      0u);
}

TEST_F(Replay, Codec) {
  EXPECT_GT(ReplayAll("codec",
                      [&](const Bytes& b) {
                        return fuzz::CheckCodec(codec.encode, codec.decode, b.data(), b.size());
                      }),
            0u);
}

TEST_F(Replay, Convert) {
  const std::string dir = work.path().string();
  EXPECT_GT(ReplayAll("convert",
                      [&](const Bytes& b) {
                        return fuzz::CheckConvert(b.data(), b.size(), dir, BuildCodecDir());
                      }),
            0u);
}

TEST_F(Replay, Formats) {
  // Must come before ReplayAll, which looks for these seeds under the same "formats" name.
  ASSERT_TRUE(fuzz::WriteFormatsSeeds((seeds.path() / "formats").string()));
  EXPECT_GT(
      ReplayAll("formats", [](const Bytes& b) { return fuzz::CheckFormats(b.data(), b.size()); }),
      0u);
}

TEST_F(Replay, StreamFormats) {
  // Written again because the seeds of the Formats test went with its own fixture; both tests
  // replay the same directory through different checks.
  ASSERT_TRUE(fuzz::WriteFormatsSeeds((seeds.path() / "formats").string()));
  EXPECT_GT(ReplayAll("formats",
                      [](const Bytes& b) { return fuzz::CheckStreamFormats(b.data(), b.size()); }),
            0u);
}

TEST_F(Replay, ApiIo) {
  const std::string codecs = BuildCodecDir();
  EXPECT_GT(ReplayAll("api_io",
                      [&](const Bytes& b) { return fuzz::CheckApiIo(b.data(), b.size(), codecs); }),
            0u);
}

TEST_F(Replay, Encode) {
  const std::string codecs = BuildCodecDir();
  EXPECT_GT(ReplayAll("encode",
                      [&](const Bytes& b) {
                        return fuzz::CheckEncodeSamples(b.data(), b.size(), codecs);
                      }),
            0u);
}

}  // namespace
}  // namespace nuv::test
