#include "nuv/review/review.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "analysis.h"
#include "nuv/prompts/prompt_audio.h"
#include "nuv/tool/file_access.h"
#include "nuv/tool/format.h"
#include "nuv/tool/publish.h"
#include "nuv/tool/signals.h"
#include "page_parts.h"
#include "page_text.h"

namespace nuv::review {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using tool::Format;

// Resolution of the stored pictures: the page scales them to its own.
constexpr std::uint32_t kEnvelopeColumns = 512;
constexpr std::uint32_t kSpectrogramColumns = 256;
constexpr std::uint32_t kSpectrogramRows = 64;
// The difference is stored as ADPCM too, in the codec's narrowest mode:
// it is there to be heard, scaled up, not measured (the figures are exact).
constexpr prompts::CodecMode kDifferenceMode = 13;
// Where the scaled-up difference peaks, and how far it may be raised.
constexpr double kDifferencePeak = 16384;
constexpr double kDifferenceMaxGain = 4096;
// An original whose peak stays below this (-50 dBFS) is near silence.
constexpr std::int32_t kQuietPeak = 104;

std::string Dump(const Json& json) {
  return ScriptSafe(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A figure rounded to `places` decimals, as the page shows it.
double Rounded(double value, int places) {
  const double scale = std::pow(10.0, places);
  return std::round(value * scale) / scale;
}

// A number as a script literal: the page's data are scripts, so the
// infinities of an identical or a silent prompt are written as such.
std::string JsNumber(double v, const char* format = "%.2f") {
  if (std::isnan(v)) return "null";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return Format(format, v);
}

// A path relative to the page, as a URL.
std::string RelativeUrl(const std::string& target, const fs::path& pageDir) {
  std::error_code ec;
  fs::path abs = fs::weakly_canonical(fs::absolute(tool::PathOf(target)), ec);
  if (ec) abs = fs::absolute(tool::PathOf(target));
  fs::path rel = abs.lexically_relative(pageDir);
  if (rel.empty()) rel = abs;
  const std::string out = EncodeUrlPath(rel.generic_string());
  return rel.is_absolute() ? "file://" + out : out;
}

Json EnvelopeJson(const Envelope& e) {
  return {
      {"columns", e.columns},
      {"peak", Rounded(e.peak, 1)},
      {"data", Base64(reinterpret_cast<const std::uint8_t*>(e.minMax.data()), e.minMax.size())}};
}

std::string PngUri(const std::vector<std::uint8_t>& png) {
  return "data:image/png;base64," + Base64(png.data(), png.size());
}

Json SpectrogramUri(const std::vector<std::int16_t>& samples, int channels) {
  return PngUri(
      SpectrogramPng(MakeSpectrogram(samples, channels, kSpectrogramColumns, kSpectrogramRows)));
}

// 16-bit samples as the page plays them: little-endian, in base64.
Json PcmAudio(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(samples[i]) & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(samples[i]) >> 8);
  }
  return {{"codec", "pcm16"}, {"data", Base64(bytes.data(), bytes.size())}};
}

// The decoded prompt beside its original, as the page takes them: the
// samples to measure, the audio to play, and what differs in the files.
struct Decoded {
  AddStatus status = AddStatus::kAdded;
  std::vector<std::int16_t> samples;  // the original's length where there is more
  std::uint32_t rate = 0;
  int mode = -1;
  Json audio;
  std::vector<std::string> warnings;
};

Decoded Failed(AddStatus status) {
  Decoded d;
  d.status = status;
  return d;
}

Decoded FromContainer(const prompts::Coded& coded, const prompts::Pcm& ref) {
  Decoded d;
  if (coded.channels != ref.channels) return Failed(AddStatus::kChannelsDiffer);
  if (!prompts::DecodePayload(coded.payload, coded.mode, coded.channels, d.samples))
    return Failed(AddStatus::kCodec);
  d.mode = coded.mode;
  d.rate = coded.sampleRate;
  if ((ref.sampleRate & 0xFFFF) != coded.sampleRate)
    d.warnings.push_back(Format("the container says %u Hz", coded.sampleRate));
  d.audio = {{"codec", "adpcm"},
             {"mode", coded.mode},
             {"data", Base64(coded.payload.data(), coded.payload.size())}};
  // The container stores bytes, so its last byte may decode to a padding
  // value or a few: the prompt is the original's length.
  const std::size_t values = ref.samples.size();
  if (d.samples.size() < values)
    d.warnings.push_back(
        tool::Count((values - d.samples.size()) / static_cast<unsigned>(ref.channels), "sample") +
        " short");
  else
    d.samples.resize(values);
  return d;
}

Decoded FromWav(const prompts::Pcm& pcm, const prompts::Pcm& ref) {
  Decoded d;
  if (pcm.channels != ref.channels) return Failed(AddStatus::kChannelsDiffer);
  d.samples = pcm.samples;
  d.rate = pcm.sampleRate;
  if (pcm.sampleRate != ref.sampleRate)
    d.warnings.push_back(Format("converted at %u Hz", pcm.sampleRate));
  if (pcm.frames() != ref.frames())
    d.warnings.push_back(
        Format("length differs by %+lld samples",
               static_cast<long long>(pcm.frames()) - static_cast<long long>(ref.frames())));
  d.audio = PcmAudio(d.samples);
  return d;
}

// The table's figures of a prompt from its error and its loudness.
void Measure(const prompts::Pcm& ref, const Decoded& decoded, const ErrorFigures& e, Figures& f) {
  f.snrDb = e.snrDb;
  f.peakError = e.peakError;
  f.clipped = e.clipped;
  if (e.silent)
    f.warnings.push_back("silent original");
  else if (e.originalPeak < kQuietPeak)
    // Its SNR compares the coding noise with noise: low, and no fault.
    f.warnings.push_back(Format("near silence (peak %d)", e.originalPeak));
  if (f.clipped > 0)
    f.warnings.push_back(Format("%llu clipped", static_cast<unsigned long long>(f.clipped)));
  const double refLoudness = IntegratedLoudness(ref.samples, ref.channels, ref.sampleRate);
  f.loudness = IntegratedLoudness(decoded.samples, ref.channels, decoded.rate);
  f.loudnessDelta = f.loudness - refLoudness;
  if (std::isfinite(f.loudnessDelta) && std::abs(f.loudnessDelta) >= 1)
    f.warnings.push_back(Format("loudness %+.1f LU", f.loudnessDelta));
}

// The difference made audible: raised until it peaks at half scale, and
// coded in the narrowest mode. Nullopt when the codec fails.
std::optional<Json> DifferenceAudio(const prompts::Pcm& ref, const ErrorFigures& e) {
  const double gain =
      e.peakError > 0 ? std::clamp(kDifferencePeak / e.peakError, 1.0, kDifferenceMaxGain) : 1.0;
  prompts::Pcm loud{ref.channels, ref.sampleRate, std::vector<std::int16_t>(e.diff.size())};
  for (std::size_t i = 0; i < e.diff.size(); ++i)
    loud.samples[i] =
        static_cast<std::int16_t>(std::clamp(std::lround(e.diff[i] * gain), -32768L, 32767L));
  std::vector<std::uint8_t> payload;
  if (!prompts::EncodePcm(loud, kDifferenceMode, 0, payload)) return std::nullopt;
  return Json{{"codec", "adpcm"},
              {"mode", kDifferenceMode},
              {"gain", Rounded(gain, 4)},
              {"data", Base64(payload.data(), payload.size())}};
}

std::vector<std::int16_t> ClampedError(const ErrorFigures& e) {
  std::vector<std::int16_t> error(e.diff.size());
  for (std::size_t i = 0; i < e.diff.size(); ++i)
    error[i] = static_cast<std::int16_t>(std::clamp(e.diff[i], -32768, 32767));
  return error;
}

}  // namespace

