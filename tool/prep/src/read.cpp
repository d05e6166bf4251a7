#include "nuv/prep/read.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "library_wav.h"
#include "nuv/prep/payload.h"
#include "nuv/prep/steps.h"
#include "nuv/tool/file_access.h"
#include "sound_file.h"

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
  if (std::optional<SourceInfo> own = ProbeLibraryWav({&path, {}})) return own;
  SF_INFO info{};
  if (!SndfileHandle(OpenSoundFile(path, &info))) return std::nullopt;
  return Describe(info);
}

namespace {

// A seek of libsndfile's virtual I/O over `size` bytes: the new position,
// or -1 (and the position kept) for one before the start or past what an
// sf_count_t holds.
sf_count_t SeekWithin(sf_count_t& position, sf_count_t size, sf_count_t offset, int whence) {
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = position;
  if (whence == SEEK_END) base = size;
  if (offset < -base || offset > std::numeric_limits<sf_count_t>::max() - base) return -1;
  position = base + offset;
  return position;
}

}  // namespace

// Bytes in memory as libsndfile's virtual I/O reads them.
struct MemoryFile {
  std::span<const std::uint8_t> bytes;
  sf_count_t position = 0;

  static sf_count_t Length(void* self) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(self)->bytes.size());
  }
  static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
    auto* m = static_cast<MemoryFile*>(self);
    return SeekWithin(m->position, static_cast<sf_count_t>(m->bytes.size()), offset, whence);
  }
  static sf_count_t Read(void* out, sf_count_t count, void* self) {
    auto* m = static_cast<MemoryFile*>(self);
    const auto size = static_cast<sf_count_t>(m->bytes.size());
    if (count <= 0 || m->position >= size) return 0;
    const sf_count_t n = std::min(count, size - m->position);
    std::memcpy(out, m->bytes.data() + m->position, static_cast<std::size_t>(n));
    m->position += n;
    return n;
  }
  static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t Tell(void* self) { return static_cast<MemoryFile*>(self)->position; }
};

// Codecs that compress (a few bytes of FLAC may be a minute of silence),
// whose decoders stop at the end of what they were given.
bool Compresses(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
    case SF_FORMAT_MPEG: return true;
    default: break;
  }
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32: return true;
    default: return false;
  }
}

// How many frames are read of a file at most. libsndfile's block decoders
// (GSM 6.10 in W64, for one) go on making frames out of nothing up to what
// a header declares, which may be 2^40 of them. Every other codec takes a
// few bits a frame (GSM 6.10 some 1.6, the narrowest ADPCM 2): no more
// than 16 frames a byte of the file are read, nor, of a payload cut
// short, more than its bytes held can give; a block's worth beside.
std::uint64_t FrameLimit(const SF_INFO& info, const std::optional<PayloadExtent>& extent,
                         std::optional<std::uint64_t> fileBytes) {
  constexpr std::uint64_t kBlockFrames = 1u << 16;
  constexpr std::uint64_t kFramesPerByte = 16;
  if (Compresses(info.format)) return UINT64_MAX;
  std::uint64_t limit = UINT64_MAX;
  if (fileBytes && *fileBytes < (UINT64_MAX - kBlockFrames) / kFramesPerByte)
    limit = *fileBytes * kFramesPerByte + kBlockFrames;
  if (extent && extent->cut() && info.frames > 0) {
    const double share = static_cast<double>(extent->held) / static_cast<double>(extent->declared);
    limit = std::min(
        limit, static_cast<std::uint64_t>(static_cast<double>(info.frames) * share) + kBlockFrames);
  }
  return limit;
}

