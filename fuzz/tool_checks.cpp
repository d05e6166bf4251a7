/*
 * Holds the audio reader, the marker code, the C bank writer and the page text helpers to fixed
 * properties on arbitrary bytes, and writes the seed files such runs start from. CheckPrepRead
 * tests markers first, then the payload extent, two whole readings and at last shaping; CheckNames
 * splits its input into lines and gives them to the bank check, then to the page check. The first
 * message that is not empty ends a check, so a later property is tested only where the earlier
 * ones held. Text made by the page helpers is judged by decoding it with separate code here and
 * comparing it with the input. No state is kept between calls.
 */
#include "tool_checks.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "nuv/bank/bank.h"
#include "nuv/prep/markers.h"
#include "nuv/prep/prepare.h"
#include "nuv/prep/read.h"
#include "nuv/prep/resample.h"
#include "nuv/prep/steps.h"
#include "nuv/prompts/header_facts.h"
#include "nuv/prompts/prompt_audio.h"
#include "page_text.h"

namespace nuv::fuzz {
namespace {

// Shaping resamples and measures: kept to inputs that stay quick.
constexpr std::size_t kShapeFrames = 1u << 15;
// Counts single interleaved values, not frames: 65536 values are 32768 stereo frames, or 65536
// mono ones.
constexpr std::size_t kShapeSamples = 1u << 16;

// Spells out the ASCII ranges, so the answer does not hang on the locale. The empty test must come
// first, because s[0] is read right after it. C keywords are not looked for: "int" passes.
bool IsIdentifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Gives -1 for anything that is no hex digit; callers must test for that before they do arithmetic
// with the result.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The string a JSON string literal stands for, as bytes (only the escapes
// the page writer makes, \u00XX among them), or why it is no such literal.
bool DecodeJsonString(std::string_view json, std::string& out, std::string& why) {
  // A lone quote is both the front and the back of its string, so without the size test it would
  // pass as a quoted literal.
  if (json.size() < 2 || json.front() != '"' || json.back() != '"')
    return (why = "not quoted"), false;
  for (std::size_t i = 1; i + 1 < json.size(); ++i) {
    const char c = json[i];
    if (c == '"') return (why = "a bare quote"), false;
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
    // would be refused as control bytes.
    if (static_cast<unsigned char>(c) < 0x20) return (why = "a raw control byte"), false;
    if (c == '<' || c == '>' || c == '&') return (why = "raw markup"), false;
    if (c != '\\') {
      out += c;
      continue;
    }
    // The last byte is the closing quote, so a backslash just before it has nothing to escape. In
    // a literal of three bytes, quote, backslash, quote, i is 1 and 1 + 2 reaches the size, which
    // refuses it.
    if (i + 2 >= json.size()) return (why = "a cut escape"), false;
    const char e = json[++i];
    if (e == '"' || e == '\\' || e == '/') {
      out += e;
    } else if (e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
      out += e == 'b' ? '\b' : e == 'f' ? '\f' : e == 'n' ? '\n' : e == 'r' ? '\r' : '\t';
    } else if (e == 'u' && i + 4 < json.size() - 1 && json.substr(i + 1, 2) == "00" &&
               HexValue(json[i + 3]) >= 0 && HexValue(json[i + 4]) >= 0) {
      out += static_cast<char>(HexValue(json[i + 3]) * 16 + HexValue(json[i + 4]));
      i += 4;
    } else {
      return (why = "an unknown escape"), false;
    }
  }
  return true;
}

// The names a generated header or source defines: macros, enum constants
// and the arrays, in the order met.
std::vector<std::string> DefinedNames(const std::string& text) {
  // Works by the shape of each line, not by parsing C, so it depends on how the bank writer lays
  // out its text. A change to the indent of enum constants or to the "extern const" form would
  // make names vanish from this list.
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < text.size()) {
    // find gives npos on a last line without a newline, and min turns that into the end of the
    // text. The step to end + 1 then goes past the size and ends the loop.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line(text.data() + at, end - at);
    auto word = [&](std::size_t from) {
      std::size_t to = from;
      while (to < line.size() &&
             (std::isalnum(static_cast<unsigned char>(line[to])) || line[to] == '_'))
        ++to;
      return std::string(line.substr(from, to - from));
    };
    if (line.starts_with("#define ")) {
      names.push_back(word(8));
    } else if (line.starts_with("  ") && !line.starts_with("   ") &&
               line.find(" = ") != std::string_view::npos) {
      names.push_back(word(2));  // an enum constant
    } else if (line.starts_with("extern const ")) {
      // The name lies between the bracket and the last space before it. A line that begins with
      // plain "const" is not matched, so an array declared in the header and defined in the source
      // counts once, not as a duplicate.
      const std::size_t bracket = line.find('[');
      std::size_t start = line.rfind(' ', bracket);
      if (bracket != std::string_view::npos && start != std::string_view::npos)
        names.push_back(word(start + 1));
    }
    at = end + 1;
  }
  return names;
}

// Builds a bank of tiny made-up prompts from the paths, then reads the names back out of the
// generated C text. A set that FindNameClash refuses counts as a pass, provided the clash it
// reports is filled in.
std::string CheckBank(const std::vector<std::string>& paths, const std::string& bankName) {
  std::vector<bank::Prompt> prompts;
  std::set<std::string> seen;
  for (const std::string& path : paths) {
    bank::Prompt p;
    p.name = bank::IdentifierFor(path);
    if (!IsIdentifier(p.name)) return "IdentifierFor gave no C identifier: '" + p.name + "'";
    // Different paths may give one identifier. Only the first is kept, which is why any duplicate
    // Layout reports below must be an error.
    if (!seen.insert(p.name).second) continue;  // the command refuses the second, named
    // Payloads of 0 to 4 bytes, so empty ones occur too. An identifier of 7 characters gets 2
    // bytes and, at two frames a byte, 4 frames.
    p.coded.payload.assign(p.name.size() % 5, 0x5A);
    p.frames = p.coded.payload.size() * 2;
    prompts.push_back(std::move(p));
  }
  if (bank::Layout(prompts) >= 0) return "Layout found a duplicate after they were removed";
  const std::string id = bank::BankIdentifier(bankName);
  if (!IsIdentifier(id)) return "BankIdentifier gave no C identifier: '" + id + "'";
  const std::string headerName = id + ".h";
  if (const auto clash = bank::FindNameClash(prompts, id, headerName)) {
    if (clash->identifier.empty() || clash->other.empty()) return "a clash without its names";
    // The cast makes this a signed comparison, so a negative prompt number gets through; only one
    // past the end is refused.
    if (clash->prompt >= static_cast<long>(prompts.size())) return "a clash names no prompt";
    return {};
  }
  const bank::CText c = bank::WriteC(prompts, id, headerName);
  // The header and source are joined because a name defined in both would clash when one includes
  // the other. The binary form's header is a text of its own and may use the same names.
  for (const std::string& text :
       {c.header + c.source, bank::WriteBinHeader(prompts, id, headerName)}) {
    std::vector<std::string> names = DefinedNames(text);
    // Each prompt must add at least one name, and the bank itself at least three, even with no
    // prompts at all.
    if (names.size() < prompts.size() + 3) return "the header defines fewer names than it should";
    for (const std::string& n : names) {
      if (n.starts_with("NUV_BANK_") || n.starts_with("nuv_bank_") || n.starts_with("__"))
        return "the bank defines " + n + ", a name it may not take";
    }
    // Sorting puts equal names side by side, the only place adjacent_find looks.
    std::sort(names.begin(), names.end());
    const auto twice = std::adjacent_find(names.begin(), names.end());
    if (twice != names.end()) return "the bank defines " + *twice + " twice";
  }
  return {};
}

// Whether `s` is UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The leading bits give the length of the sequence: 0xC3 >> 5 is 6, so two bytes. A
    // continuation byte such as 0x80 in the lead place matches no case, gets 0 and is refused.
    const std::size_t n = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
    if (n == 0 || i + n > s.size()) return false;
    // The mask drops the length bits of the lead byte: for n = 2 it is 0x1F. The bytes C3 A9 give
    // 3, then 3 * 64 + 41 = 233, which is U+00E9.
    std::uint32_t cp = n == 1 ? c : c & (0x7Fu >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) return false;
      cp = cp << 6 | (d & 0x3Fu);
    }
    // Indexed by the sequence length, the least code point that needs so many bytes. C0 80 decodes
    // to 0, below 0x80, and is refused as an overlong form.
    constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

