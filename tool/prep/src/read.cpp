#include "nuv/prep/read.h"

#include <sndfile.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace nuv::prep {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// libsndfile's short name of a major format or subtype ("WAV", "PCM_24"),
// from its own tables.
std::string FormatName(int format, bool major) {
  const int command = major ? SFC_GET_FORMAT_MAJOR_COUNT : SFC_GET_FORMAT_SUBTYPE_COUNT;
  int count = 0;
  sf_command(nullptr, command, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    info.format = i;
    sf_command(nullptr, major ? SFC_GET_FORMAT_MAJOR : SFC_GET_FORMAT_SUBTYPE, &info, sizeof info);
    if (info.format == format) {
      if (major && info.extension) {
        std::string name = info.extension;
        for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        return name;
      }
      return info.name ? info.name : "";
    }
  }
  return "unknown";
}

// The subtypes whose values are integers of at most 16 bits.
bool IsExact16(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_GSM610:
    case SF_FORMAT_DWVW_12:
    case SF_FORMAT_DWVW_16: return true;
    default: return false;
  }
}

std::string SubtypeName(int subtype) {
  // The subtype table gives long names ("Signed 24 bit PCM"); the short
  // constants are the ones users write in sox and ffmpeg commands.
  switch (subtype) {
    case SF_FORMAT_PCM_S8: return "PCM_S8";
    case SF_FORMAT_PCM_U8: return "PCM_U8";
    case SF_FORMAT_PCM_16: return "PCM_16";
    case SF_FORMAT_PCM_24: return "PCM_24";
    case SF_FORMAT_PCM_32: return "PCM_32";
    case SF_FORMAT_FLOAT: return "FLOAT";
    case SF_FORMAT_DOUBLE: return "DOUBLE";
    case SF_FORMAT_ULAW: return "ULAW";
    case SF_FORMAT_ALAW: return "ALAW";
    case SF_FORMAT_IMA_ADPCM: return "IMA_ADPCM";
    case SF_FORMAT_MS_ADPCM: return "MS_ADPCM";
    case SF_FORMAT_GSM610: return "GSM610";
    case SF_FORMAT_VORBIS: return "VORBIS";
    case SF_FORMAT_OPUS: return "OPUS";
    case SF_FORMAT_MPEG_LAYER_I: return "MPEG_LAYER_I";
    case SF_FORMAT_MPEG_LAYER_II: return "MPEG_LAYER_II";
    case SF_FORMAT_MPEG_LAYER_III: return "MPEG_LAYER_III";
    case SF_FORMAT_ALAC_16: return "ALAC_16";
    case SF_FORMAT_ALAC_20: return "ALAC_20";
    case SF_FORMAT_ALAC_24: return "ALAC_24";
    case SF_FORMAT_ALAC_32: return "ALAC_32";
    default: return FormatName(subtype, false);
  }
}

SourceInfo Describe(const SF_INFO& info) {
  SourceInfo source;
  source.container = FormatName(info.format & SF_FORMAT_TYPEMASK, true);
  source.encoding = SubtypeName(info.format & SF_FORMAT_SUBMASK);
  source.rate = static_cast<std::uint32_t>(info.samplerate);
  source.channels = static_cast<std::uint32_t>(info.channels);
  source.frames = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
  source.exact16 = IsExact16(info.format & SF_FORMAT_SUBMASK);
  return source;
}

}  // namespace

std::optional<SourceInfo> ProbeAudioFile(const std::string& path) {
  SF_INFO info{};
  if (!SndfileHandle(sf_open(path.c_str(), SFM_READ, &info))) return std::nullopt;
  return Describe(info);
}

ReadResult StreamAudioFile(const std::string& path,
                           const std::function<void(const SourceInfo&)>& begin,
                           const std::function<void(const float*, std::size_t)>& piece) {
  ReadResult result;
  SF_INFO info{};
  SndfileHandle file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) {
    result.status = ReadStatus::kCannotOpen;
    result.detail = sf_strerror(nullptr);
    return result;
  }
  SourceInfo& source = result.source;
  source = Describe(info);
  result.audio.rate = source.rate;
  result.audio.channels = source.channels;
  if (info.channels <= 0 || info.samplerate <= 0) {
    result.status = ReadStatus::kCannotOpen;
    result.detail = "no channels or no sample rate";
    return result;
  }
  // Integer input is scaled by 1/32768 per 16-bit step whatever its width,
  // so a 16-bit value comes back exactly from the float.
  sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  begin(source);
  const auto channels = static_cast<std::size_t>(info.channels);
  // Some formats (MP3, a WAV cut short) state no length or a wrong one: read
  // to the end whatever the header says.
  constexpr sf_count_t kChunkFrames = 16384;
  std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames) * channels);
  std::uint64_t frames = 0;
  for (;;) {
    const sf_count_t got = sf_readf_float(file.get(), chunk.data(), kChunkFrames);
    if (got <= 0) break;
    piece(chunk.data(), static_cast<std::size_t>(got));
    frames += static_cast<std::uint64_t>(got);
  }
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
    result.status = ReadStatus::kReadFailed;
    result.detail = sf_strerror(file.get());
    return result;
  }
  source.frames = frames;
  if (frames == 0) result.status = ReadStatus::kEmpty;
  return result;
}

ReadResult ReadAudioFile(const std::string& path) {
  std::vector<float> samples;
  std::size_t channels = 0;
  bool tooLarge = false;
  ReadResult result = StreamAudioFile(
      path,
      [&](const SourceInfo& source) {
        channels = source.channels;
        if (source.frames > samples.max_size() / channels)
          tooLarge = true;
        else
          samples.reserve(static_cast<std::size_t>(source.frames) * channels);
      },
      [&](const float* frames, std::size_t count) {
        samples.insert(samples.end(), frames, frames + count * channels);
      });
  if (tooLarge && result.ok()) result.status = ReadStatus::kTooLarge;
  result.audio.samples = std::move(samples);
  return result;
}

const char* ReadStatusText(ReadStatus status) {
  switch (status) {
    case ReadStatus::kEmpty: return "no audio in the file";
    case ReadStatus::kTooLarge: return "too long to hold in memory";
    case ReadStatus::kCannotOpen:
    case ReadStatus::kReadFailed: return "cannot read";
    case ReadStatus::kOk: break;
  }
  return "";
}

bool IsReadableExtension(const std::string& extension) {
  static const std::vector<std::string> extensions = [] {
    std::vector<std::string> list = {"aif", "mp3", "opus", "oga", "wave"};
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
      SF_FORMAT_INFO info{};
      info.format = i;
      sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
      if (!info.extension) continue;
      std::string name = info.extension;
      for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      list.push_back(std::move(name));
    }
    return list;
  }();
  return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

}  // namespace nuv::prep
