// The standard formats of the C API: G.711 and IMA ADPCM files and streams
// and audioop's forms, over the codecs of core/codecs and the WAV layout of
// core/formats. Whole buffers in, a buffer from malloc out.
#define NUVAUDIO_BUILDING 1
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "guarded.h"
#include "nuv/codecs/audioop.h"
#include "nuv/codecs/g711.h"
#include "nuv/codecs/ima.h"
#include "nuv/codecs/ima_wav.h"
#include "nuv/codecs/ms_adpcm.h"
#include "nuv/formats/format_error.h"
#include "nuv/formats/wav_coded.h"
#include "nuvaudio_api.h"

namespace nuv {
namespace {

using codecs::G711Law;
using codecs::ImaArithmetic;

static_assert(NUV_REASON_FMT_CODEC == static_cast<int>(FormatError::kFmtCodec));
static_assert(NUV_REASON_DATA_STEP_INDEX == static_cast<int>(FormatError::kDataStepIndex));
static_assert(NUV_REASON_DATA_PREDICTOR == static_cast<int>(FormatError::kDataPredictor));

constexpr std::uint32_t kMinFormatOptionsSize =
    offsetof(nuv_format_options, format) + sizeof(std::int32_t);

struct Outcome {
  int status = NUV_OK;
  FormatError reason = FormatError::kNone;
  int detail = NUV_DETAIL_NONE;
  const WavCodedFile* wav = nullptr;
  std::uint64_t bytesRead = 0;
  std::uint64_t bytesWritten = 0;
};

int Report(const Outcome& o, nuv_result* out) {
  if (!out) return o.status;
  nuv_result full;
  nuv_result_init(&full);
  full.status = o.status;
  full.reason = static_cast<std::int32_t>(o.reason);
  full.detail = o.detail;
  full.bytes_read = o.bytesRead;
  full.bytes_written = o.bytesWritten;
  if (o.wav) {
    const WavCodedFormat& f = o.wav->format;
    full.kind = NUV_KIND_WAV;
    full.fields = NUV_FIELD_FORMAT_TAG | NUV_FIELD_CHANNELS | NUV_FIELD_SAMPLE_RATE |
                  NUV_FIELD_BITS | NUV_FIELD_DATA_LENGTH;
    full.format_tag = f.formatTag;
    full.channels = f.channels;
    full.sample_rate = f.sampleRate;
    full.bits_per_sample = f.bitsPerSample;
    full.data_length = o.wav->dataDeclared;
  }
  const std::uint32_t size = out->size;
  full.size = size;
  std::memcpy(out, &full, std::min<std::size_t>(size, sizeof full));
  return o.status;
}

bool ReadFormatOptions(const nuv_format_options* given, nuv_format_options& options) {
  nuv_format_options_init(&options);
  if (!given) return true;
  if (given->size < kMinFormatOptionsSize) return false;
  std::memcpy(&options, given, std::min<std::size_t>(given->size, sizeof options));
  options.size = sizeof options;
  return true;
}

bool IsWav(int format) {
  return (format >= NUV_FORMAT_PCM_WAV && format <= NUV_FORMAT_ALAW_WAV) ||
         format == NUV_FORMAT_MS_WAV;
}

ImaArithmetic Arithmetic(const nuv_format_options& o, bool wav) {
  if (o.arithmetic == NUV_IMA_PRODUCT) return ImaArithmetic::kProduct;
  if (o.arithmetic == NUV_IMA_SHIFT_ADD) return ImaArithmetic::kShiftAdd;
  if (o.arithmetic == NUV_IMA_EITHER) return ImaArithmetic::kEither;
  return wav ? ImaArithmetic::kShiftAdd : ImaArithmetic::kProduct;
}

// MS ADPCM's arithmetic, or false for a value that names none.
bool MsArithmeticOf(const nuv_format_options& o, codecs::MsArithmetic& out) {
  switch (o.arithmetic) {
    case NUV_IMA_DEFAULT:
    case NUV_MS_FLOOR: out = codecs::MsArithmetic::kFloor; return true;
    case NUV_MS_TRUNCATE: out = codecs::MsArithmetic::kTruncate; return true;
    case NUV_IMA_EITHER: out = codecs::MsArithmetic::kEither; return true;
    default: return false;
  }
}

// The MS ADPCM block size an encode asks for, or 0 when none fits.
std::uint32_t MsBlockAlign(const nuv_format_options& o, std::uint32_t channels,
                           std::uint32_t rate) {
  if (o.block_align) {
    const std::uint32_t spb = codecs::MsAdpcmSamplesPerBlock(o.block_align, channels);
    return spb && spb <= 0xFFFF && o.block_align <= 0xFFFF ? o.block_align : 0;
  }
  if (o.samples_per_block) return codecs::MsAdpcmBlockAlign(o.samples_per_block, channels);
  return codecs::MsAdpcmDefaultBlockAlign(rate, channels);
}

std::vector<WavMsCoefficients> StandardMsCoefficients() {
  return {std::begin(codecs::kMsStandardCoefficients), std::end(codecs::kMsStandardCoefficients)};
}

codecs::ImaEncoder Encoder(const nuv_format_options& o) {
  return o.encoder == NUV_ENCODER_GREEDY ? codecs::ImaEncoder::kGreedy
                                         : codecs::ImaEncoder::kSearch;
}

// The block size an encode asks for, or 0 when none fits: the block align
// and the samples per block must both fit their 16-bit fmt fields.
std::uint32_t BlockAlign(const nuv_format_options& o, std::uint32_t channels, std::uint32_t rate) {
  if (o.block_align) {
    const std::uint32_t spb = codecs::ImaWavSamplesPerBlock(o.block_align, channels);
    return spb && spb <= 0xFFFF && o.block_align <= 0xFFFF ? o.block_align : 0;
  }
  if (o.samples_per_block) return codecs::ImaWavBlockAlign(o.samples_per_block, channels);
  return codecs::ImaWavDefaultBlockAlign(rate, channels);
}

void* Allocate(std::size_t bytes) {
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

Outcome NoMemory() {
  Outcome o;
  o.status = NUV_ERROR_FILE_ACCESS;
  o.detail = NUV_DETAIL_NO_MEMORY;
  return o;
}

Outcome Escaped(bool noMemory) {
  if (noMemory) return NoMemory();
  Outcome o;
  o.status = NUV_ERROR_FILE_ACCESS;
  return o;
}

template <class Body>
int Guarded(nuv_result* out, Body&& body) {
  return GuardedCall(out, Report, Escaped, std::forward<Body>(body));
}

Outcome Invalid() {
  Outcome o;
  o.status = NUV_ERROR_INVALID_ARGUMENT;
  return o;
}

Outcome Refused(FormatError reason, const WavCodedFile* wav = nullptr) {
  Outcome o;
  o.status = NUV_ERROR_INVALID_FORMAT;
  o.reason = reason;
  o.wav = wav;
  return o;
}

Outcome TooLong() {
  Outcome o;
  o.status = NUV_ERROR_INVALID_ARGUMENT;
  o.detail = NUV_DETAIL_TOO_LONG;
  return o;
}

// The bytes of the data chunk `format` will hold for `frames` frames.
std::uint64_t WavDataBytes(const WavCodedFormat& format, std::uint64_t frames) {
  if (format.formatTag != kWavTagImaAdpcm && format.formatTag != kWavTagMsAdpcm)
    return frames * format.blockAlign;
  return (frames + format.samplesPerBlock - 1) / format.samplesPerBlock * format.blockAlign;
}

// Whether every size a WAV header states fits its 32-bit field: the frame
// count ("fact"), the data and RIFF sizes, the byte rate. Judged before
// anything is coded, so a refusal reads no sample.
bool WavFieldsFit(const WavCodedFormat& format, std::uint64_t frames) {
  constexpr std::uint64_t kField = std::numeric_limits<std::uint32_t>::max();
  constexpr std::uint64_t kHeaders = 64;  // RIFF, fmt, fact and data headers, the pad byte
  const std::uint64_t perBlock = format.samplesPerBlock ? format.samplesPerBlock : 1;
  return frames <= kField && WavDataBytes(format, frames) <= kField - kHeaders &&
         std::uint64_t{format.sampleRate} * format.blockAlign / perBlock <= kField;
}

Outcome Encode(const std::int16_t* samples, std::size_t frames, std::uint32_t channels,
               std::uint32_t rate, const nuv_format_options& o, void** output,
               std::size_t* outputSize) {
  const bool wav = IsWav(o.format);
  const std::uint64_t count = std::uint64_t{frames} * channels;
  std::vector<std::uint8_t> data;
  std::vector<WavMsCoefficients> msCoefficients;
  WavCodedFormat format;
  format.channels = static_cast<std::uint16_t>(channels);
  format.sampleRate = rate;
  switch (o.format) {
    case NUV_FORMAT_PCM_WAV:
      format.blockAlign = static_cast<std::uint16_t>(2 * channels);
      if (!WavFieldsFit(format, frames)) return TooLong();
      data.resize(count * 2);
      for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint16_t>(samples[i]);
        data[2 * i] = static_cast<std::uint8_t>(v);
        data[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
      }
      break;
    case NUV_FORMAT_ULAW_WAV:
    case NUV_FORMAT_ALAW_WAV:
    case NUV_FORMAT_ULAW:
    case NUV_FORMAT_ALAW: {
      const bool ulaw = o.format == NUV_FORMAT_ULAW_WAV || o.format == NUV_FORMAT_ULAW;
      format.formatTag = ulaw ? kWavTagUlaw : kWavTagAlaw;
      format.blockAlign = static_cast<std::uint16_t>(channels);
      format.bitsPerSample = 8;
      if (wav && !WavFieldsFit(format, frames)) return TooLong();
      data.resize(count);
      codecs::G711EncodeBuffer(ulaw ? G711Law::kUlaw : G711Law::kAlaw, samples, count, data.data());
      break;
    }
    case NUV_FORMAT_IMA_WAV: {
      const std::uint32_t align = BlockAlign(o, channels, rate);
      if (align == 0) return Invalid();
      const std::uint32_t spb = codecs::ImaWavSamplesPerBlock(align, channels);
      format.formatTag = kWavTagImaAdpcm;
      format.blockAlign = static_cast<std::uint16_t>(align);
      format.bitsPerSample = 4;
      format.samplesPerBlock = static_cast<std::uint16_t>(spb);
      if (!WavFieldsFit(format, frames)) return TooLong();
      data.resize(WavDataBytes(format, frames));
      data.resize(codecs::ImaWavEncode(Arithmetic(o, true), Encoder(o), channels, align, samples,
                                       frames, data.data()));
      break;
    }
    case NUV_FORMAT_MS_WAV: {
      codecs::MsArithmetic arithmetic;
      const std::uint32_t align = MsBlockAlign(o, channels, rate);
      if (align == 0 || !MsArithmeticOf(o, arithmetic)) return Invalid();
      const std::uint32_t spb = codecs::MsAdpcmSamplesPerBlock(align, channels);
      format.formatTag = kWavTagMsAdpcm;
      format.blockAlign = static_cast<std::uint16_t>(align);
      format.bitsPerSample = 4;
      format.samplesPerBlock = static_cast<std::uint16_t>(spb);
      if (!WavFieldsFit(format, frames)) return TooLong();
      data.resize(WavDataBytes(format, frames));
      data.resize(codecs::MsAdpcmEncode(
          arithmetic,
          o.encoder == NUV_ENCODER_GREEDY ? codecs::MsEncoder::kGreedy : codecs::MsEncoder::kSearch,
          channels, align, samples, frames, data.data()));
      msCoefficients = StandardMsCoefficients();
      break;
    }
    case NUV_FORMAT_IMA_RAW:
    case NUV_FORMAT_IMA_RAW_LE: {
      std::array<codecs::ImaState, 2> st{};
      data.resize((count + 1) / 2);
      codecs::ImaEncodeRaw(Arithmetic(o, false),
                           o.format == NUV_FORMAT_IMA_RAW ? codecs::NibbleOrder::kHighFirst
                                                          : codecs::NibbleOrder::kLowFirst,
                           Encoder(o), channels, st, samples, frames, data.data());
      break;
    }
    default: return Invalid();
  }
  std::vector<std::uint8_t> header;
  if (wav) {
    header = WavCodedHeader(format, static_cast<std::uint32_t>(data.size()),
                            static_cast<std::uint32_t>(frames), msCoefficients);
  }
  const std::size_t pad = wav ? (data.size() & 1) : 0;
  const std::size_t total = header.size() + data.size() + pad;
  auto* out = static_cast<std::uint8_t*>(Allocate(total));
  std::copy(header.begin(), header.end(), out);
  std::copy(data.begin(), data.end(), out + header.size());
  if (pad) out[total - 1] = 0;
  *output = out;
  *outputSize = total;
  Outcome done;
  done.bytesRead = count * 2;
  done.bytesWritten = data.size();
  return done;
}

// Whether `count` decoded values fit one buffer.
bool ValuesFit(std::uint64_t count) {
  return count <= static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) /
                      sizeof(std::int16_t);
}

Outcome DecodeRaw(const std::uint8_t* in, std::size_t size, std::uint32_t channels,
                  const nuv_format_options& o, std::vector<std::int16_t>& values) {
  const bool ima = o.format == NUV_FORMAT_IMA_RAW || o.format == NUV_FORMAT_IMA_RAW_LE;
  if (!ValuesFit(std::uint64_t{size} * (ima ? 2 : 1))) return NoMemory();
  switch (o.format) {
    case NUV_FORMAT_ULAW:
    case NUV_FORMAT_ALAW:
      values.resize(size / channels * channels);
      codecs::G711DecodeBuffer(o.format == NUV_FORMAT_ULAW ? G711Law::kUlaw : G711Law::kAlaw, in,
                               values.size(), values.data());
      break;
    case NUV_FORMAT_IMA_RAW:
    case NUV_FORMAT_IMA_RAW_LE: {
      std::array<codecs::ImaState, 2> st{};
      values.resize(2 * size);
      codecs::ImaDecodeRaw(Arithmetic(o, false),
                           o.format == NUV_FORMAT_IMA_RAW ? codecs::NibbleOrder::kHighFirst
                                                          : codecs::NibbleOrder::kLowFirst,
                           channels, st, in, size, values.data());
      values.resize(values.size() / channels * channels);
      break;
    }
    default: return Invalid();
  }
  Outcome done;
  done.bytesRead = size;
  return done;
}

Outcome DecodeWav(const std::uint8_t* in, std::size_t size, const nuv_format_options& o,
                  WavCodedFile& file, std::vector<std::int16_t>& values) {
  const FormatError read = ReadWavCoded(in, size, file);
  if (read != FormatError::kNone) return Refused(read, nullptr);
  const WavCodedFormat& f = file.format;
  const std::uint8_t* data = in + file.dataOffset;
  const std::size_t bytes = file.dataBytes;
  const std::uint32_t ch = f.channels;
  if (ch != 1 && ch != 2) return Refused(FormatError::kFmtChannels, &file);
  const int wanted = o.format;
  const auto Is = [&](int fmt, std::uint16_t tag) {
    return f.formatTag == tag && (wanted == NUV_FORMAT_AUTO || wanted == fmt);
  };
  if (Is(NUV_FORMAT_PCM_WAV, kWavTagPcm)) {
    if (f.bitsPerSample != 16) return Refused(FormatError::kFmtBits, &file);
    if (f.blockAlign != 2 * ch) return Refused(FormatError::kFmtBlockAlign, &file);
    values.resize(bytes / (2 * ch) * ch);
    for (std::size_t i = 0; i < values.size(); ++i)
      values[i] = static_cast<std::int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  } else if (Is(NUV_FORMAT_ULAW_WAV, kWavTagUlaw) || Is(NUV_FORMAT_ALAW_WAV, kWavTagAlaw)) {
    if (f.bitsPerSample != 8) return Refused(FormatError::kFmtBits, &file);
    if (f.blockAlign != ch) return Refused(FormatError::kFmtBlockAlign, &file);
    values.resize(bytes / ch * ch);
    codecs::G711DecodeBuffer(f.formatTag == kWavTagUlaw ? G711Law::kUlaw : G711Law::kAlaw, data,
                             values.size(), values.data());
  } else if (Is(NUV_FORMAT_IMA_WAV, kWavTagImaAdpcm)) {
    if (f.bitsPerSample != 4) return Refused(FormatError::kFmtBits, &file);
    const std::uint32_t spb = codecs::ImaWavSamplesPerBlock(f.blockAlign, ch);
    if (spb == 0 || (f.samplesPerBlock != 0 && f.samplesPerBlock != spb))
      return Refused(FormatError::kFmtBlockAlign, &file);
    const std::uint64_t count = std::uint64_t{codecs::ImaWavFramesIn(ch, f.blockAlign, bytes)} * ch;
    if (!ValuesFit(count)) return NoMemory();
    values.resize(static_cast<std::size_t>(count));
    std::size_t frames = 0;
    const auto status = codecs::ImaWavDecode(Arithmetic(o, true), ch, f.blockAlign, data, bytes,
                                             values.data(), &frames);
    if (status != codecs::ImaWavDecodeStatus::kOk)
      return Refused(FormatError::kDataStepIndex, &file);
    values.resize(frames * ch);
    // The padding of the last block goes: "fact" tells the true length.
    if (file.hasFact && std::uint64_t{file.factFrames} * ch < values.size())
      values.resize(std::size_t{file.factFrames} * ch);
  } else if (Is(NUV_FORMAT_MS_WAV, kWavTagMsAdpcm)) {
    codecs::MsArithmetic arithmetic;
    if (!MsArithmeticOf(o, arithmetic)) return Invalid();
    if (f.bitsPerSample != 4) return Refused(FormatError::kFmtBits, &file);
    const std::uint32_t spb = codecs::MsAdpcmSamplesPerBlock(f.blockAlign, ch);
    if (spb == 0 || (f.samplesPerBlock != 0 && f.samplesPerBlock != spb))
      return Refused(FormatError::kFmtBlockAlign, &file);
    // The file's own table; the standard one where its fmt has none.
    const std::vector<WavMsCoefficients> table =
        file.msCoefficients.empty() ? StandardMsCoefficients() : file.msCoefficients;
    const std::uint64_t count =
        std::uint64_t{codecs::MsAdpcmFramesIn(ch, f.blockAlign, bytes)} * ch;
    if (!ValuesFit(count)) return NoMemory();
    values.resize(static_cast<std::size_t>(count));
    std::size_t frames = 0;
    const auto status = codecs::MsAdpcmDecode(arithmetic, table.data(), table.size(), ch,
                                              f.blockAlign, data, bytes, values.data(), &frames);
    if (status != codecs::MsAdpcmDecodeStatus::kOk)
      return Refused(FormatError::kDataPredictor, &file);
    values.resize(frames * ch);
    if (file.hasFact && std::uint64_t{file.factFrames} * ch < values.size())
      values.resize(std::size_t{file.factFrames} * ch);
  } else {
    return Refused(FormatError::kFmtCodec, &file);
  }
  Outcome done;
  done.wav = &file;
  done.bytesRead = bytes;
  return done;
}

std::int16_t* Hand(const std::vector<std::int16_t>& values) {
  auto* out = static_cast<std::int16_t*>(Allocate(values.size() * sizeof(std::int16_t)));
  std::copy(values.begin(), values.end(), out);
  return out;
}

// `outputBytes`: what the call writes; a null output is fine where it is 0
// (lin2adpcm of a single sample).
bool AudioopArguments(const void* fragment, std::size_t length, int width, const void* output,
                      std::size_t outputBytes) {
  if (!codecs::AudioopWidthValid(width) || length % static_cast<std::size_t>(width)) return false;
  return (length == 0 || fragment) && (outputBytes == 0 || output);
}

bool ReadState(const std::int32_t* state, codecs::ImaState& st) {
  if (!state) return false;
  if (state[0] < -32768 || state[0] > 32767 || state[1] < 0 || state[1] > adpcm::kMaxIndex)
    return false;
  st = {state[0], state[1]};
  return true;
}

bool ReadLaw(int law, G711Law& out) {
  if (law != NUV_G711_ULAW && law != NUV_G711_ALAW) return false;
  out = law == NUV_G711_ULAW ? G711Law::kUlaw : G711Law::kAlaw;
  return true;
}

}  // namespace
}  // namespace nuv