std::string CheckPageText(const std::string& name, const std::string& other) {
  std::string decoded, why;
  if (!DecodeJsonString(review::JsonString(name), decoded, why)) return "JsonString: " + why;
  // A name that is not UTF-8 is shown with U+FFFD in place of its bad bytes.
  if (IsUtf8(name) && decoded != name) return "JsonString does not decode to the name";

  // Unlike the JSON string, the URL path must give back every byte, whether or not the name is
  // UTF-8.
  const std::string url = review::EncodeUrlPath(name);
  std::string back;
  for (std::size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    if (c == '%') {
      // The length is tested first, so a '%' near the end reads nothing past it. "%41" passes and
      // gives 4 * 16 + 1 = 65, an 'A'; "%4" is a bad escape.
      if (i + 2 >= url.size() || HexValue(url[i + 1]) < 0 || HexValue(url[i + 2]) < 0)
        return "EncodeUrlPath: a bad escape";
      back += static_cast<char>(HexValue(url[i + 1]) * 16 + HexValue(url[i + 2]));
      i += 2;
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
               c == '~' || c == '/') {
      back += c;
    } else {
      return std::string("EncodeUrlPath left '") + c + "' bare";
    }
  }
  if (back != name) return "EncodeUrlPath does not decode to the path";

  // X stands twice to show that each occurrence is filled. If the name is itself "{{Y}}", it must
  // come out unchanged; a filler that replaced one placeholder after another over the whole text
  // would put the other name there.
  const std::string filled =
      review::FillTemplate("<a>{{X}}<b>{{Y}}<c>{{X}}", {{"{{X}}", name}, {"{{Y}}", other}});
  if (filled != "<a>" + name + "<b>" + other + "<c>" + name)
    return "FillTemplate searched what it put in";
  return {};
}

