/*
 * Loads a copy of the shared library with dlopen and checks its exported names from outside. SetUp
 * builds the folder layout and opens the library, the tests look names up in that handle, and
 * TearDown closes it. One test converts through each public name and compares the outputs; the
 * other checks that internal names cannot be found.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "test_support.h"

namespace nuv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

using Export = void (*)(const char*, const char*);

// The shared library as a host sees it: copied into a folder of its own,
// with the stand-in codec libraries in the nuvaudio/ folder beside it, where
// it must find them.
class Exports : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"libnuvaudio.so"})
      fs::copy_file(test::BuildLibDir() + "/" + file, dir.file(file));
    fs::create_directory(dir.file("nuvaudio"));
    for (const char* file : {"libNuvAdpcmEnc.so", "libNuvAdpcmDec.so"})
      fs::copy_file(test::TestCodecDir("good") + "/" + file, dir.file("nuvaudio/") + file);
    library = dlopen(dir.file("libnuvaudio.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
  }
  // Runs even when the assertion in SetUp failed, so the handle may be null.
  void TearDown() override {
    if (library) dlclose(library);
  }
  Export Find(const char* name) { return reinterpret_cast<Export>(dlsym(library, name)); }

  test::TempDir dir;
  void* library = nullptr;
};

// The input's content picks the direction, not the name called: "Decode" encodes a WAV too. 500
// samples of 16 bits give 500 encoded bytes, and 64 container bytes give 128 of PCM.
TEST_F(Exports, FourNamesAreOneFunction) {
  test::WriteFile(dir.file("in.wav"),
                  test::WavFile(1, 8000, 16, test::Pcm16Sine(500, 1, 300, 8000)));
  test::WriteFile(dir.file("in.adp"), test::ContainerFile(0x8001, 2, 4, 8000, 64, Bytes(64, 0x42)));
  Bytes encoded, decoded;
  for (const char* name : {"Decode", "Encode", "NuvDecode", "NuvEncode"}) {
    Export convert = Find(name);
    ASSERT_NE(convert, nullptr) << name;
    std::string in = dir.file("in.wav"), out = dir.file(std::string(name) + ".adp");
    convert(in.data(), out.data());
    const Bytes adp = test::ReadFile(out);
    EXPECT_EQ(adp.size(), 16u + 500u) << name;
    // The first name's output becomes the reference for the rest. Each name writes its own file,
    // so an earlier result cannot stand in for a missing one.
    if (encoded.empty()) encoded = adp;
    EXPECT_EQ(adp, encoded) << name;

    in = dir.file("in.adp");
    out = dir.file(std::string(name) + ".wav");
    convert(in.data(), out.data());
    const Bytes wav = test::ReadFile(out);
    EXPECT_EQ(wav.size(), 44u + 128u) << name;
    if (decoded.empty()) decoded = wav;
    EXPECT_EQ(wav, decoded) << name;
  }
}

TEST_F(Exports, NothingElseIsVisible) {
  for (const char* hidden : {"ConvertFile", "_ZN3nuv11ConvertFileEPKcS1_", "DetectInputFormat",
                             "_ZN3nuv16kMsgFileAccessE", "NuvAdpcm_enc"})
    EXPECT_EQ(dlsym(library, hidden), nullptr) << hidden;
}

}  // namespace
}  // namespace nuv
