// The two shared libraries as a host sees them: loaded with dlopen and
// driven only through their entries.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "nuvadpcm_entry.h"
#include "test_signal.h"

namespace {

using nuv::adpcm::test::kAllModes;

// Holds both library handles and the entry found in each. A step that fails leaves its pointer
// null instead of stopping, so the check falls to Entry::SetUp. There is no destructor and no
// dlclose, so an entry stays callable until the process ends.
struct Libraries {
  void* enc = nullptr;
  void* dec = nullptr;
  NuvAdpcmEntry encode = nullptr;
  NuvAdpcmEntry decode = nullptr;
  Libraries() {
    // RTLD_NOW resolves every symbol at load, so a missing dependency shows here as a null handle
    // and not at some later call. RTLD_LOCAL keeps each library's symbols out of the other's
    // lookups.
    enc = dlopen(NUV_ENC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    dec = dlopen(NUV_DEC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    // The handle is tested first because on Linux a null handle is RTLD_DEFAULT, and dlsym would
    // then search the whole process.
    if (enc) encode = reinterpret_cast<NuvAdpcmEntry>(dlsym(enc, "NuvAdpcm_enc"));
    if (dec) decode = reinterpret_cast<NuvAdpcmEntry>(dlsym(dec, "NuvAdpcm_dec"));
  }
};

// The function-local static loads the libraries once, on first use, and the tests of the process
// share that one pair.
const Libraries& Libs() {
  static const Libraries libs;
  return libs;
}

class Entry : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so the tests call enc_ and dec_
  // without checking them.
  void SetUp() override {
    ASSERT_NE(Libs().encode, nullptr) << dlerror();
    ASSERT_NE(Libs().decode, nullptr) << dlerror();
    enc_ = Libs().encode;
    dec_ = Libs().decode;
  }
  NuvAdpcmEntry enc_ = nullptr;
  NuvAdpcmEntry dec_ = nullptr;
};

// Width of one code in bits, from which the tests work out sizes. Mode 13 takes the default of 2:
// four values to a byte.
uint32_t Bits(int32_t mode) {
  switch (mode) {
    case 0:
    case 5: return 4;
    case 1: return 5;
    case 2: return 6;
    case 3: return 7;
    case 4: return 8;
    default: return 2;
  }
}

// Encodes as the host pipeline does: a reset, then 64 values per call.
std::vector<uint8_t> EncodeStream(NuvAdpcmEntry enc, int32_t channels, int32_t mode,
                                  const std::vector<int16_t>& pcm, size_t block = 64) {
  // Interface 0 with all other arguments zero or null is the reset. Without it the stream would
  // carry on from the previous call on this thread.
  enc(0, 0, 0, nullptr, 0, nullptr);
  // The widest code is 8 bits, one byte per value, so this leaves room to spare in every mode.
  std::vector<uint8_t> out(2 * pcm.size() + 8);
  size_t n = 0;
  // With 64 values a call, each full block ends on a byte boundary whatever the code width: at 5
  // bits it is exactly 40 bytes. Another `block` must keep that property for every call but the
  // last.
  for (size_t i = 0; i < pcm.size(); i += block) {
    const auto c = static_cast<int32_t>(std::min(block, pcm.size() - i));
    const int32_t r = enc(4, channels, mode, pcm.data() + i, c, out.data() + n);
    EXPECT_GE(r, 0);
    n += static_cast<size_t>(r);
  }
  out.resize(n);
  return out;
}

// Decodes after a reset, cutting the bytes at the given offsets.
std::vector<int16_t> DecodeStream(NuvAdpcmEntry dec, int32_t channels, int32_t mode,
                                  const std::vector<uint8_t>& in,
                                  const std::vector<size_t>& cuts = {}) {
  dec(0, 0, 0, nullptr, 0, nullptr);
  // At the narrowest width, 2 bits, a byte holds four values, which sets the factor here.
  std::vector<int16_t> out(4 * in.size() + 4);
  size_t from = 0, n = 0;
  // The end of the input closes the last piece: cuts {1, 4} on 10 bytes give calls of 1, 3 and 6
  // bytes. Cuts must ascend and not pass the end, since each count is the difference of two
  // neighbours. A cut at 0 or at the end gives a call with no bytes.
  std::vector<size_t> ends = cuts;
  ends.push_back(in.size());
  for (size_t to : ends) {
    const int32_t r =
        dec(4, channels, mode, in.data() + from, static_cast<int32_t>(to - from), out.data() + n);
    EXPECT_GE(r, 0);
    n += static_cast<size_t>(r);
    from = to;
  }
  out.resize(n);
  return out;
}

// Runs nm on the library and keeps the last field of each line, the symbol's name. If the command
// cannot be started the list is empty, which fails the comparison in the caller.
std::vector<std::string> DefinedDynamicSymbols(const std::string& lib) {
  std::vector<std::string> names;
  const std::string cmd = std::string(NUV_NM) + " -D --defined-only " + lib;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return names;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    const size_t sp = s.rfind(' ');
    names.push_back(sp == std::string::npos ? s : s.substr(sp + 1));
  }
  // pclose hands back the command's exit status, so a failing nm is reported with its command
  // line.
  EXPECT_EQ(pclose(p), 0) << cmd;
  return names;
}

TEST_F(Entry, EachLibraryExportsOnlyItsEntry) {
  EXPECT_EQ(DefinedDynamicSymbols(NUV_ENC_LIBRARY), std::vector<std::string>{"NuvAdpcm_enc"});
  EXPECT_EQ(DefinedDynamicSymbols(NUV_DEC_LIBRARY), std::vector<std::string>{"NuvAdpcm_dec"});
}

// Each refused call returns 0, writes nothing and leaves the stream as it
// was: the stream continued afterwards is the stream without the call.
TEST_F(Entry, RefusedCallsWriteNothingAndDisturbNothing) {
  const auto pcm = nuv::adpcm::test::Program(256, 1);
  std::vector<uint8_t> codes = EncodeStream(enc_, 1, 1, pcm);
  const int16_t* in = pcm.data();
  struct Case {
    const char* what;
    int32_t iface, channels, mode;
    bool nullIn, nullOut;
    int32_t count;
  };
  // Most rows change one argument of the accepted call (4, 1, 1), so a failure points at that
  // argument. The last row differs from a reset only in its count of 1; were it taken as a reset,
  // the stream continued after it would change.
  const Case cases[] = {
      {"interface 3", 3, 1, 1, false, false, 64},
      {"interface 0", 0, 1, 1, false, false, 64},
      {"interface 5", 5, 1, 1, false, false, 64},
      {"channels 0", 4, 0, 1, false, false, 64},
      {"channels 3", 4, 3, 1, false, false, 64},
      {"channels -1", 4, -1, 1, false, false, 64},
      {"mode 6", 4, 1, 6, false, false, 64},
      {"mode 12", 4, 1, 12, false, false, 64},
      {"mode 14", 4, 1, 14, false, false, 64},
      {"mode -1", 4, 1, -1, false, false, 64},
      {"count -1", 4, 1, 1, false, false, -1},
      {"null input", 4, 1, 1, true, false, 64},
      {"null output", 4, 1, 1, false, true, 64},
      {"all zero but the count", 0, 0, 0, true, true, 1},
  };
  for (const Case& c : cases) {
    for (bool encoder : {true, false}) {
      const NuvAdpcmEntry entry = encoder ? enc_ : dec_;
      const void* first =
          encoder ? static_cast<const void*>(in) : static_cast<const void*>(codes.data());
      const int32_t firstCount = encoder ? 128 : 40;  // 128 values of 5 bits
      // Both buffers start as zeros and are compared in full, so a stray write beyond the results
      // shows too.
      std::vector<uint8_t> whole(4096, 0), split(4096, 0);
      entry(0, 0, 0, nullptr, 0, nullptr);
      int32_t a = entry(4, 1, 1, first, firstCount, whole.data());
      // The encoder returns bytes and the decoder 16-bit values, hence the doubled offset: 64
      // decoded values move it 128 bytes.
      a += entry(4, 1, 1,
                 encoder ? static_cast<const void*>(in + 128)
                         : static_cast<const void*>(codes.data() + 40),
                 firstCount, whole.data() + (encoder ? a : 2 * a));

      entry(0, 0, 0, nullptr, 0, nullptr);
      int32_t b = entry(4, 1, 1, first, firstCount, split.data());
      // Large enough to catch a call that is wrongly accepted: 64 bytes decoded at 2 bits make 256
      // values, exactly 512 bytes.
      std::vector<uint8_t> canary(512, 0xA5);
      EXPECT_EQ(entry(c.iface, c.channels, c.mode, c.nullIn ? nullptr : first, c.count,
                      c.nullOut ? nullptr : canary.data()),
                0)
          << c.what;
      EXPECT_EQ(canary, std::vector<uint8_t>(512, 0xA5)) << c.what;
      b += entry(4, 1, 1,
                 encoder ? static_cast<const void*>(in + 128)
                         : static_cast<const void*>(codes.data() + 40),
                 firstCount, split.data() + (encoder ? b : 2 * b));
      EXPECT_EQ(a, b) << c.what;
      EXPECT_EQ(whole, split) << c.what << (encoder ? " encoder" : " decoder");
    }
  }
}

TEST_F(Entry, ResetStartsTheStreamAfreshOnlyWhenCalled) {
  const auto pcm = nuv::adpcm::test::Program(512, 2);
  for (int32_t mode : kAllModes) {
    const auto first = EncodeStream(enc_, 2, mode, pcm);
    EXPECT_EQ(EncodeStream(enc_, 2, mode, pcm), first) << mode;
    // Without a reset the state carries on and the same input codes
    // differently.
    std::vector<uint8_t> again(first.size() + 8);
    size_t n = 0;
    // Every call passes a full 64 values, so the length of pcm must stay a multiple of 64.
    for (size_t i = 0; i < pcm.size(); i += 64)
      n += static_cast<size_t>(enc_(4, 2, mode, pcm.data() + i, 64, again.data() + n));
    again.resize(n);
    EXPECT_NE(again, first) << mode;

    // The decoder's reset drops a half-read code and the channel phase.
    const auto clean = DecodeStream(dec_, 2, mode, first);
    dec_(0, 0, 0, nullptr, 0, nullptr);
    std::vector<int16_t> junk(64);
    // Three bytes are 24 bits: at 5 bits that is four codes with 4 bits left over, at 8 bits three
    // values, which stops between left and right. DecodeStream's own reset must clear both.
    dec_(4, 2, mode, first.data() + 7, 3, junk.data());
    EXPECT_EQ(DecodeStream(dec_, 2, mode, first), clean) << mode;
  }
}

TEST_F(Entry, ResultsStayWithinTheRoomAndWriteNoFurther) {
  std::mt19937 rng(3);
  for (int32_t mode : kAllModes) {
    const uint32_t bits = Bits(mode);
    for (int32_t count : {0, 1, 2, 3, 7, 63, 64, 65, 127, 1000}) {
      std::vector<int16_t> pcm(static_cast<size_t>(count));
      for (auto& v : pcm) v = static_cast<int16_t>(rng());
      std::vector<uint8_t> out(static_cast<size_t>(count) + 64, 0xA5);
      enc_(0, 0, 0, nullptr, 0, nullptr);
      const int32_t r = enc_(4, 1, mode, pcm.data(), count, out.data());
      // Rounds up to whole bytes: 7 values at 5 bits are 35 bits, so (35 + 7) / 8 gives 5 bytes.
      const auto most = static_cast<int32_t>((int64_t{count} * bits + 7) / 8);
      EXPECT_EQ(r, most) << mode << " " << count;
      for (size_t i = static_cast<size_t>(r); i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xA5) << "encoder wrote past its result";

      std::vector<int16_t> dout(4 * static_cast<size_t>(count) + 32, 0x5A5A);
      dec_(0, 0, 0, nullptr, 0, nullptr);
      const int32_t d = dec_(4, 1, mode, out.data(), r, dout.data());
      EXPECT_LE(d, 4 * r);
      // Rounds down to whole codes, padding included: those 5 bytes hold 40 bits and decode to 8
      // values, one more than was encoded. That is why other tests ask only for at least
      // pcm.size() values.
      EXPECT_EQ(d, r * 8 / static_cast<int32_t>(bits));
      for (size_t i = static_cast<size_t>(d); i < dout.size(); ++i)
        ASSERT_EQ(dout[i], 0x5A5A) << "decoder wrote past its result";
    }
  }
}

TEST_F(Entry, DecodingIsTheSameWhereverTheStreamIsCut) {
  std::mt19937 rng(11);
  for (int32_t channels : {1, 2}) {
    const auto pcm = nuv::adpcm::test::Program(4001, static_cast<uint32_t>(channels));
    for (int32_t mode : kAllModes) {
      const auto bytes = EncodeStream(enc_, channels, mode, pcm);
      const auto whole = DecodeStream(dec_, channels, mode, bytes);
      ASSERT_GE(whole.size(), pcm.size());
      for (int trial = 0; trial < 20; ++trial) {
        // The set sorts the cuts and drops duplicates, giving DecodeStream the ascending order it
        // needs. Offsets 0 and bytes.size() can both be drawn, so empty calls are tried as well.
        std::set<size_t> cuts;
        // The first ten trials make up to 8 cuts, the other ten up to 200.
        const size_t pieces = 1 + rng() % (trial < 10 ? 8 : 200);
        for (size_t i = 0; i < pieces; ++i) cuts.insert(rng() % (bytes.size() + 1));
        EXPECT_EQ(DecodeStream(dec_, channels, mode, bytes,
                               std::vector<size_t>(cuts.begin(), cuts.end())),
                  whole)
            << "mode " << mode << " channels " << channels;
      }
      // One byte per call: every code split at every possible point.
      std::vector<size_t> everyByte;
      for (size_t i = 1; i < bytes.size(); ++i) everyByte.push_back(i);
      EXPECT_EQ(DecodeStream(dec_, channels, mode, bytes, everyByte), whole);
    }
  }
}

// A loud left channel and a silent right one, handed over in odd numbers of
// frames (and, at 8 bits, odd numbers of values): if either side lost the
// channel phase between calls, the channels would swap and the silent side
// would fill with the tone. Only the last call of a stream may end inside a
// byte, so every block but the last is a whole number of bytes.
TEST_F(Entry, StereoChannelsKeepTheirPhaseAcrossOddCalls) {
  std::vector<int16_t> pcm;
  for (size_t i = 0; i < 3000; ++i) {
    pcm.push_back(static_cast<int16_t>(20000 * std::sin(0.05 * double(i))));
    pcm.push_back(0);
  }
  for (int32_t mode : kAllModes) {
    // At 5 bits this is 8 values (5 bytes), at 6 bits 4 values (3 bytes). At 8 bits it is 1, so
    // each call carries a single channel's value.
    const size_t whole = 8 / std::gcd(Bits(mode), 8u);  // values per whole byte
    for (size_t block : {whole, 3 * whole, 33 * whole}) {
      const auto bytes = EncodeStream(enc_, 2, mode, pcm, block);
      const auto dec = DecodeStream(dec_, 2, mode, bytes, {1, 4, 9, 10, 25});
      ASSERT_GE(dec.size(), pcm.size());
      double left = 0, right = 0;
      // The first 200 frames are left out, so the coder's start from reset does not weigh on the
      // averages; 2800 frames remain, the divisor below.
      for (size_t i = 200; i < 3000; ++i) {
        left += std::abs(dec[2 * i] - pcm[2 * i]);
        right += std::abs(dec[2 * i + 1]);
      }
      EXPECT_LT(left / 2800, 2000.0) << mode << " block " << block;
      // A sine of peak 20000 has a mean magnitude near 12700, so swapped channels would overshoot
      // this bound by far.
      EXPECT_LT(right / 2800, 50.0) << mode << " block " << block;
    }
  }
}

// Two threads coding different streams at once, one of them resetting: each
// gets the bytes it gets alone.
TEST_F(Entry, EachThreadHasItsOwnStream) {
  const auto a = nuv::adpcm::test::Program(20000, 1, 1);
  const auto b = nuv::adpcm::test::Program(20000, 2, 2);
  // The expected results are made before either thread starts, with nothing else running.
  const auto soloA = EncodeStream(enc_, 1, 0, a);
  const auto soloB = EncodeStream(enc_, 2, 3, b);
  const auto soloDecA = DecodeStream(dec_, 1, 0, soloA);
  std::vector<uint8_t> gotA, gotB;
  std::vector<int16_t> gotDecA;
  // Each thread writes only its own result vectors, and they are read after both joins, so the
  // test needs no lock.
  std::thread ta([&] {
    gotA = EncodeStream(enc_, 1, 0, a);
    gotDecA = DecodeStream(dec_, 1, 0, soloA, {5, 77, 1001});
  });
  std::thread tb([&] {
    for (int i = 0; i < 3; ++i) {
      gotB = EncodeStream(enc_, 2, 3, b);
      // The samples are dropped: this call is here to reset and run the decoder while the other
      // thread is using it.
      DecodeStream(dec_, 2, 3, soloB, {3, 9});
    }
  });
  ta.join();
  tb.join();
  EXPECT_EQ(gotA, soloA);
  EXPECT_EQ(gotB, soloB);
  EXPECT_EQ(gotDecA, soloDecA);
}

// Mode 0 is the headerless IMA ADPCM that sox reads and writes as "-t ima":
// sox's stream decodes here to sox's own samples, and ours decodes in sox to
// ours. Needs sox on the PATH.
TEST_F(Entry, ModeZeroInteroperatesWithSox) {
  if (std::system("sox --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
  const std::string dir = ::testing::TempDir();
  const auto pcm = nuv::adpcm::test::Program(30001, 1, 5);
  {
    // The inner scope closes the file, so its bytes are on disk before sox opens it.
    std::ofstream f(dir + "nuv_in.raw", std::ios::binary);
    f.write(reinterpret_cast<const char*>(pcm.data()),
            static_cast<std::streamsize>(2 * pcm.size()));
  }
  auto run = [](const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; };
  auto read = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(f)), {});
  };
  // Describes int16_t samples as a little-endian host stores them, which lets the test compare
  // memory with sox's files directly.
  const std::string raw = " -t raw -r 8000 -c 1 -b 16 -e signed-integer -L ";
  run("sox" + raw + dir + "nuv_in.raw -t ima " + dir + "nuv_sox.ima");
  run("sox -t ima -r 8000 -c 1 " + dir + "nuv_sox.ima" + raw + dir + "nuv_sox_dec.raw");
  const auto soxIma = read(dir + "nuv_sox.ima");
  const auto soxDec = read(dir + "nuv_sox_dec.raw");
  const std::vector<uint8_t> soxBytes(soxIma.begin(), soxIma.end());
  const auto ours = DecodeStream(dec_, 1, 0, soxBytes);
  // The sizes must agree first, because memcmp reads soxDec.size() bytes from both sides.
  ASSERT_EQ(ours.size() * 2, soxDec.size());
  EXPECT_EQ(std::memcmp(ours.data(), soxDec.data(), soxDec.size()), 0);

  const auto mine = EncodeStream(enc_, 1, 0, pcm);
  {
    std::ofstream f(dir + "nuv_ours.ima", std::ios::binary);
    f.write(reinterpret_cast<const char*>(mine.data()), static_cast<std::streamsize>(mine.size()));
  }
  run("sox -t ima -r 8000 -c 1 " + dir + "nuv_ours.ima" + raw + dir + "nuv_ours_dec.raw");
  const auto theirs = read(dir + "nuv_ours_dec.raw");
  // 30001 values at 4 bits take 15001 bytes, which decode to 30002 values, so the two decoders are
  // compared with each other and not with pcm.
  const auto ourDec = DecodeStream(dec_, 1, 0, mine);
  ASSERT_EQ(theirs.size(), ourDec.size() * 2);
  EXPECT_EQ(std::memcmp(theirs.data(), ourDec.data(), theirs.size()), 0);
}

}  // namespace