std::string FormatName(int major) {
  SF_FORMAT_INFO info{};
  info.format = major;
  // The lookup goes by the format value set above. The struct starts zeroed, so a lookup that
  // fills nothing leaves a null extension and the name "raw".
  sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info);
  return info.extension ? info.extension : "raw";
}

// What a reading gave: every sample checked and hashed as it came, the
// first ones kept for shaping. (A few KiB of FLAC or Vorbis may decode to
// many MiB: nothing here holds more than a bounded part of it.)
struct Reading {
  prep::ReadResult result;
  std::uint64_t frames = 0;
  // Only compared between two readings of the same bytes, so that neither has to be held in
  // memory.
  std::uint64_t hash = 1469598103934665603ull;
  float peak = 0;
  std::vector<float> kept;
  // Empty while all samples were finite. The reading goes on after a bad sample, and the caller
  // tests this field.
  std::string broken;
};

Reading Read(std::span<const std::uint8_t> bytes) {
  Reading r;
  // Set by the source callback and used by the sample callback, so the source must be told before
  // the first samples: with channels still 0, frames would be counted but no value looked at.
  std::size_t channels = 0;
  r.result = prep::StreamAudioBytes(
      bytes, [&](const prep::SourceInfo& source) { channels = source.channels; },
      [&](const float* frames, std::size_t count) {
        r.frames += count;
        for (std::size_t i = 0; i < count * channels; ++i) {
          const float v = frames[i];
          if (!std::isfinite(v)) r.broken = "a sample that is no finite number";
          // A NaN compares false, so max keeps the old peak and the NaN shows only through
          // `broken`.
          r.peak = std::max(r.peak, std::fabs(v));
          std::uint32_t bits;
          // Hashes the bit pattern rather than the value, so 0 and -0 count as different.
          std::memcpy(&bits, &v, sizeof bits);
          r.hash = (r.hash ^ bits) * 1099511628211ull;
          // The limit may fall inside a frame: with 3 channels, 65536 values are 21845 frames and
          // one value over. CheckPrepRead trims that rest.
          if (r.kept.size() < kShapeSamples) r.kept.push_back(v);
        }
      });
  return r;
}