using namespace nuv;

extern "C" {

NUV_EXPORT void NUV_CALL nuv_format_options_init(nuv_format_options* options) {
  if (!options) return;
  std::memset(options, 0, sizeof *options);
  options->size = sizeof *options;
  options->format = NUV_FORMAT_IMA_WAV;
  options->arithmetic = NUV_IMA_DEFAULT;
  options->encoder = NUV_ENCODER_SEARCH;
}

NUV_EXPORT int NUV_CALL nuv_format_encode(const int16_t* samples, size_t frames, uint32_t channels,
                                          uint32_t sample_rate, const nuv_format_options* options,
                                          void** output, size_t* output_size, nuv_result* result) {
  return Guarded(result, [&] {
    nuv_format_options o;
    if (!output || !output_size) return Invalid();
    *output = nullptr;
    *output_size = 0;
    // No buffer holds more than PTRDIFF_MAX bytes: a count past that is a
    // wrong argument, refused before any size is formed from it.
    constexpr std::size_t kMaxValues =
        static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / 2;
    if (!ReadFormatOptions(options, o) || (channels != 1 && channels != 2) ||
        (frames && !samples) || frames > kMaxValues / channels)
      return Invalid();
    return Encode(samples, frames, channels, sample_rate, o, output, output_size);
  });
}

NUV_EXPORT int NUV_CALL nuv_format_decode(const void* input, size_t input_size, uint32_t channels,
                                          const nuv_format_options* options, int16_t** samples,
                                          size_t* frames, nuv_result* result) {
  WavCodedFile file;
  return Guarded(result, [&] {
    nuv_format_options o;
    if (!samples || !frames) return Invalid();
    *samples = nullptr;
    *frames = 0;
    if (!ReadFormatOptions(options, o) || (input_size && !input) ||
        input_size > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()))
      return Invalid();
    const auto* in = static_cast<const std::uint8_t*>(input);
    std::vector<std::int16_t> values;
    Outcome outcome;
    if (o.format == NUV_FORMAT_AUTO || IsWav(o.format)) {
      outcome = DecodeWav(in, input_size, o, file, values);
      channels = file.format.channels;
    } else {
      if (channels != 1 && channels != 2) return Invalid();
      outcome = DecodeRaw(in, input_size, channels, o, values);
    }
    if (outcome.status != NUV_OK) return outcome;
    *samples = Hand(values);
    *frames = values.size() / channels;
    outcome.bytesWritten = values.size() * 2;
    return outcome;
  });
}

