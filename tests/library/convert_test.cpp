/*
 * Runs whole file conversions in a temporary folder and checks the messages, the output bytes and
 * the open descriptors. Tests go through Run for the messages, through nuv::Convert for the
 * detailed result, or through ConvertFile for how a failure is shown. What a failed call leaves in
 * the output traces the order of steps: the input is opened, the output is created and emptied,
 * the format is detected, the codecs are loaded, a placeholder header is written, and then the
 * payload is converted. Each failure test pins the state left by the steps before it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "nuv/formats/wav.h"
#include "nuv/library/file_convert.h"
#include "nuv/library/messages.h"
#include "nuv/platform/platform.h"
#include "test_support.h"

namespace nuv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ReadFile;
using test::WriteFile;

// Conversions against the stand-in codec, which keeps the high byte of each
// 16-bit value: 16-bit WAV of N bytes -> N/2 payload bytes -> N bytes of PCM.
class Convert : public ::testing::Test {
 protected:
  void UseCodecs(const std::string& name) { codecs = test::TestCodecDir(name); }

  // Runs one conversion; returns its messages and checks it closed every
  // file it opened.
  std::vector<std::string> Run(const std::string& in, const std::string& out) {
    // The count covers the whole process, so nothing else may open or close a file between here
    // and the second count.
    const int before = test::OpenDescriptorCount();
    const std::vector<std::string> texts = test::ConvertMessages(in, out, codecs);
    EXPECT_EQ(test::OpenDescriptorCount(), before) << "a file was left open";
    return texts;
  }

  // Run reads this member at each call, so UseCodecs affects the conversions after it, not earlier
  // ones.
  std::string codecs = test::TestCodecDir("good");

  test::TempDir dir;
  // 100 frames of two 16-bit channels make 400 payload bytes: 200 once encoded, 400 again when
  // decoded.
  const Bytes wav = test::WavFile(2, 22050, 16, test::Pcm16Sine(100, 2, 440, 22050));
};

using Messages = std::vector<std::string>;

TEST_F(Convert, WavToContainerAndBack) {
  WriteFile(dir.file("in.wav"), wav);
  EXPECT_EQ(Run(dir.file("in.wav"), dir.file("out.adp")), Messages{});
  const Bytes adp = ReadFile(dir.file("out.adp"));
  // Fatal on a mismatch, because the header slice below needs at least 16 bytes.
  ASSERT_EQ(adp.size(), 16u + 200u);
  EXPECT_EQ(Bytes(adp.begin(), adp.begin() + 16),
            test::ContainerFile(0x8001, 2, 4, 22050, 200, {}));

  EXPECT_EQ(Run(dir.file("out.adp"), dir.file("back.wav")), Messages{});
  const Bytes back = ReadFile(dir.file("back.wav"));
  ASSERT_EQ(back.size(), 44u + 400u);
  // A WAV built without payload states zero lengths, so the two size fields are patched by hand.
  // 36 + 400 = 436 is 0x01B4, stored as B4 01 from byte 4; 400 is 0x0190, stored as 90 01 from
  // byte 40. The upper two bytes of each field stay zero.
  Bytes expectedHeader = test::WavFile(2, 22050, 16, {});
  expectedHeader[4] = static_cast<std::uint8_t>(36 + 400);
  expectedHeader[5] = static_cast<std::uint8_t>((36 + 400) >> 8);
  expectedHeader[40] = static_cast<std::uint8_t>(400);
  expectedHeader[41] = static_cast<std::uint8_t>(400 >> 8);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 44), expectedHeader);
  for (std::size_t i = 0; i < 400; i += 2) {
    EXPECT_EQ(back[44 + i], 0);                    // low byte dropped by the codec
    EXPECT_EQ(back[44 + i + 1], wav[44 + i + 1]);  // high byte kept
  }
}

// The rate keeps its low 16 bits only: 96000 - 65536 = 30464. Byte 26 is part of the check because
// it would be 1 if the full rate had come through.
TEST_F(Convert, SampleRateAbove16BitsWrapsInTheContainer) {
  WriteFile(dir.file("in.wav"), test::WavFile(1, 96000, 8, Bytes(10, 0x80)));
  EXPECT_EQ(Run(dir.file("in.wav"), dir.file("out.adp")), Messages{});
  EXPECT_EQ(Run(dir.file("out.adp"), dir.file("back.wav")), Messages{});
  const Bytes back = ReadFile(dir.file("back.wav"));
  EXPECT_EQ(back[24] | back[25] << 8 | back[26] << 16, 30464);
}

// The input is opened before the output is touched, so an existing output keeps its bytes and a
// new one is not created.
TEST_F(Convert, MissingInput) {
  WriteFile(dir.file("out.adp"), {1, 2, 3});
  const std::string missing = dir.file("missing.wav");
  EXPECT_EQ(Run(missing, dir.file("out.adp")),
            Messages{"Cannot open input file\r\n\r\n" + missing});
  EXPECT_EQ(ReadFile(dir.file("out.adp")), (Bytes{1, 2, 3}));
  EXPECT_EQ(Run(missing, dir.file("new.adp")),
            Messages{"Cannot open input file\r\n\r\n" + missing});
  EXPECT_FALSE(fs::exists(dir.file("new.adp")));
  // An empty path gives the prefix alone.
  EXPECT_EQ(Run("", dir.file("new.adp")), Messages{"Cannot open input file\r\n\r\n"});
  // A directory is not an input file.
  EXPECT_EQ(Run(dir.path().string(), dir.file("new.adp")),
            Messages{"Cannot open input file\r\n\r\n" + dir.path().string()});
  EXPECT_FALSE(fs::exists(dir.file("new.adp")));
}

// The three outputs are a path under a folder that does not exist, a directory and an empty path.
// The message ends with the output path as given, so the empty one leaves the prefix alone.
TEST_F(Convert, OutputCannotBeCreated) {
  WriteFile(dir.file("in.wav"), wav);
  for (const std::string& out :
       {dir.file("no/such/dir/out.adp"), dir.path().string(), std::string()}) {
    EXPECT_EQ(Run(dir.file("in.wav"), out), Messages{"Cannot create output file\r\n\r\n" + out});
  }
  EXPECT_EQ(ReadFile(dir.file("in.wav")), wav);
}

// The output must be compared with the input as a file, not as a path, and before it is truncated.
// The hard link has another name for the same file, which no comparison of spellings would find;
// truncating through it would empty the input.
TEST_F(Convert, OutputThatIsTheInputIsRefusedUntouched) {
  WriteFile(dir.file("in.wav"), wav);
  fs::create_hard_link(dir.file("in.wav"), dir.file("hard.wav"));
  fs::create_symlink(dir.file("in.wav"), dir.file("soft.wav"));
  const std::string spellings[] = {dir.file("in.wav"), dir.file("hard.wav"), dir.file("soft.wav"),
                                   dir.path().string() + "/./in.wav"};
  for (const auto& out : spellings) {
    EXPECT_EQ(Run(dir.file("in.wav"), out), Messages{"Cannot create output file\r\n\r\n" + out});
    EXPECT_EQ(ReadFile(dir.file("in.wav")), wav);
  }
}

TEST_F(Convert, UnrecognisedInputLeavesAnEmptyOutput) {
  // A RIFF file whose "data" chunk comes with no "fmt " before it, so nothing describes the
  // samples.
  const Bytes dataFirst = test::Riff(test::Chunk("data", Bytes(4, 0)));
  for (const Bytes& input : {Bytes{}, Bytes{'M', 'T', 'h', 'd', 0, 0}, dataFirst}) {
    WriteFile(dir.file("in.bin"), input);
    WriteFile(dir.file("out.adp"), {9, 9, 9});  // truncated by the call
    EXPECT_EQ(Run(dir.file("in.bin"), dir.file("out.adp")), Messages{"Invalid input file format"});
    EXPECT_EQ(fs::file_size(dir.file("out.adp")), 0u);
  }
}

TEST_F(Convert, MissingCodecLibraries) {
  WriteFile(dir.file("in.wav"), wav);
  WriteFile(dir.file("junk.bin"), {'j', 'u', 'n', 'k'});
  // This name hides the fixture's member inside the loop; Run still uses the member, which is why
  // UseCodecs has to set it.
  for (const char* codecs : {"empty", "no_decoder", "missing_entry"}) {
    UseCodecs(codecs);
    EXPECT_EQ(Run(dir.file("in.wav"), dir.file("out.adp")),
              Messages{"Failed to load conversion libraries."})
        << codecs;
    // Zero bytes, not a placeholder header: the libraries are loaded before anything is written.
    EXPECT_EQ(fs::file_size(dir.file("out.adp")), 0u);
    // Detection comes first: an unrecognised input says so, whatever the codecs.
    EXPECT_EQ(Run(dir.file("junk.bin"), dir.file("out.adp")),
              Messages{"Invalid input file format"});
  }
}

// The codecs load here but fail on the first data, after the placeholder is written. The real
// header is not filled in, so the container keeps its tag followed by twelve zero bytes, and the
// WAV keeps its template. Both directions are run with each codec pair.
TEST_F(Convert, CodecFailureKeepsThePlaceholder) {
  WriteFile(dir.file("in.wav"), wav);
  WriteFile(dir.file("in.adp"), test::ContainerFile(0x8001, 1, 4, 8000, 300, Bytes(300, 7)));
  const Bytes containerPlaceholder = {'A', 'u', 'd', 'i', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes wavPlaceholder(std::begin(kWavHeaderTemplate), std::end(kWavHeaderTemplate));
  for (const char* codecs : {"negative_result", "huge_result"}) {
    UseCodecs(codecs);
    EXPECT_EQ(Run(dir.file("in.wav"), dir.file("out.adp")),
              Messages{"Failed to read/write data, file access error."});
    EXPECT_EQ(ReadFile(dir.file("out.adp")), containerPlaceholder) << codecs;
    EXPECT_EQ(Run(dir.file("in.adp"), dir.file("out.wav")),
              Messages{"Failed to read/write data, file access error."});
    EXPECT_EQ(ReadFile(dir.file("out.wav")), wavPlaceholder) << codecs;
  }
}

// /dev/full opens like a file but fails writes with "no space left", so the failure comes after
// the output was created. Comparing the whole list also catches a second message from a later
// write or from closing.
TEST_F(Convert, FailedWriteIsReportedOnce) {
  WriteFile(dir.file("in.wav"), wav);
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(Run(dir.file("in.wav"), "/dev/full"),
            Messages{"Failed to read/write data, file access error."});
}

TEST_F(Convert, ShortPayloadIsConvertedAsFarAsItGoes) {
  // The data chunk claims 4000 bytes; the file holds 100 of them.
  Bytes cut = test::WavFile(1, 8000, 16, Bytes(100, 0x40));
  // 0x0FA0 is 4000, low byte first, in the size field of the "data" chunk.
  cut[40] = 0xA0;
  cut[41] = 0x0F;
  WriteFile(dir.file("cut.wav"), cut);
  EXPECT_EQ(Run(dir.file("cut.wav"), dir.file("out.adp")), Messages{});
  const Bytes adp = ReadFile(dir.file("out.adp"));
  // 100 bytes present give 50 encoded bytes; trusting the claimed 4000 would give 2000.
  EXPECT_EQ(adp.size(), 16u + 50u);
  EXPECT_EQ(adp[15], 50);  // the header states what was written
}

// ConvertFile is Convert plus the message of a failure, shown once, with the
// caption "Error", while the files it opened are still open.
TEST_F(Convert, ConvertFileShowsTheFailureBeforeClosing) {
  WriteFile(dir.file("junk.bin"), {'j', 'u', 'n', 'k'});
  const int before = test::OpenDescriptorCount();
  std::vector<std::string> texts, captions;
  int openWhileShown = 0;
  {
    // The sink lives in a block of its own, so it is gone before the MessageCapture below is set
    // up.
    ScopedMessageSink sink([&](const std::string& caption, const std::string& text) {
      captions.push_back(caption);
      texts.push_back(text);
      openWhileShown = test::OpenDescriptorCount() - before;
    });
    ConvertFile(dir.file("junk.bin").c_str(), dir.file("out.adp").c_str());
  }
  EXPECT_EQ(texts, Messages{"Invalid input file format"});
  EXPECT_EQ(captions, Messages{"Error"});
  // Counted from inside the sink, the one moment when ConvertFile has not yet returned.
  EXPECT_EQ(openWhileShown, 2) << "input and output open while the message is up";
  EXPECT_EQ(test::OpenDescriptorCount(), before);

  test::MessageCapture capture;
  const std::string missing = dir.file("missing.wav");
  ConvertFile(missing.c_str(), dir.file("out.adp").c_str());
  EXPECT_EQ(capture.texts(), Messages{"Cannot open input file\r\n\r\n" + missing});
}

TEST_F(Convert, ResultTellsStatusDetectionAndLengths) {
  WriteFile(dir.file("in.wav"), wav);
  ConversionOptions options;
  options.codecDirectory = codecs;
  std::vector<std::uint64_t> reported;
  // Progress reports running totals of payload bytes read, not steps: they may repeat but not
  // fall, and the last equals the whole input of 400.
  options.progress = [&](std::uint64_t read) { reported.push_back(read); };
  ConversionResult result =
      nuv::Convert(dir.file("in.wav").c_str(), dir.file("out.adp").c_str(), options);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.detection.kind, InputKind::kWav);
  EXPECT_EQ(result.detection.params.channels, 2);
  EXPECT_EQ(result.payloadBytesIn, 400u);
  EXPECT_EQ(result.payloadBytesOut, 200u);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), 400u);
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  EXPECT_EQ(MessageFor(result, "a", "b"), "");

  // Format code 3 is floating point. The file has no "data" chunk either, so the reason checked
  // below shows that the "fmt " chunk is judged first, and the values seen in it are kept for the
  // caller.
  WriteFile(dir.file("float.wav"), test::Riff(test::FmtChunk(1, 8000, 32, 3)));
  result = nuv::Convert(dir.file("float.wav").c_str(), dir.file("out.adp").c_str(), options);
  EXPECT_EQ(result.status, ConversionStatus::kInvalidFormat);
  EXPECT_EQ(result.detection.reason, FormatError::kFmtFloat);
  EXPECT_EQ(result.detection.seen.bitsPerSample, 32u);
  EXPECT_EQ(MessageFor(result, "a", "b"), kMsgInvalidFormat);

  result = nuv::Convert(dir.file("in.wav").c_str(), dir.file("no/such/dir.adp").c_str(), options);
  EXPECT_EQ(result.status, ConversionStatus::kCannotCreateOutput);
  // The path comes from the arguments of MessageFor, not from the result, so "b" appears instead
  // of the real output name.
  EXPECT_EQ(MessageFor(result, "a", "b"), kMsgCannotCreateOutput + "b");
}

// A FIFO delivers the same bytes as the file on disk, but cannot seek: the
// chunks before "data" (LIST, a long "fmt ", one larger than any read-ahead)
// are read past, and the output is the file's, byte for byte.
TEST_F(Convert, InputFromAPipeConvertsLikeTheFile) {
  const Bytes payload = test::SignalBytes(70001, 3);
  const Bytes fmt = test::FmtChunk(2, 44100, 16);
  // Skips the chunk's 8-byte tag and size to get the body alone, then pads it with zeros to 40
  // bytes.
  Bytes fmt40Body(fmt.begin() + 8, fmt.end());
  fmt40Body.resize(40, 0);
  Bytes chunks = test::Chunk("LIST", Bytes(26, 'x'));
  test::Append(chunks, test::Chunk("fmt ", fmt40Body));
  test::Append(chunks, test::Chunk("junk", Bytes(300001, 1)));
  test::Append(chunks, test::Chunk("data", payload));
  const Bytes inputs[] = {test::Riff(chunks),
                          test::ContainerFile(0x8001, 2, 4, 8000, 5000, Bytes(5000, 0x37))};
  for (const Bytes& input : inputs) {
    WriteFile(dir.file("file.in"), input);
    ASSERT_EQ(Run(dir.file("file.in"), dir.file("from-file")), Messages{});

    const std::string fifo = dir.file("fifo.in");
    // The second input reuses the name, and mkfifo fails if it already exists.
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Not Run(): the writer's end of the FIFO may still be open when the
    // conversion has read the last byte, so descriptors are not counted here.
    std::thread writer([&] { WriteFile(fifo, input); });
    // Opening a FIFO waits for the other end, so reader and writer need separate threads. The join
    // must come before the loop ends, since the writer holds references to input and fifo.
    const Messages shown = test::ConvertMessages(fifo, dir.file("from-pipe"), codecs);
    writer.join();
    EXPECT_EQ(shown, Messages{});
    EXPECT_EQ(ReadFile(dir.file("from-pipe")), ReadFile(dir.file("from-file")));
  }
}

// A container whose WAV could not fit the 32-bit header is refused at once
// with the file-access message; the output keeps the placeholder header.
TEST_F(Convert, HopelessDecodeIsRefusedAtOnce) {
  const std::string in = dir.file("huge.adp");
  WriteFile(in, test::ContainerHeader(0x8001, 1, 4, 8000, 0xFFFFFFFFu));
  // At 4 bits a code, each payload byte stands for two 16-bit samples, or four bytes: 1200000000 *
  // 4 = 4800000000, above the 4294967295 that a 32-bit size can state.
  fs::resize_file(in, 16 + 1200000000ull);  // sparse: 1.2 GB that decode to 4.8 GB
  const ConversionResult result =
      nuv::Convert(in.c_str(), dir.file("out.wav").c_str(), {test::TestCodecDir("good"), {}, {}});
  EXPECT_EQ(result.status, ConversionStatus::kFileAccess);
  // Zero bytes read shows that the refusal came before the payload, not after working through it.
  EXPECT_EQ(result.payloadBytesIn, 0u);
  EXPECT_EQ(ReadFile(dir.file("out.wav")),
            Bytes(std::begin(kWavHeaderTemplate), std::end(kWavHeaderTemplate)));
}

}  // namespace
}  // namespace nuv