// The marker walk on any bytes: loops in order, and what it read written
// again and read back the same; placed on blocks, each loop keeps its
// length.
std::string CheckMarkers(std::span<const std::uint8_t> bytes) {
  const prep::MarkerRead read = prep::ReadMarkers(bytes);
  const prep::Markers& m = read.markers;
  for (const prep::Loop& loop : m.loops)
    if (loop.end < loop.start) return "a loop read that ends before it starts";
  if (m.empty()) return {};
  // A short silent mono file as carrier. Marker positions may lie far past its 64 samples and must
  // still read back the same.
  std::vector<std::uint8_t> wav = prompts::WavFileBytes({1, 8000, std::vector<std::int16_t>(64)});
  if (!prep::AppendMarkerChunks(wav, m, 8000)) return "markers that cannot be written";
  const prep::MarkerRead again = prep::ReadMarkers(wav);
  // Faults found in the first reading are accepted, since those bytes are arbitrary; the chunks
  // written here must have none.
  if (!(again.markers == m) || !again.faults.empty()) return "markers written do not read back";
  // The alignment changes its argument, so it gets a copy and `m` keeps the positions to compare
  // with.
  prep::Markers aligned = m;
  for (const prep::LoopAlignment& a : prep::AlignLoopStarts(aligned, 505)) {
    const prep::Loop& before = m.loops[a.loop];
    const prep::Loop& after = aligned.loops[a.loop];
    // A start may only move back, onto a multiple of 505, with the end moving as far. A loop from
    // 600 to 900 may become 505 to 805: both ends move by 95 and the length stays 300.
    if (after.start % 505 != 0 || after.start > before.start ||
        after.end - after.start != before.end - before.start)
      return "a loop placed on a block moved wrong";
  }
  // Between 1 and 9000, never 0, so that a position inside the audio exists. It comes from the
  // input's size alone, as does the shift below, so a replayed input repeats the same case: 20000
  // bytes give 2001 frames.
  const std::uint64_t frames = 1 + (bytes.size() % 9000);
  const prep::Markers mapped = prep::MapMarkers(m, 48000, 8000, bytes.size() % 50, frames);
  // Loop ends are inclusive: the last one allowed is frames - 1, while start and end may be equal.
  for (const prep::Loop& loop : mapped.loops)
    if (loop.start > loop.end || loop.end >= frames) return "a mapped loop outside the audio";
  for (const prep::Cue& cue : mapped.cues)
    if (cue.position >= frames) return "a mapped cue outside the audio";
  return {};
}

}  // namespace

std::string CheckPrepRead(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // Runs before any decoding, so the marker walk is also tested on bytes the audio reader refuses.
  if (std::string broken = CheckMarkers(bytes); !broken.empty()) return broken;
  if (const auto extent = prompts::ReadPayloadExtent(bytes)) {
    if (extent->held > extent->declared) return "the payload holds more than it declares";
    if (extent->held > size) return "the payload holds more than the file";
  }
  const Reading first = Read(bytes);
  // Stands before the ok() test, so a bad sample is reported even if the reading failed later on.
  // A refused input with no bad sample is a pass.
  if (!first.broken.empty()) return first.broken;
  const prep::ReadResult& read = first.result;
  if (!read.ok()) return {};
  // Also guards the code below, which divides by both the channel count and the rate.
  if (read.source.channels == 0 || read.source.rate == 0) return "read with no channels or no rate";
  if (read.source.frames != first.frames) return "the frame count is not the frames given";
  // Exact equality is meant: both peaks are taken over the same floats, with no rounding between
  // them.
  if (first.peak != read.source.peak) return "the peak is not the samples' peak";
  const Reading second = Read(bytes);
  if (second.hash != first.hash || second.frames != first.frames) return "a second read differs";

  // Shaped to 8000 Hz when that stays small.
  prep::Audio audio;
  audio.rate = read.source.rate;
  audio.channels = read.source.channels;
  audio.samples = first.kept;
  audio.samples.resize(audio.samples.size() - audio.samples.size() % audio.channels);
  // Bounds the output as well as the input, since a low rate grows when resampled: 32768 frames at
  // 4000 Hz become 65536 and are still shaped, but at 2000 Hz they would be 131072 and are left
  // out.
  if (!prep::ResamplerServes(audio.rate, 8000) ||
      static_cast<std::uint64_t>(audio.frames()) * 8000 / audio.rate > 2 * kShapeFrames)
    return {};
  prep::Options options;
  options.rate = 8000;
  options.channels = 1;
  options.level = prep::LevelKind::kPeak;
  options.levelTarget = -1;
  prep::Shaped shaped = prep::Shape(audio, options, audio.channels);
  const prep::GainPlan plan = prep::PlanFileGain(shaped, options);
  // Must come before the clamp, which would turn an infinite gain into the bound and hide it.
  if (plan.gainDb && !std::isfinite(*plan.gainDb)) return "a planned gain that is no number";
  if (plan.gainDb) {
    // As the level step applies it: bounded, then capped by the headroom.
    const double bounded = std::clamp(*plan.gainDb, -prep::kMaxGainDb, prep::kMaxGainDb);
    const prep::GainResult gain = prep::ApplyGain(shaped.audio, bounded, plan.ceilingDb);
    // Written as a negated <= so that a NaN, for which every comparison is false, fails too.
    if (!(std::fabs(gain.appliedDb) <= prep::kMaxGainDb)) return "an applied gain past its bound";
  }
  // Reached with or without a planned gain, so it covers the resampling and mixing alone as well
  // as the gain.
  for (const float v : shaped.audio.samples)
    if (!std::isfinite(v)) return "a shaped sample that is no finite number";
  if (prep::QuantizeTo16(shaped.audio).size() != shaped.audio.samples.size())
    return "quantising changed the length";
  return {};
}

