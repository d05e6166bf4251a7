// The prompt set's pieces: the content hash against the standard's own
// vectors, the list readers against every fault a list can have (each
// with its line), and the TTS runner against text that a shell would have
// run.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "nuv/set/list.h"
#include "nuv/set/sha256.h"
#include "nuv/set/tts.h"
#include "test_support.h"

namespace nuv::set {
namespace {

// Every path this processor and build have, the plain one first.
std::vector<Sha256Path> AvailablePaths() {
  // The plain path is listed unconditionally and the other only after the availability check, so
  // tests that loop over this list never construct a hasher the processor cannot run.
  std::vector<Sha256Path> paths = {Sha256Path::kScalar};
  if (Sha256PathAvailable(Sha256Path::kShaNi)) paths.push_back(Sha256Path::kShaNi);
  return paths;
}

// Pins the hash to one implementation and feeds it the bytes in a single update, which gives the
// whole-input digest that the piecewise runs are compared with.
std::string HexOn(Sha256Path path, std::string_view bytes) {
  Sha256 hash(path);
  hash.Update(bytes);
  return hash.HexDigest();
}

TEST(Sha256, StandardVectorsInAnyPieces) {
  // The one-shot helper takes no path, so it is checked here, outside the loop over paths.
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string million(1000000, 'a');
  for (const Sha256Path path : AvailablePaths()) {
    SCOPED_TRACE(path == Sha256Path::kShaNi ? "SHA extensions" : "plain");
    EXPECT_EQ(HexOn(path, ""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(HexOn(path, "abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(HexOn(path, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million 'a', whole and fed in pieces of random lengths across the
    // block edges.
    EXPECT_EQ(HexOn(path, million),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // The fixed seed gives the same cuts on every run. A draw of 0 makes an empty piece, which
    // must leave the digest unchanged; the loop still ends because later draws move on, and the
    // minimum trims the last piece to what is left.
    std::mt19937 random(5);
    Sha256 pieces(path);
    for (std::size_t at = 0; at < million.size();) {
      const std::size_t n = std::min<std::size_t>(random() % 200, million.size() - at);
      pieces.Update(std::string_view(million).substr(at, n));
      at += n;
    }
    EXPECT_EQ(pieces.HexDigest(),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // 55, 56 and 64 bytes: the padding's three cases.
    EXPECT_EQ(HexOn(path, std::string(55, 'a')),
              "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
    // Padding adds one marker byte and an eight-byte length. 55 + 1 + 8 = 64 just fills one block,
    // while 56 + 1 + 8 = 65 spills into a second. At 64 bytes the data fills its block and the
    // padding takes a whole block of its own.
    EXPECT_EQ(HexOn(path, std::string(56, 'a')),
              "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
    EXPECT_EQ(HexOn(path, std::string(64, 'a')),
              "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
  }
}

TEST(Sha256, TheExtensionsGiveThePlainDigestAtEveryLength) {
  // Without the extensions there is nothing to compare, so the test is skipped rather than passed
  // or failed.
  if (!Sha256PathAvailable(Sha256Path::kShaNi)) GTEST_SKIP() << "no SHA extensions here";
  std::mt19937 random(11);
  std::string bytes(1 << 20, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  // Every length to four blocks and a few long ones, whole and in pieces.
  std::vector<std::size_t> lengths;
  // Starting at 0 and including 256 covers every remainder modulo the 64-byte block, the empty
  // input among them.
  for (std::size_t n = 0; n <= 256; ++n) lengths.push_back(n);
  for (int i = 0; i < 40; ++i) lengths.push_back(random() % bytes.size());
  // The remainder above can reach at most one less than the buffer's size, so the full length is
  // added by hand.
  lengths.push_back(bytes.size());
  for (const std::size_t n : lengths) {
    const std::string_view data = std::string_view(bytes).substr(0, n);
    // The plain digest serves as the reference here; the standard vectors above are what pin it
    // down.
    const std::string plain = HexOn(Sha256Path::kScalar, data);
    EXPECT_EQ(HexOn(Sha256Path::kShaNi, data), plain) << n << " bytes";
    Sha256 pieces(Sha256Path::kShaNi);
    for (std::size_t at = 0; at < n;) {
      // Pieces run from 0 to 299 bytes, so one update may stay inside a block, complete a partly
      // filled one or span several. For n = 0 the loop is not entered and the digest is taken
      // without any update.
      const std::size_t take = std::min<std::size_t>(random() % 300, n - at);
      pieces.Update(data.substr(at, take));
      at += take;
    }
    EXPECT_EQ(pieces.HexDigest(), plain) << n << " bytes in pieces";
  }
}

TEST(PromptList, CsvAsSpreadsheetsWriteIt) {
  // The input opens with a UTF-8 byte order mark. Were it kept as part of the first header cell,
  // that cell would no longer equal "id" and the column would not be found.
  const PromptList list = ParseCsvList(
      "\xEF\xBB\xBFid,text,source,mode\r\n"
      "welcome,\"Welcome, caller\",masters/welcome.flac,\r\n"
      "goodbye,\"She said \"\"bye\"\"\nand left\",,2\r\n"
      "\r\n"
      "menu,Press one,,\r\n");
  ASSERT_TRUE(list.ok()) << list.errors[0].message;
  ASSERT_EQ(list.prompts.size(), 3u);
  EXPECT_EQ(list.prompts[0].text, "Welcome, caller");
  EXPECT_EQ(list.prompts[0].source, "masters/welcome.flac");
  // The row ends in a comma, so its mode cell is present but empty; that must not count as a
  // chosen mode.
  EXPECT_FALSE(list.prompts[0].options.mode);
  EXPECT_EQ(list.prompts[1].text, "She said \"bye\"\nand left");
  EXPECT_EQ(list.prompts[1].options.mode, 2);
  EXPECT_EQ(list.prompts[1].line, 3u);
  EXPECT_EQ(list.prompts[2].line, 6u);  // after the quoted line break and the blank line
}

TEST(PromptList, JsonWithOptionsAndLines) {
  const PromptList list = ParseJsonList(R"({
  "options": {"tts": "espeak-ng -v fr -w {output}"},
  "prompts": [
    {"id": "bonjour", "text": "Bonjour", "loudness": -23},
    {"id": "menu", "source": "menu.wav", "bits": 6,
     "target-snr": "30"}
  ]
})");
  ASSERT_TRUE(list.ok()) << list.errors[0].message;
  EXPECT_EQ(list.tts, "espeak-ng -v fr -w {output}");
  ASSERT_EQ(list.prompts.size(), 2u);
  EXPECT_EQ(list.prompts[0].options.loudness, -23);
  EXPECT_EQ(list.prompts[1].options.bits, 6);
  // The value is a quoted string in the JSON, yet it must arrive as the number 30, just as the
  // unquoted bits value does.
  EXPECT_EQ(list.prompts[1].options.targetSnr, 30);
  EXPECT_EQ(list.prompts[0].line, 4u);
  EXPECT_EQ(list.prompts[1].line, 5u);
  // A bare array works too.
  EXPECT_TRUE(ParseJsonList(R"([{"id": "a", "text": "A"}])").ok());
}

struct Fault {
  const char* name;
  bool json;
  std::string text;
  std::size_t line;
  std::string says;
};

TEST(PromptList, EveryFaultWithItsLine) {
  const Fault faults[] = {
      {"no id column", false, "text\nhello\n", 1, "no 'id' column"},
      {"unknown column", false, "id,text,colour\na,A,red\n", 1, "unknown column 'colour'"},
      {"no text or source", false, "id,mode\na,0\n", 1, "neither a 'text' nor a 'source'"},
      {"empty id", false, "id,text\na,A\n,B\n", 3, "empty id"},
      {"duplicate id", false, "id,text\na,A\nb,B\na,C\n", 4, "also on line 2"},
      {"id not C", false, "id,text\n9lives,A\n", 2, "no C identifier"},
      {"id with a dash", false, "id,text\nmain-menu,A\n", 2, "no C identifier"},
      {"bad mode", false, "id,text,mode\na,A,7\n", 2, "mode '7'"},
      {"bad bits", false, "id,text,bits\na,A,3\n", 2, "bits '3'"},
      {"bad loudness", false, "id,text,loudness\na,A,loud\n", 2, "loudness 'loud'"},
      {"mode and bits", false, "id,text,mode,bits\na,A,0,4\n", 2, "both mode and bits"},
      {"nothing to say", false, "id,text,source\na,,\n", 2, "neither text nor source"},
      {"short row", false, "id,text\na\n", 2, "1 fields where the header has 2"},
      {"open quote", false, "id,text\na,\"never closed\n", 2, "not closed"},
      {"no rows", false, "id,text\n", 0, "no prompts"},
      {"empty file", false, "", 0, "no header row"},
      {"json syntax", true, "[\n{\"id\": \"a\",\n\"text\": }\n]", 3, "not JSON"},
      {"json unknown key", true, "[\n  {\"id\": \"a\", \"txt\": \"A\"}\n]", 2, "unknown key 'txt'"},
      {"json duplicate", true,
       "[\n{\"id\": \"a\", \"text\": \"A\"},\n{\"id\": \"a\", \"text\": \"B\"}\n]", 3,
       "also on line 2"},
      {"json not an object", true, "[\n\"a\"\n]", 0, "not an object"},
      {"json bad option", true,
       "{\"options\": {\"voice\": \"fr\"}, \"prompts\": [{\"id\": \"a\", \"text\": \"A\"}]}", 0,
       "option 'voice'"},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    const PromptList list = fault.json ? ParseJsonList(fault.text) : ParseCsvList(fault.text);
    ASSERT_FALSE(list.ok());
    bool found = false;
    // One fault may raise further errors, which are tolerated, but each error with the expected
    // wording must carry the expected line. The flag catches the case where none matches and the
    // line check would never run.
    for (const ListError& e : list.errors) {
      if (e.message.find(fault.says) != std::string::npos) {
        found = true;
        EXPECT_EQ(e.line, fault.line) << e.message;
      }
    }
    EXPECT_TRUE(found) << list.errors[0].message;
  }
  EXPECT_TRUE(IsCIdentifier("_menu_2"));
  // Every character here is legal, so the refusal comes from the length alone.
  EXPECT_FALSE(IsCIdentifier(std::string(64, 'a')));
}

// Binary mode keeps line ends as written. A file that cannot be opened yields an empty string,
// which then fails the comparison with the expected text.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Tts, TextReachesTheCommandAsTextNeverAsACommand) {
  test::TempDir dir;
  const std::string out = (dir.path() / "out.txt").string();
  const std::string planted = (dir.path() / "planted").string();
  // The leading quote would close a single-quoted argument; after it come a plain command, a $( )
  // substitution and backticks. Any of them, if run by a shell, would create the planted file.
  const std::string text =
      "'; touch " + planted + "; echo $(touch " + planted + ") `touch " + planted + "`";
  std::string error;
  // On standard input when the template does not place it.
  const auto stdinForm = ParseTts("tee {output}", error);
  ASSERT_TRUE(stdinForm) << error;
  ASSERT_TRUE(Synthesise(*stdinForm, "a", text, out).ok);
  EXPECT_EQ(Slurp(out), text);
  // As one argument where it does.
  const auto argForm = ParseTts("sh -c 'printf %s \"$1\" > \"$0\"' {output} {text}", error);
  ASSERT_TRUE(argForm) << error;
  // With sh -c, the first operand after the script becomes $0 and the next $1, so the output path
  // and the text arrive as separate arguments. The shell does not parse a quoted expansion again,
  // and printf %s adds no newline, so the file must match exactly.
  ASSERT_TRUE(Synthesise(*argForm, "a", text, out).ok);
  EXPECT_EQ(Slurp(out), text);
  // Checked once after both runs, so it covers standard input and the argument alike.
  EXPECT_FALSE(std::filesystem::exists(planted));

  EXPECT_FALSE(ParseTts("espeak-ng 'unclosed", error));
  EXPECT_FALSE(ParseTts("espeak-ng {text}", error));
  EXPECT_NE(error.find("{output}"), std::string::npos);
  // A program that does not exist is no template error: parsing succeeds, and the run reports the
  // failure by the program's name.
  const TtsRun missing =
      Synthesise(*ParseTts("no-such-synthesiser {output}", error), "a", "x", out);
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("no-such-synthesiser"), std::string::npos);
  const TtsRun failed = Synthesise(*ParseTts("sh -c 'exit 3' {output}", error), "a", "x",
                                   (dir.path() / "none").string());
  EXPECT_NE(failed.error.find("exited with 3"), std::string::npos);
  // The command exits with 0, so success also depends on an output being there. The path is one no
  // earlier run wrote, since out still holds the text from above.
  const TtsRun nothing =
      Synthesise(*ParseTts("true {output}", error), "a", "x", (dir.path() / "none").string());
  EXPECT_NE(nothing.error.find("wrote nothing"), std::string::npos);
  // The limit of 1 s is far below the 30 s sleep, so only the timeout can end this run early.
  const TtsRun slow = Synthesise(*ParseTts("sh -c 'sleep 30' {output}", error), "a", "x", out,
                                 std::chrono::seconds(1));
  EXPECT_NE(slow.error.find("longer than 1 s"), std::string::npos);
}

// A synthesiser that never reads its standard input (its template has no
// {text}, it makes its sound from elsewhere) exits while the text is still
// being written: that costs the write, not the tool (SIGPIPE ended it).
TEST(Tts, CommandThatLeavesItsInputUnreadDoesNotEndTheTool) {
  test::TempDir dir;
  const std::string out = (dir.path() / "out.txt").string();
  std::string error;
  const auto command = ParseTts("sh -c 'printf x > \"$0\"' {output}", error);
  ASSERT_TRUE(command) << error;
  const std::string text(1 << 20, 'a');  // far past a pipe's buffer
  const TtsRun run = Synthesise(*command, "a", text, out);
  // The run is judged by the command's exit and its output, not by whether all of the text was
  // taken.
  EXPECT_TRUE(run.ok) << run.error;
  EXPECT_EQ(Slurp(out), "x");
}

}  // namespace
}  // namespace nuv::set
