#include "nuv/review/review.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "analysis.h"
#include "nuv/prompts/prompt_audio.h"
#include "page_parts.h"
#include "page_text.h"

namespace nuv::review {
namespace {

namespace fs = std::filesystem;

// Resolution of the stored pictures: the page scales them to its own.
constexpr std::uint32_t kEnvelopeColumns = 512;
constexpr std::uint32_t kSpectrogramColumns = 256;
constexpr std::uint32_t kSpectrogramRows = 64;
// The difference is stored as ADPCM too, in the codec's narrowest mode:
// it is there to be heard, scaled up, not measured (the figures are exact).
constexpr CodecMode kDifferenceMode = 13;
// Where the scaled-up difference peaks, and how far it may be raised.
constexpr double kDifferencePeak = 16384;
constexpr double kDifferenceMaxGain = 4096;
// An original whose peak stays below this (-50 dBFS) is near silence.
constexpr std::int32_t kQuietPeak = 104;

// printf into a string of whatever length it takes (names have no bound).
std::string Printf(const char* format, auto... values) {
  const int n = std::snprintf(nullptr, 0, format, values...);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, values...);
  out.pop_back();
  return out;
}

// A number as a script literal: the page's data are scripts, so the
// infinities of an identical or a silent prompt are written as such.
std::string JsNumber(double v, const char* format = "%.2f") {
  if (std::isnan(v)) return "null";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return Printf(format, v);
}

// A path relative to the page, as a URL.
std::string RelativeUrl(const std::string& target, const fs::path& pageDir) {
  std::error_code ec;
  fs::path abs = fs::weakly_canonical(fs::absolute(target), ec);
  if (ec) abs = fs::absolute(target);
  fs::path rel = abs.lexically_relative(pageDir);
  if (rel.empty()) rel = abs;
  const std::string out = EncodeUrlPath(rel.generic_string());
  return rel.is_absolute() ? "file://" + out : out;
}

std::string EnvelopeJson(const Envelope& e) {
  return Printf("{\"columns\":%u,\"peak\":%.1f,\"data\":", e.columns, e.peak) + "\"" +
         Base64(reinterpret_cast<const std::uint8_t*>(e.minMax.data()), e.minMax.size()) + "\"}";
}

std::string PngUri(const std::vector<std::uint8_t>& png) {
  return "\"data:image/png;base64," + Base64(png.data(), png.size()) + "\"";
}

}  // namespace

struct Writer::Impl {
  fs::path page;
  fs::path pageDir;
  fs::path dataDir;
  std::string dataName;
  mutable std::mutex mutex;
  std::vector<Figures> rows;
  bool dataDirMade = false;
};

Writer::Writer(std::string page) : impl_(std::make_unique<Impl>()) {
  impl_->page = fs::absolute(page);
  impl_->pageDir = impl_->page.parent_path();
  impl_->dataName = impl_->page.stem().string() + ".files";
  impl_->dataDir = impl_->pageDir / impl_->dataName;
}

Writer::~Writer() = default;

std::size_t Writer::size() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->rows.size();
}

