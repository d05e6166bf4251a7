// The standard formats of the C API: G.711, IMA and MS ADPCM files and
// streams, one push and a finish of the coders of format_stream.h, and
// audioop's forms over core/codecs. Whole buffers in, a buffer from malloc
// out.
#define NUVAUDIO_BUILDING 1
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "format_stream.h"
#include "guarded.h"
#include "nuv/codecs/audioop.h"
#include "nuv/codecs/g711.h"
#include "nuv/codecs/ima.h"
#include "nuv/formats/wav_coded.h"
#include "nuvaudio_api.h"

namespace nuv {
namespace {

using codecs::G711Law;

// The shortest options struct accepted: it must reach through `format`. Whatever follows that
// field may be missing and then keeps its default.
constexpr std::uint32_t kMinFormatOptionsSize =
    offsetof(nuv_format_options, format) + sizeof(std::int32_t);

// Lays the caller's bytes over a struct of defaults, so a caller with a shorter struct gets
// defaults for the fields it lacks and a longer one is cut at this library's size. Null asks for
// the defaults alone. False means only that `size` ends before `format` does.
bool ReadFormatOptions(const nuv_format_options* given, nuv_format_options& options) {
  nuv_format_options_init(&options);
  if (!given) return true;
  if (given->size < kMinFormatOptionsSize) return false;
  std::memcpy(&options, given, std::min<std::size_t>(given->size, sizeof options));
  // The copy brought the caller's size along, but `options` is a whole struct from here on.
  options.size = sizeof options;
  return true;
}

// No decision delay is set here, so the one FormatChoice starts with stays.
FormatChoice ChoiceOf(const nuv_format_options& o) {
  FormatChoice c;
  c.format = o.format;
  c.arithmetic = o.arithmetic;
  c.encoder = o.encoder;
  c.blockAlign = o.block_align;
  c.samplesPerBlock = o.samples_per_block;
  return c;
}

// malloc(0) may return null, which would look like memory running out, so an empty buffer asks for
// one byte. The result is never null.
void* Allocate(std::size_t bytes) {
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

// Both outcomes carry the same status; only the detail set by NoMemory tells a lack of memory from
// another exception.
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

// The file or stream: the encoder's output whole, its stream header
// replaced by the final one and a WAV's odd data chunk padded.
Outcome Encode(const std::int16_t* samples, std::size_t frames, std::uint32_t channels,
               std::uint32_t rate, const nuv_format_options& o, void** output,
               std::size_t* outputSize) {
  std::unique_ptr<FormatEncoder> coder;
  const Outcome made = FormatEncoder::Create(ChoiceOf(o), channels, rate, coder);
  if (made.status != NUV_OK) return made;
  // Judged before anything is coded, so a refusal reads no sample.
  if (coder->Wav() && !WavFieldsFit(coder->Format(), frames)) {
    Outcome tooLong = Invalid();
    tooLong.detail = NUV_DETAIL_TOO_LONG;
    return tooLong;
  }
  // Cannot overflow: nuv_format_encode has already held `frames` to its limit divided by
  // `channels`.
  const std::uint64_t count = std::uint64_t{frames} * channels;
  std::vector<std::uint8_t> bytes;
  // `bytes` is empty here, so for a WAV the stream header lands at offset 0, where the final
  // header is copied over it below.
  coder->Push(samples, static_cast<std::size_t>(count), bytes);
  coder->Finish(bytes);
  // Must follow Finish, since before it Header() still gives the stream header. The copy relies on
  // both headers having the same length. For a headerless format it is empty and nothing is
  // replaced.
  const std::vector<std::uint8_t> header = coder->Header();
  std::copy(header.begin(), header.end(), bytes.begin());
  // The pad byte is outside DataBytes: five mono G.711 frames give five data bytes and one pad,
  // and bytesWritten below stays five.
  if (coder->Wav() && (coder->DataBytes() & 1)) bytes.push_back(0);
  // The last step that can throw, so the caller's pointer is set only once the buffer is complete
  // and nothing leaks on the way.
  auto* out = static_cast<std::uint8_t*>(Allocate(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), out);
  *output = out;
  *outputSize = bytes.size();
  Outcome done;
  done.bytesRead = count * 2;
  done.bytesWritten = coder->DataBytes();
  return done;
}

// Whether `count` decoded values fit one buffer.
bool ValuesFit(std::uint64_t count) {
  // Dividing the limit keeps the byte size from being formed before it is known to fit. With a
  // 64-bit ptrdiff_t up to 2^62 - 1 values pass.
  return count <= static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) /
                      sizeof(std::int16_t);
}

// The caller owns the copy. No values still give a non-null pointer, because Allocate asks for at
// least one byte.
std::int16_t* Hand(const std::vector<std::int16_t>& values) {
  auto* out = static_cast<std::int16_t*>(Allocate(values.size() * sizeof(std::int16_t)));
  std::copy(values.begin(), values.end(), out);
  return out;
}

// `outputBytes`: what the call writes; a null output is fine where it is 0
// (lin2adpcm of a single sample).
bool AudioopArguments(const void* fragment, std::size_t length, int width, const void* output,
                      std::size_t outputBytes) {
  // The width is judged first, so a bad one never becomes a divisor. The length must be whole
  // values: 5 bytes at width 2 are refused.
  if (!codecs::AudioopWidthValid(width) || length % static_cast<std::size_t>(width)) return false;
  return (length == 0 || fragment) && (outputBytes == 0 || output);
}

// Checks the predictor against 16 bits and the index against the step table before `st` is
// touched, as the coder starts from both.
bool ReadState(const std::int32_t* state, codecs::ImaState& st) {
  if (!state) return false;
  if (state[0] < -32768 || state[0] > 32767 || state[1] < 0 || state[1] > adpcm::kMaxIndex)
    return false;
  st = {state[0], state[1]};
  return true;
}

// An unknown law has to be refused first, as the choice below would take anything but u-law for
// A-law.
bool ReadLaw(int law, G711Law& out) {
  if (law != NUV_G711_ULAW && law != NUV_G711_ALAW) return false;
  out = law == NUV_G711_ULAW ? G711Law::kUlaw : G711Law::kAlaw;
  return true;
}

}  // namespace
}  // namespace nuv

