// Faults of the file system and hostile inputs, through ConvertFile with the
// real codec pair: every call ends, shows at most the one message its input
// calls for, and never harms a file it was not asked to write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "hostile_support.h"
#include "nuv/formats/byte_order.h"
#include "nuv/library/file_convert.h"
#include "nuv/library/messages.h"
#include "nuv/platform/platform.h"

namespace nuv::test {
namespace {

namespace fs = std::filesystem;
using Messages = std::vector<std::string>;

class Hostile : public ::testing::Test {
 protected:
  static Messages Run(const std::string& in, const std::string& out) {
    return ConvertMessages(in, out, BuildCodecDir());
  }

  TempDir dir;
};

// ---------------------------------------------------------------------------
// Faults of the file system.

struct Paths {
  std::string in, out;
};

enum class Expect { kCannotOpenInput, kCannotCreateOutput, kFileAccess };

struct FaultCase {
  const char* name;
  // Puts the files in place; returns why this system cannot show the fault,
  // or nothing.
  std::function<std::optional<std::string>(const TempDir&, Paths&)> prepare;
  Expect expect;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const Bytes kWav = ToneWav(2, 22050, 16, 300);
// Large enough that the payload write itself fails, not only the final flush.
const Bytes kLongWav = ToneWav(2, 44100, 16, 200000);

// True when this process may create files in `directory` whatever its mode
// says (root, or a capability that overrides permissions).
bool CanCreateIn(const std::string& directory) {
  const std::string probe = directory + "/probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

bool CanOpen(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::optional<std::string> FullDevice(const TempDir& dir, Paths& p, const Bytes& input) {
  if (!fs::exists("/dev/full")) return "this system has no /dev/full";
  p.in = dir.file("in");
  WriteFile(p.in, input);
  p.out = "/dev/full";
  return std::nullopt;
}

const FaultCase kFaultCases[] = {
    {"EncodingOntoAFullDevice", [](const TempDir& d, Paths& p) { return FullDevice(d, p, kWav); },
     Expect::kFileAccess},
    {"EncodingALongPayloadOntoAFullDevice",
     [](const TempDir& d, Paths& p) { return FullDevice(d, p, kLongWav); }, Expect::kFileAccess},
    {"DecodingOntoAFullDevice",
     [](const TempDir& d, Paths& p) {
       return FullDevice(d, p, VariedContainer(0x8001, 2, 4, 5000, 1));
     },
     Expect::kFileAccess},
    {"OutputInAReadOnlyDirectory",
     [](const TempDir& d, Paths& p) -> std::optional<std::string> {
       fs::create_directory(d.file("ro"));
       fs::permissions(d.file("ro"), fs::perms::owner_read | fs::perms::owner_exec);
       if (CanCreateIn(d.file("ro"))) return "this process may write into read-only directories";
       p.in = d.file("in.wav");
       WriteFile(p.in, kWav);
       p.out = d.file("ro/out.adp");
       return std::nullopt;
     },
     Expect::kCannotCreateOutput},
    {"OutputInADirectoryNoOneCanCreateFilesIn",
     [](const TempDir& d, Paths& p) -> std::optional<std::string> {
       if (!fs::is_directory("/proc/self")) return "this system has no /proc";
       p.in = d.file("in.wav");
       WriteFile(p.in, kWav);
       p.out = "/proc/self/nuvaudio-out.adp";
       return std::nullopt;
     },
     Expect::kCannotCreateOutput},
    {"OutputAnExistingReadOnlyFile",
     [](const TempDir& d, Paths& p) -> std::optional<std::string> {
       p.in = d.file("in.wav");
       WriteFile(p.in, kWav);
       p.out = d.file("kept.adp");
       WriteFile(p.out, {'k', 'e', 'e', 'p'});
       fs::permissions(p.out, fs::perms::owner_read);
       if (CanOpen(p.out, O_WRONLY)) return "this process may write read-only files";
       return std::nullopt;
     },
     Expect::kCannotCreateOutput},
    {"InputNamesADirectory",
     [](const TempDir& d, Paths& p) -> std::optional<std::string> {
       p.in = d.file("sub");
       fs::create_directory(p.in);
       p.out = d.file("out.adp");
       return std::nullopt;
     },
     Expect::kCannotOpenInput},
    {"UnreadableInput",
     [](const TempDir& d, Paths& p) -> std::optional<std::string> {
       p.in = d.file("secret.wav");
       WriteFile(p.in, kWav);
       fs::permissions(p.in, fs::perms::none);
       if (CanOpen(p.in, O_RDONLY)) return "this process may read unreadable files";
       p.out = d.file("out.adp");
       return std::nullopt;
     },
     Expect::kCannotOpenInput},
};

// What a file held before the call, to tell afterwards that nothing touched it.
struct Snapshot {
  bool exists = false;
  bool regular = false;
  Bytes bytes;
};

Snapshot Take(const std::string& path) {
  Snapshot s;
  std::error_code ec;
  s.exists = fs::exists(path, ec);
  s.regular = fs::is_regular_file(path, ec);
  if (s.regular) {
    std::ifstream in(path, std::ios::binary);
    s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return s;
}

class Faults : public Hostile, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, OneMessageAndNoOtherFileHarmed) {
  const FaultCase& c = GetParam();
  Paths p;
  if (const auto reason = c.prepare(dir, p)) GTEST_SKIP() << *reason;
  const Snapshot in = Take(p.in);
  const Snapshot out = Take(p.out);
  const int descriptors = OpenDescriptorCount();

  const Messages shown = Run(p.in, p.out);

  switch (c.expect) {
    case Expect::kCannotOpenInput: EXPECT_EQ(shown, Messages{kMsgCannotOpenInput + p.in}); break;
    case Expect::kCannotCreateOutput:
      EXPECT_EQ(shown, Messages{kMsgCannotCreateOutput + p.out});
      break;
    case Expect::kFileAccess: EXPECT_EQ(shown, Messages{kMsgFileAccess}); break;
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors) << "a file was left open";
  const Snapshot inAfter = Take(p.in);
  EXPECT_EQ(inAfter.exists, in.exists);
  EXPECT_EQ(inAfter.bytes, in.bytes) << "the input changed";
  if (c.expect != Expect::kFileAccess) {
    const Snapshot outAfter = Take(p.out);
    EXPECT_EQ(outAfter.exists, out.exists) << "the output was created";
    EXPECT_EQ(outAfter.bytes, out.bytes) << "the output changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Faults, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A valid file cut at every length.

// Payload of a WAV file or container, after its header.
Bytes PayloadOf(const Bytes& file, std::size_t headerBytes) {
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(headerBytes), file.end());
}

TEST_F(Hostile, WavCutAtEveryLength) {
  // A LIST chunk before "data" puts cuts inside a chunk the walk skips.
  const Bytes wav = ToneWav(2, 22050, 16, 120, Chunk("LIST", Bytes(10, 'i')));
  const std::size_t headerBytes = wav.size() - 120 * 4;  // up to the first payload byte
  for (std::size_t length = 0; length <= wav.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    WriteFile(dir.file("cut.wav"),
              Bytes(wav.begin(), wav.begin() + static_cast<std::ptrdiff_t>(length)));
    const Messages shown = Run(dir.file("cut.wav"), dir.file("out.adp"));
    const Bytes out = ReadFile(dir.file("out.adp"));
    if (length < headerBytes) {
      ASSERT_EQ(shown, Messages{kMsgInvalidFormat});
      ASSERT_TRUE(out.empty());
    } else {
      ASSERT_EQ(shown, Messages{});
      ASSERT_EQ(HeaderDisagreement(out), "");
      // At most one ADPCM byte per 16-bit value present.
      ASSERT_LE(out.size() - 16, (length - headerBytes) / 2);
    }
  }
}

TEST_F(Hostile, ContainerCutAtEveryLength) {
  WriteFile(dir.file("in.wav"), ToneWav(2, 22050, 16, 150));
  ASSERT_EQ(Run(dir.file("in.wav"), dir.file("full.adp")), Messages{});
  const Bytes container = ReadFile(dir.file("full.adp"));
  ASSERT_EQ(Run(dir.file("full.adp"), dir.file("full.wav")), Messages{});
  const Bytes fullPcm = PayloadOf(ReadFile(dir.file("full.wav")), 44);
  ASSERT_FALSE(fullPcm.empty());

  for (std::size_t length = 0; length <= container.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    WriteFile(dir.file("cut.adp"),
              Bytes(container.begin(), container.begin() + static_cast<std::ptrdiff_t>(length)));
    const Messages shown = Run(dir.file("cut.adp"), dir.file("out.wav"));
    const Bytes out = ReadFile(dir.file("out.wav"));
    if (length < 16) {
      ASSERT_EQ(shown, Messages{kMsgInvalidFormat});
      ASSERT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(shown, Messages{});
    ASSERT_EQ(HeaderDisagreement(out), "");
    // A cut recording decodes to the start of the whole one, and only that.
    const Bytes pcm = PayloadOf(out, 44);
    ASSERT_LE(pcm.size(), fullPcm.size());
    ASSERT_TRUE(std::equal(pcm.begin(), pcm.end(), fullPcm.begin()));
    ASSERT_EQ(pcm.empty(), length == 16);
  }
}

// ---------------------------------------------------------------------------
// Sizes a tiny file cannot back.

struct ClaimCase {
  const char* name;
  Bytes file;
  bool invalid;  // "Invalid input file format"; otherwise the call succeeds
  bool throughPipe = false;
};

void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.name; }

Bytes WavWithData(std::uint16_t bits, std::uint16_t channels, std::uint32_t claimed) {
  Bytes chunks = FmtChunk(channels, 8000, bits);
  Append(chunks, ChunkWithSize("data", claimed, Bytes(40, 0x35)));
  return Riff(chunks);
}

Bytes WavWithChunkBefore(const Bytes& chunk) {
  Bytes chunks = chunk;
  Append(chunks, FmtChunk(1, 8000, 16));
  Append(chunks, Chunk("data", Bytes(40, 0x35)));
  return Riff(chunks);
}

Bytes FmtBody16() {
  Bytes fmt = FmtChunk(1, 8000, 16);
  return Bytes(fmt.begin() + 8, fmt.end());
}

const ClaimCase kClaimCases[] = {
    {"DataChunkOf4GiB", WavWithData(16, 2, 0xFFFFFFFFu), false},
    {"DataChunkOf2GiB", WavWithData(16, 1, 0x80000000u), false},
    {"FourBitDataWhoseWideningPasses32Bits", WavWithData(4, 2, 0xFFFFFFFFu), false},
    {"EightBitDataOf2GiB", WavWithData(8, 1, 0x80000000u), false},
    {"DataChunkOf4GiBThroughAPipe", WavWithData(16, 2, 0xFFFFFFFFu), false, true},
    {"FmtChunkOf4GiB", WavWithChunkBefore(ChunkWithSize("fmt ", 0xFFFFFFFFu, FmtBody16())), true},
    {"FmtChunkOf2GiB", WavWithChunkBefore(ChunkWithSize("fmt ", 0x80000010u, FmtBody16())), true},
    {"OtherChunkOf4GiB", WavWithChunkBefore(ChunkWithSize("LIST", 0xFFFFFFFFu, Bytes(4, 0))), true},
    {"OtherChunkOf2GiB", WavWithChunkBefore(ChunkWithSize("junk", 0x80000000u, Bytes(4, 0))), true},
    {"ContainerLengthOf4GiB", ContainerFile(0x8001, 2, 4, 8000, 0xFFFFFFFFu, Bytes(24, 0x77)),
     false},
    {"ContainerLengthOf2GiB", ContainerFile(0x8000, 1, 8, 8000, 0x80000000u, Bytes(24, 0x77)),
     false},
    {"ContainerLengthWhoseDecodingPasses32Bits",
     ContainerFile(0x8000, 2, 2, 8000, 0x20000000u, Bytes(24, 0x77)), false},
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Peak memory a conversion of a few bytes may take, in KiB: the pipelines'
// fixed buffers and the codec's tables, far from any whole payload. A
// sanitizer's redzones, shadow and fake stack frames about double it.
constexpr long kPeakBudgetKiB = (kSanitized ? 16 : 8) * 1024;

// Caps the address space a little above what the process holds, so that an
// allocation by a declared size fails even where the system would hand out
// untouched pages. The sanitizers reserve vast shadow ranges; there the
// resident peak alone is measured.
void CapAddressSpace() {
  if (kSanitized) return;
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  if (!(statm >> pages)) return;
  const rlim_t cap =
      static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{256} << 20);
  const rlimit limit{cap, cap};
  setrlimit(RLIMIT_AS, &limit);
}

struct ChildReport {
  bool finished = false;
  std::string message;
  long peakGrowthKiB = 0;
  Bytes output;
};

// Runs the conversion in a child process with a watchdog and reports its
// message and how far its resident peak grew during the call.
ChildReport ConvertInChild(const ClaimCase& c, const TempDir& dir) {
  const std::string in = dir.file("claim.in");
  const std::string out = dir.file("claim.out");
  if (c.throughPipe) {
    if (mkfifo(in.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
  } else {
    WriteFile(in, c.file);
  }
  int report[2];
  if (pipe(report) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    alarm(60);  // a call that hangs is killed and fails the test
    CapAddressSpace();
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    std::string message;
    for (const auto& text : ConvertMessages(in, out, BuildCodecDir())) message += text;
    getrusage(RUSAGE_SELF, &after);
    const std::string line = std::to_string(after.ru_maxrss - before.ru_maxrss) + "\n" + message;
    if (write(report[1], line.data(), line.size()) < 0) _exit(3);
    _exit(0);
  }
  close(report[1]);
  if (c.throughPipe) {
    // The child's open of the input waits for this writer.
    std::ofstream writer(in, std::ios::binary);
    writer.write(reinterpret_cast<const char*>(c.file.data()),
                 static_cast<std::streamsize>(c.file.size()));
  }
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);

  ChildReport r;
  r.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!r.finished) return r;
  const auto newline = text.find('\n');
  r.peakGrowthKiB = std::stol(text.substr(0, newline));
  r.message = text.substr(newline + 1);
  std::error_code ec;
  if (fs::is_regular_file(out, ec)) r.output = ReadFile(out);
  return r;
}

class Claims : public Hostile, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(Claims, EndQuicklyInAFewMegabytes) {
  const ClaimCase& c = GetParam();
  const ChildReport r = ConvertInChild(c, dir);
  ASSERT_TRUE(r.finished) << "the conversion crashed, hung or ran out of memory";
  EXPECT_EQ(r.message, c.invalid ? kMsgInvalidFormat : std::string());
  EXPECT_LE(r.peakGrowthKiB, kPeakBudgetKiB);
  if (!c.invalid) {
    EXPECT_EQ(HeaderDisagreement(r.output), "");
  } else {
    EXPECT_TRUE(r.output.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Claims, ::testing::ValuesIn(kClaimCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// No byte of a file comes from memory the conversion did not write.

// Leaves freed heap blocks of many sizes filled with `pattern`, so that a
// buffer handed out afterwards holds that pattern wherever it is not written.
void ScribbleHeap(std::uint8_t pattern) {
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
  for (std::size_t size = 16; size <= (64u << 10); size = size * 3 / 2 + 8) {
    for (int copies = 0; copies < 4; ++copies) {
      blocks.emplace_back(new std::uint8_t[size]);
      std::memset(blocks.back().get(), pattern, size);
    }
  }
}

struct Twice {
  const char* name;
  Bytes input;
};

void PrintTo(const Twice& c, std::ostream* os) { *os << c.name; }

Bytes ShortWav() {
  Bytes wav = ToneWav(1, 8000, 16, 101);
  StoreLE32(wav.data() + 40, 5000);  // claims more than the file holds
  return wav;
}

const Twice kTwiceCases[] = {
    {"Wav4BitMonoOddLength", ToneWav(1, 8000, 4, 333)},
    {"Wav4BitStereo", ToneWav(2, 8000, 4, 250)},
    {"Wav8BitMonoOddLength", ToneWav(1, 11025, 8, 257)},
    {"Wav8BitStereo", ToneWav(2, 11025, 8, 300)},
    {"Wav16BitMono", ToneWav(1, 44100, 16, 301)},
    {"Wav16BitStereoOddByte",
     [] {
       Bytes wav = ToneWav(2, 44100, 16, 300);
       wav.push_back(0x11);  // half a sample, counted by the data chunk
       StoreLE32(wav.data() + 40, LoadLE32(wav.data() + 40) + 1);
       return wav;
     }()},
    {"WavShortPayload", ShortWav()},
    {"ContainerMode0Mono", VariedContainer(0x8001, 1, 4, 333, 7)},
    {"ContainerMode0Stereo", VariedContainer(0x8001, 2, 4, 301, 8)},
    {"ContainerWidth2Stereo", VariedContainer(0x8000, 2, 2, 255, 9)},
    {"ContainerWidth4Mono", VariedContainer(0x8000, 1, 4, 129, 10)},
    {"ContainerWidth5Stereo", VariedContainer(0x8000, 2, 5, 333, 11)},
    {"ContainerWidth6Mono", VariedContainer(0x8000, 1, 6, 257, 12)},
    {"ContainerWidth7Stereo", VariedContainer(0x8000, 2, 7, 299, 13)},
    {"ContainerWidth8Mono", VariedContainer(0x8000, 1, 8, 200, 14)},
    {"ContainerShortPayload",
     [] {
       Bytes c = VariedContainer(0x8000, 2, 5, 77, 15);
       c[12] = 0x01;  // claims 16 MiB more than it holds
       return c;
     }()},
};

class ConvertedTwice : public Hostile, public ::testing::WithParamInterface<Twice> {};

TEST_P(ConvertedTwice, GivesTheSameBytes) {
  WriteFile(dir.file("in"), GetParam().input);
  ScribbleHeap(0x00);
  ASSERT_EQ(Run(dir.file("in"), dir.file("first")), Messages{});
  ScribbleHeap(0xFF);
  ASSERT_EQ(Run(dir.file("in"), dir.file("second")), Messages{});
  const Bytes first = ReadFile(dir.file("first"));
  EXPECT_EQ(HeaderDisagreement(first), "");
  EXPECT_EQ(first, ReadFile(dir.file("second")));
}

INSTANTIATE_TEST_SUITE_P(Table, ConvertedTwice, ::testing::ValuesIn(kTwiceCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nuv::test