const char* AddStatusText(AddStatus status) {
  switch (status) {
    case AddStatus::kOriginalUnreadable: return "the original is no WAV file NuvAudio reads";
    case AddStatus::kConvertedUnreadable: return "the converted file cannot be read";
    case AddStatus::kChannelsDiffer: return "the channel counts differ";
    case AddStatus::kCodec: return "the codec libraries cannot be loaded or failed";
    case AddStatus::kCannotWrite: return "cannot write the page's data";
    case AddStatus::kAdded: break;
  }
  return "";
}

struct Writer::Impl {
  fs::path page;
  fs::path pageDir;
  fs::path dataDir;
  std::string dataName;
  mutable std::mutex mutex;
  std::vector<Figures> rows;
  // The data are written into a temporary folder beside the page, which an
  // ending signal removes, and take the data folder's name with the page.
  tool::UniqueFd folder;  // the page's
  std::string staging;
  int stagingSlot = -1;
  int writeError = 0;  // the first data file that could not be written

  // With `mutex` held.
  bool MakeStaging(int& error) {
    if (!staging.empty()) return true;
    tool::RemoveTempsOnEndingSignals();
    std::error_code ec;
    fs::create_directories(pageDir, ec);  // the page's folder, made as its data's was
    if (ec) {
      error = ec.value();
      return false;
    }
    folder = tool::OpenFolder(pageDir.string(), error);
    if (!folder.valid()) return false;
    const tool::EndingSignalsHeld held;  // a signal right after creating still finds the name
    if (!tool::CreateTempFolder(folder.get(), staging, error)) return false;
    stagingSlot = tool::WatchTempFolder(folder.get(), staging);
    return true;
  }