using namespace nuv;

extern "C" {

// Fields not set below stay zero. A zero block align and zero samples per block let the encoder
// pick the block size from the sample rate.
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
    // Without both outputs nothing is written. Past this point they are cleared first, so every
    // later refusal leaves null and zero behind.
    if (!output || !output_size) return Invalid();
    *output = nullptr;
    *output_size = 0;
    // No buffer holds more than PTRDIFF_MAX bytes: a count past that is a
    // wrong argument, refused before any size is formed from it.
    constexpr std::size_t kMaxValues =
        static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / 2;
    // The order matters: `channels` is known to be 1 or 2 by the time it divides kMaxValues.
    if (!ReadFormatOptions(options, o) || (channels != 1 && channels != 2) ||
        (frames && !samples) || frames > kMaxValues / channels)
      return Invalid();
    return Encode(samples, frames, channels, sample_rate, o, output, output_size);
  });
}

NUV_EXPORT int NUV_CALL nuv_format_decode(const void* input, size_t input_size, uint32_t channels,
                                          const nuv_format_options* options, int16_t** samples,
                                          size_t* frames, nuv_result* result) {
  // Lives outside the body because the outcome returned may point at it after the coder, a local
  // of the body, is gone.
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
    const bool wav = o.format == NUV_FORMAT_AUTO || IsWavFormat(o.format);
    if (!wav) {
      if (channels != 1 && channels != 2) return Invalid();
      const bool ima = o.format == NUV_FORMAT_IMA_RAW || o.format == NUV_FORMAT_IMA_RAW_LE;
      // A raw IMA byte holds two values, a G.711 byte one. The doubling cannot wrap, since
      // input_size was held to PTRDIFF_MAX above. An unknown format skips this test and is refused
      // by Create.
      if (IsStandardFormat(o.format) && !ValuesFit(std::uint64_t{input_size} * (ima ? 2 : 1)))
        return NoMemory();
    }
    std::unique_ptr<FormatDecoder> coder;
    // For a WAV the `channels` argument is not used: 0 accepts whatever count the header gives.
    const Outcome made = FormatDecoder::Create(ChoiceOf(o), wav ? 0 : channels, coder);
    if (made.status != NUV_OK) return made;
    std::vector<std::int16_t> values;
    Outcome outcome = coder->Push(in, input_size, values);
    if (outcome.status == NUV_OK) outcome = coder->Finish(values);
    if (outcome.status == NUV_OK) outcome = coder->State();
    // The result's fields point into the coder: keep them past it.
    if (outcome.wav) {
      file = *outcome.wav;
      outcome.wav = &file;
    }
    // A refusal hands out nothing, not even the values decoded before the block that failed.
    if (outcome.status != NUV_OK) return outcome;
    *samples = Hand(values);
    *frames = values.size() / coder->Channels();
    return outcome;
  });
}

NUV_EXPORT int NUV_CALL nuv_audioop_lin2adpcm(const void* fragment, size_t length, int width,
                                              int32_t state[2], int search, uint8_t* output) {
  codecs::ImaState st;
  // Two values make one output byte, so 6 bytes at width 2 are 3 values and 1 byte. The width is
  // tested here as well because this argument is computed before AudioopArguments can judge it.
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
  // The caller's state changes only after the coding succeeded; until then the work is done on a
  // copy.
  state[0] = st.predictor;
  state[1] = st.index;
  return NUV_OK;
}

NUV_EXPORT int NUV_CALL nuv_audioop_adpcm2lin(const void* fragment, size_t length, int width,
                                              int32_t state[2], void* output) {
  codecs::ImaState st;
  // The input is codes, not values, so `length` need not be a multiple of `width`, which describes
  // the output alone.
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
  // The output is really one byte per value, but only whether it is empty counts here, and a whole
  // multiple of `width` is zero exactly when its value count is.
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