NUV_EXPORT int NUV_CALL nuv_audioop_lin2adpcm(const void* fragment, size_t length, int width,
                                              int32_t state[2], int search, uint8_t* output) {
  codecs::ImaState st;
  if (!AudioopArguments(
          fragment, length, width, output,
          codecs::AudioopWidthValid(width) ? length / static_cast<std::size_t>(width) / 2 : 0) ||
      !ReadState(state, st))
    return NUV_ERROR_INVALID_ARGUMENT;
  try {
    codecs::AudioopLin2Adpcm(static_cast<const std::uint8_t*>(fragment), length, width, st,
                             search ? codecs::ImaEncoder::kSearch : codecs::ImaEncoder::kGreedy,
                             output);
  } catch (const std::bad_alloc&) {
    return NUV_ERROR_FILE_ACCESS;
  } catch (const std::length_error&) {
    return NUV_ERROR_FILE_ACCESS;
  }
  state[0] = st.predictor;
  state[1] = st.index;
  return NUV_OK;
}

NUV_EXPORT int NUV_CALL nuv_audioop_adpcm2lin(const void* fragment, size_t length, int width,
                                              int32_t state[2], void* output) {
  codecs::ImaState st;
  if (!codecs::AudioopWidthValid(width) || (length && (!fragment || !output)) ||
      !ReadState(state, st))
    return NUV_ERROR_INVALID_ARGUMENT;
  codecs::AudioopAdpcm2Lin(static_cast<const std::uint8_t*>(fragment), length, width, st,
                           static_cast<std::uint8_t*>(output));
  state[0] = st.predictor;
  state[1] = st.index;
  return NUV_OK;
}

NUV_EXPORT int NUV_CALL nuv_audioop_lin2g711(int law, const void* fragment, size_t length,
                                             int width, uint8_t* output) {
  G711Law l;
  if (!ReadLaw(law, l) || !AudioopArguments(fragment, length, width, output, length))
    return NUV_ERROR_INVALID_ARGUMENT;
  codecs::AudioopLin2G711(l, static_cast<const std::uint8_t*>(fragment), length, width, output);
  return NUV_OK;
}

NUV_EXPORT int NUV_CALL nuv_audioop_g7112lin(int law, const void* fragment, size_t length,
                                             int width, void* output) {
  G711Law l;
  if (!ReadLaw(law, l) || !codecs::AudioopWidthValid(width) || (length && (!fragment || !output)))
    return NUV_ERROR_INVALID_ARGUMENT;
  codecs::AudioopG7112Lin(l, static_cast<const std::uint8_t*>(fragment), length, width,
                          static_cast<std::uint8_t*>(output));
  return NUV_OK;
}

}  // extern "C"