std::string CheckNames(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.push_back(std::move(line));
      // A moved-from string holds an unspecified value; clear makes it empty before the next line
      // is gathered.
      line.clear();
    } else {
      line += static_cast<char>(data[i]);
    }
  }
  // The last line has no newline to end it. Adding it here also means `lines` has at least one
  // entry, so front() below is valid even for an input of 0 bytes.
  lines.push_back(std::move(line));
  const std::string bankName = lines.front();
  std::vector<std::string> paths(lines.begin() + 1, lines.end());
  if (std::string broken = CheckBank(paths, bankName); !broken.empty()) return broken;
  // Each line, the bank name included, is paired with the next one, and the last with the first. A
  // single line is paired with itself.
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (std::string broken = CheckPageText(lines[i], lines[(i + 1) % lines.size()]);
        !broken.empty())
      return broken;
  return {};
}

bool WriteToolSeedCorpus(const std::string& directory) {
  namespace fs = std::filesystem;
  const fs::path reads = fs::path(directory) / "prep_read", names = fs::path(directory) / "names";
  std::error_code ec;
  // Errors here do not throw and are not tested; a folder that could not be made shows later, when
  // files in it fail to open and `ok` turns false.
  fs::create_directories(reads, ec);
  fs::create_directories(names, ec);
  bool ok = true;

  // Every major format libsndfile writes, with each subtype of a short list
  // it takes, mono and stereo: a few hundred frames of two tones.
  const int subtypes[] = {SF_FORMAT_PCM_16,  SF_FORMAT_PCM_24, SF_FORMAT_FLOAT,
                          SF_FORMAT_PCM_S8,  SF_FORMAT_PCM_U8, SF_FORMAT_ULAW,
                          SF_FORMAT_VORBIS,  SF_FORMAT_OPUS,   SF_FORMAT_MPEG_LAYER_III,
                          SF_FORMAT_ALAC_16, SF_FORMAT_GSM610, SF_FORMAT_IMA_ADPCM};
  int majors = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majors, sizeof majors);
  for (int m = 0; m < majors; ++m) {
    SF_FORMAT_INFO major{};
    // The field goes in as an index and comes back as the format code.
    major.format = m;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof major);
    for (const int channels : {1, 2}) {
      for (const int subtype : subtypes) {
        SF_INFO info{};
        info.samplerate = subtype == SF_FORMAT_OPUS ? 48000 : 8000;
        info.channels = channels;
        info.format = major.format | subtype;
        // Most formats take only some of the subtypes, so a pair that libsndfile refuses is
        // skipped and is no failure.
        if (!sf_format_check(&info)) continue;
        // Two major formats may share an extension, so the index m keeps their files apart.
        const fs::path path = reads / (FormatName(major.format) + "-" + std::to_string(m) + "-" +
                                       std::to_string(subtype) + "-" + std::to_string(channels));
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        if (!file) continue;
        std::vector<float> frames;
        for (int i = 0; i < 700; ++i)
          for (int c = 0; c < channels; ++c)
            frames.push_back(static_cast<float>(0.6 * std::sin(0.05 * (c + 1) * i)));
        // The count is in frames, not values: a stereo file passes 1400 floats as 700 frames.
        sf_writef_float(file, frames.data(), 700);
        sf_close(file);
      }
    }
  }
  // A WAV file with a loop, cues and their labels, and the same with a
  // loop count past its chunk.
  {
    prep::Markers markers;
    markers.sampler = true;
    markers.loops.push_back({1, 0, 100, 499, 0, 2});
    markers.loops.push_back({0, 1, 0, 10, 0, 0});
    markers.cues.push_back({1, 100, "loop"});
    markers.cues.push_back({2, 300, ""});
    std::vector<std::uint8_t> wav =
        prompts::WavFileBytes({1, 8000, std::vector<std::int16_t>(600, 1000)});
    // The call stands left of `ok` so that it runs even after an earlier failure.
    ok = prep::AppendMarkerChunks(wav, markers, 8000) && ok;
    std::ofstream(reads / "wav-markers", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    const auto smpl = std::search(wav.begin(), wav.end(), "smpl", "smpl" + 4);
    // Past the 8 bytes of chunk id and size, the loop count is a little-endian field at offset 28
    // of the body. Its low byte changes from 2 to 232 while the chunk keeps its length. The size
    // test keeps the index inside the buffer.
    if (smpl != wav.end() && wav.end() - smpl > 40) smpl[8 + 28] = 0xE8;  // 232 loops
    std::ofstream(reads / "wav-markers-count-past", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
  }
  // A float file with NaN, infinities and a huge value, and one cut short.
  {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const fs::path path = reads / "wav-float-broken";
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ok = file != nullptr && ok;
    if (file) {
      std::vector<float> v(300, 0.25f);
      v[1] = NAN;
      v[2] = INFINITY;
      v[3] = -INFINITY;
      // Finite, so unlike the three values before it, it is a legal sample and peak; the next one
      // is a subnormal, below the smallest normal float.
      v[4] = 1e30f;
      v[5] = 1e-40f;
      sf_writef_float(file, v.data(), static_cast<sf_count_t>(v.size()));
      sf_close(file);
    }
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(reads, ec)) {
    const std::string name = entry.path().filename().string();
    // This loop adds files to the folder it walks, and may meet them, or those of an earlier run.
    // Skipping them prevents cuts of cuts.
    if (name.ends_with("-cut")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps the first two thirds, rounded down: 100 bytes become 66.
    std::ofstream(reads / (name + "-cut"), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size() * 2 / 3));
  }

  // The first line of each set is the bank name, the rest are paths, as CheckNames splits them.
  // The "%41" in one must come back as those three characters and not as 'A', so the URL encoder
  // has to escape the percent sign itself.
  const char* sets[] = {
      "prompts\nA.wav\nB.wav\nH.wav\nZ.wav\nmenu/1-press.wav",
      "voice\nCOUNT.wav\nDATA_BYTES.wav\nINDEX.wav\nBIN_BYTES.wav\nPAYLOAD_START.wav",
      "uint8\nC.wav\nMAX.wav\nnuv_bank\nALIGNED.wav",
      "_x\ndata.wav\nindex.wav\n__y.wav\n_Z.wav\n9lives.wav\n.wav\n",
      "page #1 ?%41\n{{SCRIPT}}.wav\n{{ROWS}}\n{{STYLE}}",
      "pages\n</script><b>&amp;\n\"quote\\\\\x01\x1f.wav",
      "r\xc3\xa9pertoire\n\xff\xfe.wav\nd\xc3\xa9j\xc3\xa0/vu.wav\na b/c.d.wav",
  };
  int n = 0;
  for (const char* set : sets)
    ok = static_cast<bool>(std::ofstream(names / ("set" + std::to_string(n++)), std::ios::binary)
                           << set) &&
         ok;
  return ok;
}

}  // namespace nuv::fuzz
