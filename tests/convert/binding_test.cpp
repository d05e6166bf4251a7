/*
 * Tests that loading the codec libraries from a directory fills in working encode and decode
 * entries or reports failure, and that Windows library and entry names map to their ELF forms.
 */
#include <gtest/gtest.h>

#include "nuv/convert/binding.h"
#include "nuv/platform/platform.h"
#include "test_support.h"

namespace nuv {
namespace {

class Binding : public ::testing::Test {
 protected:
  static bool LoadFrom(const std::string& dir, CodecBinding& entries) {
    return LoadCodecLibraries(entries, test::TestCodecDir(dir));
  }
};

TEST_F(Binding, LoadsBothEntries) {
  CodecBinding entries;
  ASSERT_TRUE(LoadFrom("good", entries));
  ASSERT_NE(entries.encode, nullptr);
  ASSERT_NE(entries.decode, nullptr);
  const std::int16_t samples[2] = {0x1200, 0x3400};
  std::uint8_t code[2] = {};
  // The expected codes are the samples' high bytes, 0x1200 giving 0x12, so this shows that the
  // entry can really be called.
  EXPECT_EQ(entries.encode(4, 1, 0, samples, 2, code), 2);
  EXPECT_EQ(code[0], 0x12);
  EXPECT_EQ(code[1], 0x34);
  // Loading again, as every conversion does, finds the same entries.
  CodecBinding again;
  ASSERT_TRUE(LoadFrom("good", again));
  EXPECT_EQ(again.encode, entries.encode);
}

TEST_F(Binding, FailsWithoutEitherLibraryOrEntry) {
  for (const char* dir : {"empty", "no_decoder", "missing_entry"}) {
    CodecBinding entries;
    EXPECT_FALSE(LoadFrom(dir, entries)) << dir;
    EXPECT_EQ(entries.encode, nullptr) << dir;
  }
  // A library that went missing is noticed by the next load.
  CodecBinding entries;
  EXPECT_TRUE(LoadFrom("good", entries));
  // The struct still holds entries from the load before, and the failure must be reported all the
  // same.
  EXPECT_FALSE(LoadFrom("empty", entries));
}

TEST(PlatformNames, WindowsNamesMapToElf) {
  EXPECT_EQ(platform::PosixLibraryName("NuvAdpcmEnc.dll"), "libNuvAdpcmEnc.so");
  EXPECT_EQ(platform::PosixLibraryName("NuvAdpcmDec.dll"), "libNuvAdpcmDec.so");
  // The leading underscore and the "@24" are 32-bit stdcall decoration, 24 being the argument
  // bytes; the ELF name has neither.
  EXPECT_EQ(platform::PosixEntryName("_NuvAdpcm_enc@24"), "NuvAdpcm_enc");
  EXPECT_EQ(platform::PosixEntryName("_NuvAdpcm_dec@24"), "NuvAdpcm_dec");
}

}  // namespace
}  // namespace nuv