ReadResult Stream(SndfileHandle file, const SF_INFO& info,
                  const std::optional<PayloadExtent>& extent,
                  std::optional<std::uint64_t> fileBytes,
                  const std::function<void(const SourceInfo&)>& begin,
                  const std::function<void(const float*, std::size_t)>& piece) {
  ReadResult result;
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
    result.detail = kNoChannelsOrRate;
    return result;
  }
  // Integer input is scaled by 1/32768 per 16-bit step whatever its width,
  // so a 16-bit value comes back exactly from the float.
  sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  begin(source);
  const auto channels = static_cast<std::size_t>(info.channels);
  // Some formats (MP3, a WAV cut short) state no length or a wrong one: read
  // to the end whatever the header says. A read holds 16384 frames, and
  // 2^18 samples at most however many channels a header states (a 37-byte
  // file may say 1024).
  constexpr std::size_t kChunkFrames = 16384;
  constexpr std::size_t kChunkSamples = 1u << 18;
  const auto chunkFrames =
      static_cast<sf_count_t>(std::clamp<std::size_t>(kChunkSamples / channels, 1, kChunkFrames));
  std::vector<float> chunk(static_cast<std::size_t>(chunkFrames) * channels);
  std::uint64_t frames = 0;
  std::uint64_t invalid = 0;
  float peak = 0;
  const std::uint64_t limit = FrameLimit(info, extent, fileBytes);
  while (frames < limit) {
    const auto want = static_cast<sf_count_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(chunkFrames), limit - frames));
    const sf_count_t got = sf_readf_float(file.get(), chunk.data(), want);
    if (got <= 0) break;
    // A float input may hold NaN, infinities and values past any scale:
    // replaced here, before any step measures or resamples them.
    const std::span<float> values(chunk.data(), static_cast<std::size_t>(got) * channels);
    invalid += ReplaceInvalid(values);
    peak = std::max(peak, SamplePeak(values));
    piece(chunk.data(), static_cast<std::size_t>(got));
    frames += static_cast<std::uint64_t>(got);
  }
  source.invalidSamples = invalid;
  source.peak = peak;
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
    result.status = ReadStatus::kReadFailed;
    result.detail = sf_strerror(file.get());
    return result;
  }
  source.frames = frames;
  if (frames == 0) result.status = ReadStatus::kEmpty;
  return result;
}

namespace {

// Moves a file's position; 64-bit offsets on every system.
bool SeekTo(std::FILE* file, std::uint64_t offset) {
#if defined(_WIN32)
  return ::_fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
  return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// A file as libsndfile's virtual I/O reads it, that hands each byte to a
// sink once, in order: reads behind what the sink has are not handed again,
// and a part skipped ahead is read for the sink first.
struct WatchedFile {
  std::FILE* file = nullptr;
  std::uint64_t size = 0;
  sf_count_t position = 0;
  std::uint64_t handed = 0;  // the sink has [0, handed)
  bool failed = false;
  const ByteSink* sink = nullptr;
  std::uint64_t filePosition = 0;  // the FILE's: reads in a row seek nowhere

  std::size_t ReadAt(std::uint64_t offset, void* out, std::size_t count) {
    if (offset != filePosition && !SeekTo(file, offset)) return 0;
    const std::size_t got = std::fread(out, 1, count, file);
    filePosition = offset + got;
    return got;
  }

  // Hands [handed, to) to the sink, read for it alone.
  void CatchUp(std::uint64_t to) {
    std::vector<std::uint8_t> gap(
        static_cast<std::size_t>(std::min<std::uint64_t>(to - handed, 1 << 16)));
    while (handed < to && !failed) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(to - handed, gap.size()));
      const std::size_t got = ReadAt(handed, gap.data(), want);
      if (got == 0) failed = true;
      (*sink)(std::span<const std::uint8_t>(gap.data(), got));
      handed += got;
    }
  }

  static sf_count_t Length(void* self) {
    return static_cast<sf_count_t>(static_cast<WatchedFile*>(self)->size);
  }
  static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
    auto* w = static_cast<WatchedFile*>(self);
    return SeekWithin(w->position, static_cast<sf_count_t>(w->size), offset, whence);
  }
  static sf_count_t Read(void* out, sf_count_t count, void* self) {
    auto* w = static_cast<WatchedFile*>(self);
    if (count <= 0) return 0;
    const auto from = static_cast<std::uint64_t>(w->position);
    if (from > w->handed) w->CatchUp(from);
    const std::size_t got = w->ReadAt(from, out, static_cast<std::size_t>(count));
    const std::uint64_t end = from + got;
    if (!w->failed && from <= w->handed && end > w->handed) {
      const auto* bytes = static_cast<const std::uint8_t*>(out);
      (*w->sink)(std::span<const std::uint8_t>(bytes + (w->handed - from), end - w->handed));
      w->handed = end;
    }
    w->position += static_cast<sf_count_t>(got);
    return static_cast<sf_count_t>(got);
  }
  static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t Tell(void* self) { return static_cast<WatchedFile*>(self)->position; }
};

}  // namespace