  void DropStaging() {
    if (staging.empty()) return;
    tool::RemoveTempFolder(folder.get(), staging);
    tool::ForgetTemp(stagingSlot);
    staging.clear();
    stagingSlot = -1;
  }

  // Files of a former data folder that no page wrote (the page's are
  // pNNNNN.js) stay in the folder of that name.
  void KeepOthers(const std::string& aside) {
    std::error_code ec;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(pageDir / tool::PathOf(aside), ec)) {
      const std::string name = entry.path().filename().string();
      const bool data = name.size() >= 9 && name[0] == 'p' && name.ends_with(".js") &&
                        name.find_first_not_of("0123456789", 1) == name.size() - 3;
      if (!data) fs::rename(entry.path(), dataDir / entry.path().filename(), ec);
    }
  }
};

Writer::Writer(std::string page) : impl_(std::make_unique<Impl>()) {
  impl_->page = fs::absolute(tool::PathOf(page));
  impl_->pageDir = impl_->page.parent_path();
  impl_->dataName = impl_->page.stem().string() + ".files";
  impl_->dataDir = impl_->pageDir / tool::PathOf(impl_->dataName);
}

Writer::~Writer() { impl_->DropStaging(); }

std::size_t Writer::size() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->rows.size();
}

AddStatus Writer::Add(const Pair& pair, std::size_t id, int& error) {
  prompts::PromptFile original;
  if (!pair.prepared) {
    original = prompts::ReadPromptFile(pair.original);
    if (!original.ok() || original.isContainer) return AddStatus::kOriginalUnreadable;
  }
  const prompts::PromptFile converted = prompts::ReadPromptFile(pair.converted);
  if (!converted.ok()) return AddStatus::kConvertedUnreadable;
  const prompts::Pcm& ref = pair.prepared ? *pair.prepared : original.pcm;
  Decoded decoded =
      converted.isContainer ? FromContainer(converted.coded, ref) : FromWav(converted.pcm, ref);
  if (decoded.status != AddStatus::kAdded) return decoded.status;

  Figures f;
  f.name = pair.name;
  f.mode = decoded.mode;
  f.warnings = decoded.warnings;
  std::error_code ec;
  f.bytes = fs::file_size(tool::PathOf(pair.converted), ec);
  f.seconds = ref.sampleRate ? static_cast<double>(ref.frames()) / ref.sampleRate : 0;
  if (pair.placeholder) f.status = "placeholder";
  for (const std::string& failure : pair.failures)
    f.status += (f.status.empty() ? "fails: " : "; fails: ") + failure;
  const ErrorFigures e = MeasureError(ref.samples, decoded.samples);
  Measure(ref, decoded, e, f);
  const std::optional<Json> difference = DifferenceAudio(ref, e);
  if (!difference) return AddStatus::kCodec;

  const int channels = ref.channels;
  Json data = {
      {"name", f.name},
      {"rate", ref.sampleRate},
      {"channels", channels},
      {"frames", ref.frames()},
      {"original", RelativeUrl(pair.original, impl_->pageDir)},
      {"decoded", decoded.audio},
      {"difference", *difference},
      {"envelope",
       {{"original", EnvelopeJson(MakeEnvelope(ref.samples, channels, kEnvelopeColumns))},
        {"error", EnvelopeJson(MakeEnvelope(ClampedError(e), channels, kEnvelopeColumns))}}},
      {"spectrogram",
       {{"original", SpectrogramUri(ref.samples, channels)},
        {"decoded", SpectrogramUri(decoded.samples, channels)}}}};
  if (pair.prepared) data["prepared"] = PcmAudio(ref.samples);
  const std::string file = Format("p%05zu.js", id);
  const std::string script = "nuvReview.loaded(" + JsonString(file) + "," + Dump(data) + ");\n";
  fs::path staged;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->MakeStaging(error)) staged = impl_->pageDir / tool::PathOf(impl_->staging);
  }
  if (staged.empty() || !tool::PublishFile((staged / tool::PathOf(file)).string(), script, error)) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->writeError) impl_->writeError = error;
    return AddStatus::kCannotWrite;
  }
  // A script's src is a URL: the folder's name (the page's) encoded.
  f.data = EncodeUrlPath(impl_->dataName + "/" + file);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->rows.push_back(std::move(f));
  return AddStatus::kAdded;
}