AddStatus Writer::Add(const Pair& pair, std::size_t id) {
  const prompts::PromptFile original = prompts::ReadPromptFile(pair.original);
  if (!original.ok() || original.isContainer) return AddStatus::kOriginalUnreadable;
  const prompts::PromptFile converted = prompts::ReadPromptFile(pair.converted);
  if (!converted.ok()) return AddStatus::kConvertedUnreadable;
  const prompts::Pcm& ref = original.pcm;
  const int channels = ref.channels;

  Figures f;
  f.name = pair.name;
  std::vector<std::int16_t> decoded;
  std::uint32_t decodedRate;
  std::string audioJson;
  if (converted.isContainer) {
    const prompts::Coded& coded = converted.coded;
    if (coded.channels != channels) return AddStatus::kChannelsDiffer;
    if (!prompts::DecodePayload(coded.payload, coded.mode, coded.channels, decoded))
      return AddStatus::kCodec;
    f.mode = coded.mode;
    decodedRate = coded.sampleRate;
    if ((ref.sampleRate & 0xFFFF) != coded.sampleRate)
      f.warnings.push_back(Printf("the container says %u Hz", coded.sampleRate));
    // The container stores bytes, so its last byte may decode to a padding
    // value or a few: the prompt is the original's length.
    audioJson = Printf("{\"codec\":\"adpcm\",\"mode\":%d,\"data\":\"", coded.mode) +
                Base64(coded.payload.data(), coded.payload.size()) + "\"}";
    const std::size_t values = ref.samples.size();
    if (decoded.size() < values)
      f.warnings.push_back(Printf(
          "%llu samples short", static_cast<unsigned long long>((values - decoded.size()) /
                                                                static_cast<unsigned>(channels))));
    else
      decoded.resize(values);
  } else {
    const prompts::Pcm& pcm = converted.pcm;
    if (pcm.channels != channels) return AddStatus::kChannelsDiffer;
    decoded = pcm.samples;
    decodedRate = pcm.sampleRate;
    if (pcm.sampleRate != ref.sampleRate)
      f.warnings.push_back(Printf("converted at %u Hz", pcm.sampleRate));
    if (pcm.frames() != ref.frames())
      f.warnings.push_back(
          Printf("length differs by %+lld samples",
                 static_cast<long long>(pcm.frames()) - static_cast<long long>(ref.frames())));
    std::vector<std::uint8_t> bytes(decoded.size() * 2);
    for (std::size_t i = 0; i < decoded.size(); ++i) {
      bytes[2 * i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(decoded[i]) & 0xFF);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(decoded[i]) >> 8);
    }
    audioJson = "{\"codec\":\"pcm16\",\"data\":\"" + Base64(bytes.data(), bytes.size()) + "\"}";
  }
  std::error_code ec;
  f.bytes = fs::file_size(pair.converted, ec);
  f.seconds = ref.sampleRate ? static_cast<double>(ref.frames()) / ref.sampleRate : 0;

  ErrorFigures e = MeasureError(ref.samples, decoded);
  f.snrDb = e.snrDb;
  f.peakError = e.peakError;
  f.clipped = e.clipped;
  if (e.silent)
    f.warnings.push_back("silent original");
  else if (e.originalPeak < kQuietPeak)
    // Its SNR compares the coding noise with noise: low, and no fault.
    f.warnings.push_back(Printf("near silence (peak %d)", e.originalPeak));
  if (f.clipped > 0)
    f.warnings.push_back(Printf("%llu clipped", static_cast<unsigned long long>(f.clipped)));
  const std::size_t common = e.diff.size();
  std::vector<std::int16_t> error(common);
  for (std::size_t i = 0; i < common; ++i)
    error[i] = static_cast<std::int16_t>(std::clamp(e.diff[i], -32768, 32767));
  const double refLoudness = IntegratedLoudness(ref.samples, channels, ref.sampleRate);
  f.loudness = IntegratedLoudness(decoded, channels, decodedRate);
  f.loudnessDelta = f.loudness - refLoudness;
  if (std::isfinite(f.loudnessDelta) && std::abs(f.loudnessDelta) >= 1)
    f.warnings.push_back(Printf("loudness %+.1f LU", f.loudnessDelta));

  // The difference made audible: raised until it peaks at half scale.
  const double gain =
      f.peakError > 0 ? std::clamp(kDifferencePeak / f.peakError, 1.0, kDifferenceMaxGain) : 1.0;
  prompts::Pcm loud{channels, ref.sampleRate, std::vector<std::int16_t>(common)};
  for (std::size_t i = 0; i < common; ++i)
    loud.samples[i] =
        static_cast<std::int16_t>(std::clamp(std::lround(e.diff[i] * gain), -32768L, 32767L));
  std::vector<std::uint8_t> loudPayload;
  if (!prompts::EncodePcm(loud, kDifferenceMode, loudPayload)) return AddStatus::kCodec;

  std::string json = "{\"name\":" + JsonString(f.name);
  json += Printf(",\"rate\":%u,\"channels\":%d,\"frames\":%llu", ref.sampleRate, channels,
                 static_cast<unsigned long long>(ref.frames()));
  json += ",\"original\":" + JsonString(RelativeUrl(pair.original, impl_->pageDir));
  json += ",\"decoded\":" + audioJson;
  json += Printf(",\"difference\":{\"codec\":\"adpcm\",\"mode\":%d,\"gain\":%.4f,\"data\":\"",
                 kDifferenceMode, gain) +
          Base64(loudPayload.data(), loudPayload.size()) + "\"}";
  json += ",\"envelope\":{\"original\":" +
          EnvelopeJson(MakeEnvelope(ref.samples, channels, kEnvelopeColumns)) +
          ",\"error\":" + EnvelopeJson(MakeEnvelope(error, channels, kEnvelopeColumns)) + "}";
  json += ",\"spectrogram\":{\"original\":" +
          PngUri(SpectrogramPng(
              MakeSpectrogram(ref.samples, channels, kSpectrogramColumns, kSpectrogramRows))) +
          ",\"decoded\":" +
          PngUri(SpectrogramPng(
              MakeSpectrogram(decoded, channels, kSpectrogramColumns, kSpectrogramRows))) +
          "}}";

  const std::string file = Printf("p%05zu.js", id);
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->dataDirMade) {
      fs::create_directories(impl_->dataDir, ec);
      if (ec) return AddStatus::kCannotWrite;
      // A former page's data files would otherwise stay beside this one's.
      for (const fs::directory_entry& entry : fs::directory_iterator(impl_->dataDir, ec)) {
        const std::string old = entry.path().filename().string();
        if (old.size() >= 9 && old[0] == 'p' && old.ends_with(".js") &&
            old.find_first_not_of("0123456789", 1) == old.size() - 3)
          fs::remove(entry.path(), ec);
      }
      impl_->dataDirMade = true;
    }
  }
  std::ofstream out(impl_->dataDir / file, std::ios::binary | std::ios::trunc);
  out << "nuvReview.loaded(" << JsonString(file) << "," << json << ");\n";
  out.close();
  if (!out) return AddStatus::kCannotWrite;
  // A script's src is a URL: the folder's name (the page's) encoded.
  f.data = EncodeUrlPath(impl_->dataName + "/" + file);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->rows.push_back(std::move(f));
  return AddStatus::kAdded;
}