ReadResult StreamAudioFile(const std::string& path,
                           const std::function<void(const SourceInfo&)>& begin,
                           const std::function<void(const float*, std::size_t)>& piece,
                           const ByteSink& bytes) {
  if (std::optional<ReadResult> own = StreamLibraryWav({&path, {}}, begin, piece, bytes)) {
    own->markers = ReadMarkers(path);
    return std::move(*own);
  }
  const auto facts = tool::FactsOfPath(path);
  const std::uint64_t size = facts ? facts->size : 0;
  if (bytes && facts) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> handle(tool::OpenStdio(path, "rb"),
                                                                 std::fclose);
    WatchedFile watched{handle.get(), size, 0, 0, false, &bytes};
    SF_VIRTUAL_IO io{&WatchedFile::Length, &WatchedFile::Seek, &WatchedFile::Read,
                     &WatchedFile::Write, &WatchedFile::Tell};
    SF_INFO info{};
    SndfileHandle file(handle ? sf_open_virtual(&io, SFM_READ, &info, &watched) : nullptr);
    if (file) {
      ReadResult result = Stream(std::move(file), info, DeclaredPayload(path), size, begin, piece);
      result.markers = ReadMarkers(path);
      watched.CatchUp(size);
      result.sawEveryByte = !watched.failed && watched.handed == size;
      return result;
    }
  }
  SF_INFO info{};
  SndfileHandle file(OpenSoundFile(path, &info));
  if (!file) return Stream(std::move(file), info, std::nullopt, std::nullopt, begin, piece);
  ReadResult result =
      Stream(std::move(file), info, DeclaredPayload(path),
             facts ? std::optional<std::uint64_t>(facts->size) : std::nullopt, begin, piece);
  result.markers = ReadMarkers(path);
  return result;
}

ReadResult StreamAudioBytes(std::span<const std::uint8_t> bytes,
                            const std::function<void(const SourceInfo&)>& begin,
                            const std::function<void(const float*, std::size_t)>& piece) {
  if (std::optional<ReadResult> own = StreamLibraryWav({nullptr, bytes}, begin, piece, {})) {
    own->markers = ReadMarkers(bytes);
    return std::move(*own);
  }
  SF_VIRTUAL_IO io{&MemoryFile::Length, &MemoryFile::Seek, &MemoryFile::Read, &MemoryFile::Write,
                   &MemoryFile::Tell};
  MemoryFile memory{bytes};
  SF_INFO info{};
  SndfileHandle file(sf_open_virtual(&io, SFM_READ, &info, &memory));
  if (!file) return Stream(std::move(file), info, std::nullopt, std::nullopt, begin, piece);
  ReadResult result =
      Stream(std::move(file), info, DeclaredPayload(bytes), bytes.size(), begin, piece);
  result.markers = ReadMarkers(bytes);
  return result;
}

namespace {

// Holds what a stream gives. The header's frame count is a hint only: a
// cut or forged file may claim far more than it holds, so no more than a
// few seconds' worth is reserved ahead of the samples themselves.
template <typename Streamer>
ReadResult Collect(const Streamer& stream) {
  constexpr std::uint64_t kReserveFrames = 1u << 20;
  std::vector<float> samples;
  std::size_t channels = 0;
  bool tooLarge = false;
  ReadResult result = stream(
      [&](const SourceInfo& source) {
        channels = source.channels;
        if (source.frames > samples.max_size() / channels)
          tooLarge = true;
        else
          samples.reserve(static_cast<std::size_t>(std::min(source.frames, kReserveFrames)) *
                          channels);
      },
      [&](const float* frames, std::size_t count) {
        samples.insert(samples.end(), frames, frames + count * channels);
      });
  if (tooLarge && result.ok()) result.status = ReadStatus::kTooLarge;
  result.audio.samples = std::move(samples);
  return result;
}

}  // namespace

ReadResult ReadAudioFile(const std::string& path) {
  return Collect(
      [&](const auto& begin, const auto& piece) { return StreamAudioFile(path, begin, piece); });
}

ReadResult ReadAudioBytes(std::span<const std::uint8_t> bytes) {
  return Collect(
      [&](const auto& begin, const auto& piece) { return StreamAudioBytes(bytes, begin, piece); });
}

const char* ReadStatusText(ReadStatus status) {
  switch (status) {
    case ReadStatus::kEmpty: return "no audio in the file";
    case ReadStatus::kTooLarge: return "too long to hold in memory";
    case ReadStatus::kCannotOpen:
    case ReadStatus::kReadFailed: return "cannot read";
    case ReadStatus::kCannotResample: return "cannot resample";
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