bool Writer::Finish(int& error) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl& w = *impl_;
  // A page without a prompt whose data could not be written would stand
  // for the set as if it were whole.
  error = w.writeError;
  if (error) {
    w.DropStaging();
    return false;
  }
  std::error_code ec;
  const fs::file_status old = fs::symlink_status(w.dataDir, ec);
  const bool hadData = fs::exists(old);
  if (hadData && !fs::is_directory(old)) {
    error = EEXIST;
    w.DropStaging();
    return false;
  }
  if (!hadData && w.staging.empty()) return WritePage(error);  // no data, then or now
  // The data folder of no prompt replaces a former one all the same.
  if (!w.MakeStaging(error)) return false;
  // From the swap of the folders to the page in place the steps hold
  // off the ending signals: each failure between undoes the ones before,
  // so the former page is found with its own data.
  const tool::EndingSignalsHeld held;
  const int dir = w.folder.get();
  std::string aside;
  int asideSlot = -1;
  if (hadData) {
    if (!tool::CreateTempFolder(dir, aside, error)) {
      w.DropStaging();
      return false;
    }
    asideSlot = tool::WatchTempFolder(dir, aside);
    if (!tool::RenameIn(dir, w.dataName, aside, error)) {
      tool::RemoveTempFolder(dir, aside);
      tool::ForgetTemp(asideSlot);
      w.DropStaging();
      return false;
    }
  }
  int ignored = 0;
  const bool swapped = tool::RenameIn(dir, w.staging, w.dataName, error);
  if (!swapped || !WritePage(error)) {
    if (swapped) tool::RenameIn(dir, w.dataName, w.staging, ignored);
    if (hadData) tool::RenameIn(dir, aside, w.dataName, ignored);
    tool::ForgetTemp(asideSlot);
    w.DropStaging();
    return false;
  }
  tool::ForgetTemp(w.stagingSlot);
  w.staging.clear();
  w.stagingSlot = -1;
  if (hadData) {
    w.KeepOthers(aside);
    tool::RemoveTempFolder(dir, aside);
    tool::ForgetTemp(asideSlot);
  }
  return true;
}

bool Writer::WritePage(int& error) {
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
          JsonString(f.data), JsonString(f.status)})
      rows += ',' + field;
    rows += ']';
  }
  rows += "]";
  const std::string html = FillTemplate(
      kPageHtml, {{"{{STYLE}}", kPageStyle}, {"{{ROWS}}", rows}, {"{{SCRIPT}}", kPageScript}});
  return tool::PublishFile(impl_->page.string(), html, error);
}

}  // namespace nuv::review