bool Writer::Finish() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // The table's own order is the page's; this one only keeps the file the
  // same from run to run.
  std::sort(impl_->rows.begin(), impl_->rows.end(),
            [](const Figures& a, const Figures& b) { return a.name < b.name; });
  std::string rows = "[";
  for (const Figures& f : impl_->rows) {
    std::string warnings;
    for (const std::string& w : f.warnings) warnings += (warnings.empty() ? "" : "; ") + w;
    if (rows.size() > 1) rows += ",\n";
    rows += '[';
    rows += JsonString(f.name);
    for (const std::string& field :
         {JsNumber(f.seconds, "%.3f"), std::to_string(f.mode), std::to_string(f.bytes),
          JsNumber(f.snrDb), std::to_string(f.peakError), JsNumber(f.loudness, "%.1f"),
          JsNumber(f.loudnessDelta, "%.1f"), std::to_string(f.clipped), JsonString(warnings),
          JsonString(f.data)})
      rows += ',' + field;
    rows += ']';
  }
  rows += "]";
  const std::string html = FillTemplate(
      kPageHtml, {{"{{STYLE}}", kPageStyle}, {"{{ROWS}}", rows}, {"{{SCRIPT}}", kPageScript}});
  const fs::path temporary = impl_->page.string() + ".part";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out << html;
  out.close();
  std::error_code ec;
  if (!out) {
    fs::remove(temporary, ec);
    return false;
  }
  fs::rename(temporary, impl_->page, ec);
  return !ec;
}

}  // namespace nuv::review
