/*
 * Turns fuzz bytes into calls of the format coders and returns an empty string, or a sentence
 * naming the first rule that broke. Parse reads a short prefix into a Setup and leaves the rest as
 * the body. CheckFormats then runs a decode, a round trip or the audioop calls, while
 * CheckStreamFormats uses the same prefix to hold the streaming coders against the whole-buffer
 * ones. WriteFormatsSeeds builds starting inputs in that prefix layout, so a change to Parse has
 * to be matched there.
 */
#include "formats_checks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "nuv/codecs/g711.h"
#include "nuv/codecs/ima_wav.h"
#include "nuv/codecs/ms_adpcm.h"
#include "nuv/formats/wav_coded.h"
#include "nuvaudio_api.h"

namespace nuv::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Block sizes by samples per block: the IMA ones, then the MS ADPCM list
// engines ask for (no IMA block holds an even count: refused for IMA).
constexpr std::uint32_t kSamplesPerBlock[] = {9,  33, 65,  129, 257, 505, 1017, 2041,
                                              32, 64, 128, 256, 512, 0,   1};
// Eight entries for a three-bit index. 0 and the largest 32-bit value try the ends of the header's
// rate field.
constexpr std::uint32_t kRates[] = {8000, 11025, 22050, 44100, 48000, 96000, 0, 0xFFFFFFFFu};

// The formats the coders take, by the prefix byte that picks one (modulo
// the count): the inputs kept in tests/fuzz_regressions/formats name them so.
constexpr int kFuzzedFormats[] = {NUV_FORMAT_AUTO,       NUV_FORMAT_PCM_WAV,  NUV_FORMAT_IMA_WAV,
                                  NUV_FORMAT_ULAW_WAV,   NUV_FORMAT_ALAW_WAV, NUV_FORMAT_IMA_RAW,
                                  NUV_FORMAT_IMA_RAW_LE, NUV_FORMAT_ULAW,     NUV_FORMAT_ALAW,
                                  NUV_FORMAT_MS_WAV};

// `body` points into the fuzz input and owns nothing, so a Setup must not outlive the bytes it was
// parsed from.
struct Setup {
  std::uint8_t job;
  std::uint32_t channels;
  nuv_format_options options;
  std::uint32_t rate;
  const std::uint8_t* body;
  std::size_t bodySize;
};

Setup Parse(const std::uint8_t* data, std::size_t size) {
  Setup s{};
  std::uint8_t prefix[kFormatsPrefixBytes] = {};
  // An input shorter than the prefix reads as if zeros followed it, so each size gives a defined
  // Setup.
  std::memcpy(prefix, data, std::min(size, kFormatsPrefixBytes));
  s.job = prefix[0] & 3;
  s.channels = (prefix[0] & kFormatsFlagStereo) ? 2 : 1;
  nuv_format_options_init(&s.options);
  s.options.format = kFuzzedFormats[prefix[1] % std::size(kFuzzedFormats)];
  // Maps the two bits to -1 through 2. For MS ADPCM the value is replaced below, as that format
  // has its own set.
  s.options.arithmetic = (prefix[2] & 3) - 1;
  if (s.options.format == NUV_FORMAT_MS_WAV) {
    constexpr std::int32_t kMs[4] = {NUV_IMA_DEFAULT, NUV_MS_FLOOR, NUV_MS_TRUNCATE,
                                     NUV_IMA_EITHER};
    s.options.arithmetic = kMs[prefix[2] & 3];
  }
  s.options.encoder = (prefix[2] >> 2) & 1;
  s.rate = kRates[(prefix[2] >> 3) & 7];
  const std::uint32_t block = prefix[3] | (std::uint32_t{prefix[4]} << 8);
  // Small values pick from the table, larger ones are a raw block size, and 0 leaves block_align
  // at 0. A value of 10 gives entry 10, which is 128 samples, and 256 gives a block of 256 bytes.
  if (block != 0 && block < 0x100) {
    s.options.samples_per_block = kSamplesPerBlock[block % std::size(kSamplesPerBlock)];
  } else {
    s.options.block_align = block;
  }
  // For an input shorter than the prefix this points at its end and the body is empty.
  s.body = data + std::min(size, kFormatsPrefixBytes);
  s.bodySize = size - std::min(size, kFormatsPrefixBytes);
  return s;
}

bool IsWavFormat(int format) {
  // Relies on the WAV constants from PCM to A-law being consecutive. MS ADPCM is tested by name.
  return (format >= NUV_FORMAT_PCM_WAV && format <= NUV_FORMAT_ALAW_WAV) ||
         format == NUV_FORMAT_MS_WAV;
}
// These formats store 4-bit codes, two to a byte, which the size checks for raw streams depend on.
bool IsIma(int format) {
  return format == NUV_FORMAT_IMA_WAV || format == NUV_FORMAT_IMA_RAW ||
         format == NUV_FORMAT_IMA_RAW_LE;
}

int FormatOfTag(std::uint16_t tag) {
  switch (tag) {
    case kWavTagPcm: return NUV_FORMAT_PCM_WAV;
    case kWavTagImaAdpcm: return NUV_FORMAT_IMA_WAV;
    case kWavTagUlaw: return NUV_FORMAT_ULAW_WAV;
    case kWavTagAlaw: return NUV_FORMAT_ALAW_WAV;
    case kWavTagMsAdpcm: return NUV_FORMAT_MS_WAV;
    // AUTO is never the format of an accepted encode, so an unknown tag fails the header
    // comparison in CheckRoundTrip.
    default: return NUV_FORMAT_AUTO;
  }
}

// `broken` is for a call that contradicts itself, whatever its status. Callers look at it before
// anything else here.
struct Decoded {
  int status = 0;
  nuv_result result{};
  std::vector<std::int16_t> values;
  std::size_t frames = 0;
  std::string broken;
};

// Calls the whole-buffer decoder and tests what must hold for any input: the stored status is the
// returned one, a refusal clears both outputs, and an accepted input has 1 or 2 channels.
Decoded Decode(const std::uint8_t* in, std::size_t size, std::uint32_t channels,
               const nuv_format_options& o) {
  Decoded d;
  nuv_result_init(&d.result);
  // Starts the outputs at values that are neither null nor 0, so a refusal that forgets to clear
  // them shows.
  std::int16_t* out = reinterpret_cast<std::int16_t*>(8);
  d.frames = 7;
  d.status = nuv_format_decode(in, size, channels, &o, &out, &d.frames, &d.result);
  if (d.status != d.result.status) d.broken = "decode: the result's status is not the returned one";
  if (d.status != NUV_OK) {
    if (out != nullptr || d.frames != 0) d.broken = "decode: a refusal left an output";
    return d;
  }
  // A WAV file states its own channel count. A raw stream has none, so the argument stands.
  const std::uint32_t ch = d.result.kind == NUV_KIND_WAV ? d.result.channels : channels;
  if (ch != 1 && ch != 2) {
    d.broken = "decode: accepted " + std::to_string(ch) + " channels";
    nuv_free(out);
    return d;
  }
  d.values.assign(out, out + d.frames * ch);
  nuv_free(out);
  return d;
}

// Works out the expected frame count from the file's layout by a separate read of the header, then
// compares it with what the decoder delivered.
std::string CheckDecode(const Setup& s) {
  const nuv_format_options& o = s.options;
  const Decoded d = Decode(s.body, s.bodySize, s.channels, o);
  if (!d.broken.empty()) return d.broken;
  const bool wav = o.format == NUV_FORMAT_AUTO || IsWavFormat(o.format);
  if (!wav) {
    // Any byte is a valid code in a raw stream, so there is no ground for a refusal.
    if (d.status != NUV_OK) return "decode: a raw stream was refused";
    // Five bytes of IMA hold 10 values, or 5 stereo frames. Five bytes of G.711 in stereo hold 2
    // whole frames, and the last byte is left over.
    const std::size_t values = IsIma(o.format) ? 2 * s.bodySize : s.bodySize;
    if (d.frames != values / s.channels) return "decode: a raw stream's frame count is wrong";
    return "";
  }
  if (d.status == NUV_ERROR_INVALID_FORMAT) {
    // A malformed file is an ordinary outcome under fuzzing, but the caller must be told what was
    // wrong with it.
    if (d.result.reason == NUV_REASON_NONE) return "decode: a refused file names no reason";
    return "";
  }
  if (d.status != NUV_OK) return "decode: status " + std::to_string(d.status) + " for a file";
  WavCodedFile file;
  if (ReadWavCoded(s.body, s.bodySize, file) != FormatError::kNone)
    return "decode: accepted a file the reader refuses";
  const WavCodedFormat& f = file.format;
  if (d.result.format_tag != f.formatTag || d.result.channels != f.channels ||
      d.result.sample_rate != f.sampleRate || d.result.bits_per_sample != f.bitsPerSample)
    return "decode: the result's fields are not the file's";
  std::size_t frames = 0;
  switch (f.formatTag) {
    // Sixteen-bit samples take 2 bytes a channel. The division drops an incomplete frame at the
    // end.
    case kWavTagPcm: frames = file.dataBytes / (2u * f.channels); break;
    case kWavTagUlaw:
    case kWavTagAlaw: frames = file.dataBytes / f.channels; break;
    case kWavTagImaAdpcm:
      frames = codecs::ImaWavFramesIn(f.channels, f.blockAlign, file.dataBytes);
      // The last block is filled up to its full size, so the fact count, where present, cuts off
      // the filler. It can lower the count but never raise it.
      if (file.hasFact) frames = std::min<std::size_t>(frames, file.factFrames);
      break;
    case kWavTagMsAdpcm:
      frames = codecs::MsAdpcmFramesIn(f.channels, f.blockAlign, file.dataBytes);
      if (file.hasFact) frames = std::min<std::size_t>(frames, file.factFrames);
      break;
    default: return "decode: accepted format tag " + std::to_string(f.formatTag);
  }
  if (d.frames != frames) {
    return "decode: " + std::to_string(d.frames) + " frames where the layout holds " +
           std::to_string(frames);
  }
  if (o.format == NUV_FORMAT_AUTO) {
    nuv_format_options own = o;
    own.format = FormatOfTag(f.formatTag);
    // An IMA arithmetic, asked for the IMA files AUTO may meet, is no MS
    // arithmetic: AUTO decodes an MS file with its default (the API's
    // documented rule), which is what the file's own format must match.
    if (own.format == NUV_FORMAT_MS_WAV &&
        (own.arithmetic == NUV_IMA_PRODUCT || own.arithmetic == NUV_IMA_SHIFT_ADD))
      own.arithmetic = NUV_IMA_DEFAULT;
    // Passes 1 channel even for a stereo file, since the count has to come from the header.
    const Decoded again = Decode(s.body, s.bodySize, 1, own);
    if (!again.broken.empty()) return again.broken;
    if (again.status != NUV_OK || again.values != d.values)
      return "decode: the file's own format reads it otherwise than NUV_FORMAT_AUTO";
  }
  return "";
}

// Encodes the body as 16-bit samples, checks the size and header of the result, decodes it with
// the same options and compares as closely as each format allows.
std::string CheckRoundTrip(const Setup& s) {
  const nuv_format_options& o = s.options;
  const std::uint32_t ch = s.channels;
  const std::size_t frames = s.bodySize / (2 * ch);
  std::vector<std::int16_t> x(frames * ch);
  // Copied because the body may start at an odd address, where reading it as 16-bit values is not
  // allowed.
  if (!x.empty()) std::memcpy(x.data(), s.body, x.size() * 2);
  nuv_result r;
  nuv_result_init(&r);
  // A pointer and a size that a refusal must overwrite with null and 0.
  void* out = reinterpret_cast<void*>(8);
  std::size_t size = 3;
  const int status =
      nuv_format_encode(x.empty() ? nullptr : x.data(), frames, ch, s.rate, &o, &out, &size, &r);
  if (status != NUV_OK) {
    if (out != nullptr || size != 0) return "encode: a refusal left an output";
    if (status != NUV_ERROR_INVALID_ARGUMENT) return "encode: status " + std::to_string(status);
    // AUTO names nothing to write, and the block formats may be given a block size that fits no
    // block, so these may be refused.
    if (o.format == NUV_FORMAT_AUTO || o.format == NUV_FORMAT_IMA_WAV ||
        o.format == NUV_FORMAT_MS_WAV)
      return "";
    // The other WAV forms may be refused only as too long. Of the rates in kRates, just 0xFFFFFFFF
    // passes this bound.
    if (IsWavFormat(o.format) && r.detail == NUV_DETAIL_TOO_LONG && s.rate > 0x10000000u) return "";
    return "encode: format " + std::to_string(o.format) + " refused";
  }
  if (o.format == NUV_FORMAT_AUTO) return "encode: NUV_FORMAT_AUTO was accepted";
  const Bytes bytes(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + size);
  nuv_free(out);

  // For a WAV this is moved past the header below, so that codes[i] is the code of value i in the
  // G.711 test.
  const std::uint8_t* codes = bytes.data();
  std::size_t codeBytes = bytes.size();
  std::uint32_t spb = 0;
  WavCodedFile file;
  if (IsWavFormat(o.format)) {
    if (ReadWavCoded(bytes.data(), bytes.size(), file) != FormatError::kNone)
      return "encode: the reader refuses the file written";
    const WavCodedFormat& f = file.format;
    if (FormatOfTag(f.formatTag) != o.format || f.channels != ch || f.sampleRate != s.rate)
      return "encode: the header is not the format asked for";
    // Only the PCM form may go without a fact chunk. For the others the count must be the one
    // passed in, not the one the blocks could hold.
    if (o.format != NUV_FORMAT_PCM_WAV && (!file.hasFact || file.factFrames != frames))
      return "encode: fact does not hold the frame count";
    // Two bytes a value for PCM and one for G.711. The two block formats replace this below.
    std::size_t expect = x.size() * (o.format == NUV_FORMAT_PCM_WAV ? 2 : 1);
    if (o.format == NUV_FORMAT_IMA_WAV) {
      spb = codecs::ImaWavSamplesPerBlock(f.blockAlign, ch);
      // Also makes sure that spb is not 0 before it is used as a divisor, and later as the step of
      // a loop.
      if (spb == 0 || f.samplesPerBlock != spb)
        return "encode: an IMA block size that fits no block";
      // Rounds up to whole blocks: 300 frames at 65 a block take (300 + 64) / 65 = 5 blocks, which
      // have room for 325.
      expect = (frames + spb - 1) / spb * f.blockAlign;
    }
    if (o.format == NUV_FORMAT_MS_WAV) {
      spb = codecs::MsAdpcmSamplesPerBlock(f.blockAlign, ch);
      if (spb == 0 || f.samplesPerBlock != spb)
        return "encode: an MS block size that fits no block";
      expect = (frames + spb - 1) / spb * f.blockAlign;
    }
    // An odd data chunk is followed by one pad byte, which counts towards the file but not towards
    // the chunk's size.
    if (file.dataDeclared != expect || file.dataBytes != expect ||
        file.dataOffset + expect + (expect & 1) != bytes.size())
      return "encode: the data chunk is not the size the layout gives";
    codes = bytes.data() + file.dataOffset;
    codeBytes = file.dataBytes;
  } else {
    // Raw IMA rounds up to a whole byte: 5 values take 3 bytes.
    const std::size_t expect = IsIma(o.format) ? (x.size() + 1) / 2 : x.size();
    if (bytes.size() != expect) return "encode: a raw stream of the wrong size";
  }

  const Decoded d = Decode(bytes.data(), bytes.size(), ch, o);
  if (!d.broken.empty()) return d.broken;
  if (d.status != NUV_OK) return "round trip: our own output was refused";
  // The filler code in the last byte of raw IMA decodes like any other. Five mono values come back
  // as 6, while stereo counts are already even.
  const std::size_t want = o.format == NUV_FORMAT_IMA_RAW || o.format == NUV_FORMAT_IMA_RAW_LE
                               ? (x.size() + 1) / 2 * 2 / ch
                               : frames;
  if (d.frames != want) return "round trip: the frame count changed";
  switch (o.format) {
    case NUV_FORMAT_PCM_WAV:
      if (d.values != x) return "round trip: PCM changed";
      break;
    case NUV_FORMAT_ULAW_WAV:
    case NUV_FORMAT_ALAW_WAV:
    case NUV_FORMAT_ULAW:
    case NUV_FORMAT_ALAW: {
      const bool ulaw = o.format == NUV_FORMAT_ULAW_WAV || o.format == NUV_FORMAT_ULAW;
      const auto law = ulaw ? codecs::G711Law::kUlaw : codecs::G711Law::kAlaw;
      for (std::size_t i = 0; i < x.size(); ++i) {
        // The level a code decodes to codes back to that code, and lies
        // within the law's step of the value.
        if (codecs::G711Encode(law, d.values[i]) != codes[i] && !(ulaw && codes[i] == 0x7F))
          return "round trip: a G.711 level does not code back to its code";
        const int err = std::abs(int{x[i]} - d.values[i]);
        // One bound for the whole range, taken from the loudest segment, where both laws step by
        // 1024 on the 16-bit scale.
        if (err > 1024) return "round trip: a G.711 value past its step";
      }
      break;
    }
    default: {
      // IMA blocks store their first value, MS blocks their first two.
      const std::size_t exact = o.format == NUV_FORMAT_IMA_WAV  ? 1
                                : o.format == NUV_FORMAT_MS_WAV ? 2
                                                                : 0;
      // `exact` must be tested first: it is 0 for raw IMA, where spb is 0 too and the loop would
      // never advance.
      for (std::size_t f = 0; exact && f < frames; f += spb) {
        // The last block may hold a single frame, so the second stored value is looked at only if
        // it exists.
        for (std::size_t k = 0; k < exact && f + k < frames; ++k) {
          for (std::uint32_t c = 0; c < ch; ++c) {
            if (d.values[(f + k) * ch + c] != x[(f + k) * ch + c])
              return "round trip: a block does not start with its stored values";
          }
        }
      }
      // An EITHER stream must read the same in both arithmetics, so it is decoded again with the
      // other one named outright.
      if (o.arithmetic == NUV_IMA_EITHER) {
        nuv_format_options other = o;
        other.arithmetic = o.format == NUV_FORMAT_MS_WAV ? NUV_MS_TRUNCATE : NUV_IMA_SHIFT_ADD;
        const Decoded shift = Decode(bytes.data(), bytes.size(), ch, other);
        if (shift.status != NUV_OK || shift.values != d.values)
          return "round trip: an EITHER stream reads otherwise in the shift-add arithmetic";
      }
    }
  }
  (void)codeBytes;
  return "";
}

// Drives the audioop-style calls at sample widths of 1 to 4 bytes: ADPCM there and back, ADPCM
// from arbitrary codes, both G.711 laws, and a length that ends inside a sample.
std::string CheckAudioop(const Setup& s, const std::uint8_t* prefix) {
  const int width = 1 + (prefix[1] & 3);
  // Rounds the body down to whole samples: 10 bytes at width 3 give a length of 9 and n = 3.
  const std::size_t length =
      s.bodySize / static_cast<std::size_t>(width) * static_cast<std::size_t>(width);
  const std::size_t n = length / static_cast<std::size_t>(width);
  // The state is a signed 16-bit predictor and a step index. The IMA step table has 89 entries, so
  // an index above 88 is invalid.
  const std::int32_t start[2] = {static_cast<std::int16_t>(prefix[3] | (prefix[4] << 8)),
                                 prefix[2]};  // 89..255: refused
  const bool validState = start[1] <= 88;
  // Outputs of exactly the promised size, so a write past them is caught.
  for (const int search : {0, 1}) {
    // The call updates the state in place, so each pass needs its own copy of the start.
    std::int32_t st[2] = {start[0], start[1]};
    // Two codes share a byte. With an odd n the last code gets no byte here.
    std::vector<std::uint8_t> out(n / 2);
    const int status = nuv_audioop_lin2adpcm(length ? s.body : nullptr, length, width, st, search,
                                             out.empty() ? nullptr : out.data());
    if (!validState) {
      // A refused call must also leave the caller's state as it was.
      if (status != NUV_ERROR_INVALID_ARGUMENT || st[0] != start[0] || st[1] != start[1])
        return "audioop: a bad state was taken";
      continue;
    }
    if (status != NUV_OK) return "audioop: lin2adpcm refused a valid call";
    if (st[0] < -32768 || st[0] > 32767 || st[1] < 0 || st[1] > 88)
      return "audioop: lin2adpcm left a state out of range";
    if (n % 2) continue;  // an odd last code is in the state only
    // Decoding from the same start has to reach the encoder's final state, or the two would drift
    // apart over successive fragments.
    std::int32_t back[2] = {start[0], start[1]};
    std::vector<std::uint8_t> pcm(out.size() * 2 * static_cast<std::size_t>(width));
    if (nuv_audioop_adpcm2lin(out.empty() ? nullptr : out.data(), out.size(), width, back,
                              pcm.empty() ? nullptr : pcm.data()) != NUV_OK)
      return "audioop: adpcm2lin refused lin2adpcm's output";
    if (back[0] != st[0] || back[1] != st[1])
      return "audioop: lin2adpcm's state is not the one its decoder reaches";
  }
  if (validState) {
    std::int32_t st[2] = {start[0], start[1]};
    // Uses the whole body and not the rounded length, since each byte is two valid codes whatever
    // the sample width.
    std::vector<std::uint8_t> pcm(s.bodySize * 2 * static_cast<std::size_t>(width));
    if (nuv_audioop_adpcm2lin(s.bodySize ? s.body : nullptr, s.bodySize, width, st,
                              pcm.empty() ? nullptr : pcm.data()) != NUV_OK)
      return "audioop: adpcm2lin refused a valid call";
    if (st[0] < -32768 || st[0] > 32767 || st[1] < 0 || st[1] > 88)
      return "audioop: adpcm2lin left a state out of range";
  }
  for (const int law : {NUV_G711_ULAW, NUV_G711_ALAW}) {
    std::vector<std::uint8_t> codes(n), again(n);
    std::vector<std::uint8_t> levels(length);
    const auto* frag = length ? s.body : nullptr;
    // Codes, decodes and codes again, so that `again` can be held against `codes`. Empty vectors
    // are passed as null.
    if (nuv_audioop_lin2g711(law, frag, length, width, n ? codes.data() : nullptr) != NUV_OK ||
        nuv_audioop_g7112lin(law, n ? codes.data() : nullptr, n, width,
                             length ? levels.data() : nullptr) != NUV_OK ||
        nuv_audioop_lin2g711(law, length ? levels.data() : nullptr, length, width,
                             n ? again.data() : nullptr) != NUV_OK)
      return "audioop: a G.711 call refused a valid fragment";
    // One byte cannot hold a level: only wider samples code back exactly.
    for (std::size_t i = 0; width > 1 && i < n; ++i) {
      if (again[i] != codes[i] && !(law == NUV_G711_ULAW && codes[i] == 0x7F))
        return "audioop: a G.711 level does not code back to its code";
    }
  }
  // A length that is not whole samples is refused.
  if (width > 1 && s.bodySize % static_cast<std::size_t>(width)) {
    std::int32_t st[2] = {0, 0};
    // Larger than any code output for this body, so a call wrongly accepted shows up as a status
    // and not as a write past the end.
    std::vector<std::uint8_t> out(s.bodySize);
    if (nuv_audioop_lin2adpcm(s.body, s.bodySize, width, st, 0, out.data()) !=
        NUV_ERROR_INVALID_ARGUMENT)
      return "audioop: a partial sample was taken";
  }
  return "";
}

}  // namespace

namespace {

// ---- The streaming coders over the same inputs -----------------------------

// Piece sizes from a seed: a small generator, so an input replays alike.
class Cuts {
 public:
  // The multiplication spreads neighbouring seeds apart. `most` must not be 0, as Next divides by
  // it.
  Cuts(std::uint32_t seed, std::size_t most) : state_(seed * 2654435761u + 1), most_(most) {}
  std::size_t Next(std::size_t left) {
    state_ = state_ * 1103515245u + 12345u;
    // Gives 1 to most_ and never more than `left`. The callers' loops advance each time because
    // they ask only while something is left.
    return std::min(left, std::size_t{1} + (state_ >> 8) % most_);
  }

 private:
  std::uint32_t state_;
  std::size_t most_;
};

struct StreamDecoded {
  int status = NUV_OK;
  nuv_result result{};
  std::vector<std::int16_t> values;
};

// Carries the whole-buffer options over to the streaming coders, so both sides of a comparison run
// with the same settings. The decision delay exists only on the streaming side.
nuv_coder_options CoderOptionsOf(const nuv_format_options& o, std::uint32_t delay) {
  nuv_coder_options c;
  nuv_coder_options_init(&c);
  c.decision_delay = delay;
  c.arithmetic = o.arithmetic;
  c.encoder = o.encoder;
  c.block_align = o.block_align;
  c.samples_per_block = o.samples_per_block;
  return c;
}

// `bytes` through a streaming decoder of `format`, in pieces from `cuts`
// (none: one push).
StreamDecoded StreamDecode(int format, const nuv_coder_options& options, std::uint32_t channels,
                           const std::uint8_t* bytes, std::size_t size, Cuts* cuts) {
  StreamDecoded d;
  nuv_result_init(&d.result);
  nuv_decoder* dec = nullptr;
  d.status = nuv_decoder_create(&dec, format, 0, channels, 0, &options);
  if (d.status != NUV_OK) return d;
  // The first read passes no buffer and only learns how many values are ready. The second fetches
  // exactly that many and appends them.
  auto take = [&] {
    size_t ready = 0;
    nuv_decoder_read(dec, nullptr, 0, &ready);
    const std::size_t at = d.values.size();
    d.values.resize(at + ready);
    nuv_decoder_read(dec, d.values.data() + at, ready, &ready);
  };
  for (std::size_t i = 0; i < size && d.status == NUV_OK;) {
    const std::size_t n = cuts ? cuts->Next(size - i) : size - i;
    d.status = nuv_decoder_push(dec, bytes + i, n);
    // Also runs after a push that failed, so values decoded before the error are kept and
    // compared.
    take();
    i += n;
  }
  if (d.status == NUV_OK) d.status = nuv_decoder_finish(dec);
  // Finishing can release values that the decoder was still holding back.
  take();
  // A stored status that differs from the returned one becomes -1, so the disagreement is not
  // lost.
  if (nuv_decoder_result(dec, &d.result) != d.status) d.status = -1;
  nuv_decoder_destroy(dec);
  return d;
}

// Four entries for the top two bits of a prefix byte. Only a delay of 0 is compared byte for byte
// with the whole-buffer encoder.
constexpr std::uint32_t kDelays[4] = {0, 1, 64, 700};
// Enough values that raw IMA's 4096-value runs and their delays end
// inside; the WAV forms' blocks end inside far fewer, and their searches
// (MS ADPCM's most of all) cost more a value.
constexpr std::size_t kMostStreamValues = 12000;
constexpr std::size_t kMostStreamBlockValues = 3000;

// Decodes the same bytes in one push, in random pieces and with the whole-buffer call. The first
// two must agree in full, and the third wherever the channel counts allow a comparison.
std::string CheckStreamDecode(const Setup& s, const std::uint8_t* prefix) {
  const bool wav = s.options.format == NUV_FORMAT_AUTO || IsWavFormat(s.options.format);
  // For WAV input this gives 0, 1 or 2, where 0 leaves the count to the header. A raw stream needs
  // the real number.
  const std::uint32_t channels = wav ? (prefix[0] >> 3) % 3 : s.channels;
  const nuv_coder_options options = CoderOptionsOf(s.options, 0);
  const StreamDecoded one =
      StreamDecode(s.options.format, options, channels, s.body, s.bodySize, nullptr);
  // The largest piece is a power of two from 1 to 128 bytes, so cuts fall inside headers as well
  // as inside blocks.
  Cuts cuts(prefix[0] >> 3, std::size_t{1} << (prefix[2] >> 5));
  const StreamDecoded cut =
      StreamDecode(s.options.format, options, channels, s.body, s.bodySize, &cuts);
  if (one.status != cut.status || one.result.reason != cut.result.reason)
    return "stream decode: the pieces end otherwise than one push";
  if (one.values != cut.values) return "stream decode: the pieces give other values";
  if (one.result.bytes_written != 2 * one.values.size())
    return "stream decode: the result counts other values";
  if (one.status != NUV_OK && one.status != NUV_ERROR_INVALID_FORMAT &&
      one.status != NUV_ERROR_INVALID_ARGUMENT)
    return "stream decode: a status of no refusal";
  // The whole-buffer call, for the same header's channels.
  std::int16_t* samples = nullptr;
  std::size_t frames = 0;
  nuv_result r;
  nuv_result_init(&r);
  const int status =
      nuv_format_decode(s.body, s.bodySize, s.channels, &s.options, &samples, &frames, &r);
  const std::uint32_t ch = r.kind == NUV_KIND_WAV ? r.channels : s.channels;
  // A refusal leaves no samples, which makes this an empty range.
  const std::vector<std::int16_t> whole(samples, samples + (samples ? frames * ch : 0));
  nuv_free(samples);
  // A count that contradicts the header may be refused by the stream, while the whole-buffer call
  // goes by the file. Such inputs are left out of the comparison.
  const bool sameChannels =
      !wav || channels == 0 || r.kind != NUV_KIND_WAV || channels == r.channels;
  if (sameChannels && (status != one.status || r.reason != one.result.reason))
    return "stream decode: a status or reason other than nuv_format_decode's";
  if (status == NUV_OK && one.status == NUV_OK && whole != one.values)
    return "stream decode: values other than nuv_format_decode's";
  return "";
}

// Encodes the same samples by streaming, whole and in pieces, and by the whole-buffer call, then
// decodes the stream it made.
std::string CheckStreamEncode(const Setup& s, const std::uint8_t* prefix) {
  if (s.options.format == NUV_FORMAT_AUTO) return "";
  const std::size_t most =
      s.options.format == NUV_FORMAT_IMA_WAV || s.options.format == NUV_FORMAT_MS_WAV
          ? kMostStreamBlockValues
          : kMostStreamValues;
  // Cuts the values to whole frames: 5 values in stereo become 4.
  const std::size_t count = std::min(s.bodySize / 2, most) / s.channels * s.channels;
  std::vector<std::int16_t> pcm(count);
  for (std::size_t i = 0; i < count; ++i)
    pcm[i] = static_cast<std::int16_t>(s.body[2 * i] | (s.body[2 * i + 1] << 8));
  const std::uint32_t delay = kDelays[prefix[2] >> 6];
  const nuv_coder_options options = CoderOptionsOf(s.options, delay);
  // Runs one encoder from start to end and returns what it gave out, including the header at the
  // front. The final header and the data length go to the two pointers, and `cuts` may be null for
  // a single push.
  auto stream = [&](Cuts* cuts, Bytes* header, std::uint64_t* data) {
    Bytes out;
    nuv_encoder* enc = nullptr;
    if (nuv_encoder_create(&enc, s.options.format, 0, s.channels, s.rate, &options) != NUV_OK)
      return out;
    auto take = [&] {
      size_t ready = 0;
      nuv_encoder_read(enc, nullptr, 0, &ready);
      const std::size_t at = out.size();
      out.resize(at + ready);
      nuv_encoder_read(enc, out.data() + at, ready, &ready);
    };
    for (std::size_t i = 0; i < count;) {
      const std::size_t n = cuts ? cuts->Next(count - i) : count - i;
      nuv_encoder_push(enc, pcm.data() + i, n);
      take();
      i += n;
    }
    nuv_encoder_finish(enc);
    take();
    if (header) {
      std::size_t size = 0;
      // Asked for after the finish, when the lengths are known, first for the size and then for
      // the bytes. A format without a header leaves the vector empty.
      if (nuv_encoder_header(enc, nullptr, 0, &size) == NUV_OK) {
        header->resize(size);
        nuv_encoder_header(enc, header->data(), size, &size);
      }
    }
    nuv_result r;
    nuv_result_init(&r);
    nuv_encoder_result(enc, &r);
    *data = r.bytes_written;
    nuv_encoder_destroy(enc);
    return out;
  };
  void* out = nullptr;
  std::size_t size = 0;
  const int status = nuv_format_encode(pcm.data(), count / s.channels, s.channels, s.rate,
                                       &s.options, &out, &size, nullptr);
  const Bytes file(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + size);
  nuv_free(out);
  // Created only to learn whether these options are accepted, which must match the whole-buffer
  // call.
  nuv_encoder* probe = nullptr;
  const int made = nuv_encoder_create(&probe, s.options.format, 0, s.channels, s.rate, &options);
  nuv_encoder_destroy(probe);
  // The same options are refused alike (a length past a field apart).
  if ((made == NUV_OK) != (status == NUV_OK)) return "stream encode: created where refused";
  if (made != NUV_OK) return "";
  Bytes header;
  std::uint64_t data = 0;
  std::uint64_t cutData = 0;
  const Bytes one = stream(nullptr, &header, &data);
  // Pieces go up to 1 << 12 = 4096 values, enough to cover several blocks in one push.
  Cuts cuts(prefix[0] >> 3, std::size_t{1} << (prefix[3] % 13));
  if (stream(&cuts, nullptr, &cutData) != one || cutData != data)
    return "stream encode: the pieces give other bytes";
  if (header.size() > one.size() || one.size() - header.size() != data)
    return "stream encode: the data length is not what came after the header";
  Bytes sealed = one;
  // Puts the final header over the one sent first, which was written before the length was known.
  std::copy(header.begin(), header.end(), sealed.begin());
  // The stream ends with its last data byte, so the pad byte of an odd chunk is added here before
  // comparing with the file.
  if (!header.empty() && (data & 1)) sealed.push_back(0);
  // A delay lets the encoder look ahead and choose other codes, so only a delay of 0 has to match.
  if (delay == 0 && sealed != file) return "stream encode: not nuv_format_encode's file";
  // What the stream carries decodes in pieces as whole.
  const bool wav = IsWavFormat(s.options.format);
  const nuv_coder_options reading = CoderOptionsOf(s.options, 0);
  // Reads the stream as it came out, with the early header still in place, and lets a WAV name its
  // own format and channels.
  const StreamDecoded piped = StreamDecode(wav ? NUV_FORMAT_AUTO : s.options.format, reading,
                                           wav ? 0 : s.channels, one.data(), one.size(), &cuts);
  if (piped.status != NUV_OK) return "stream encode: its stream is refused";
  // More values are allowed, since the last block or byte is filled up and no final count tells
  // the decoder where to stop.
  if (piped.values.size() < count) return "stream encode: its stream decodes to fewer values";
  return "";
}

}  // namespace

std::string CheckStreamFormats(const std::uint8_t* data, std::size_t size) {
  const Setup s = Parse(data, size);
  std::uint8_t prefix[kFormatsPrefixBytes] = {};
  std::memcpy(prefix, data, std::min(size, kFormatsPrefixBytes));
  // Any job other than the round trip runs the decode check here, the audioop one included.
  return s.job == kFormatsJobRoundTrip ? CheckStreamEncode(s, prefix)
                                       : CheckStreamDecode(s, prefix);
}

std::string CheckFormats(const std::uint8_t* data, std::size_t size) {
  const Setup s = Parse(data, size);
  std::uint8_t prefix[kFormatsPrefixBytes] = {};
  std::memcpy(prefix, data, std::min(size, kFormatsPrefixBytes));
  switch (s.job) {
    case kFormatsJobRoundTrip: return CheckRoundTrip(s);
    case kFormatsJobAudioop: return CheckAudioop(s, prefix);
    // Also takes the job number that names no job, so no input is wasted.
    default: return CheckDecode(s);
  }
}

namespace {

// A seed: the prefix that picks the job and format, then its bytes.
Bytes Prefixed(const std::array<std::uint8_t, kFormatsPrefixBytes>& prefix,
               const std::uint8_t* data, std::size_t size) {
  Bytes bytes(prefix.size() + size);
  std::copy(prefix.begin(), prefix.end(), bytes.begin());
  std::copy(data, data + size, bytes.begin() + static_cast<std::ptrdiff_t>(prefix.size()));
  return bytes;
}

}  // namespace

// Writes starting inputs for the fuzzer: for each format but AUTO, in mono and stereo, a round
// trip, an encoded file and a cut one, then one audioop input for each width. Returns false if a
// write fails or an encode is refused.
bool WriteFormatsSeeds(const std::string& directory) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The error is not looked at here: without the directory the files cannot be opened, and save
  // then clears `ok`.
  fs::create_directories(directory, ec);
  bool ok = true;
  auto save = [&](const std::string& name, const Bytes& bytes) {
    std::ofstream out(fs::path(directory) / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Once false it stays false, but the remaining seeds are still tried.
    ok = ok && static_cast<bool>(out);
  };
  // Tones over both rails' neighbourhood, as 16-bit samples.
  std::vector<std::int16_t> tone(2 * 300);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    const double v = 30000.0 * std::sin(static_cast<double>(i) * 0.07) *
                     std::sin(static_cast<double>(i) * 0.0031);
    // Five samples in every 97 jump between the two extremes, to drive the coders into clipping.
    // The rest follow the tone, which stays within 30000.
    tone[i] = static_cast<std::int16_t>(i % 97 < 5 ? (i % 2 ? 32767 : -32768) : v);
  }
  Bytes pcm(tone.size() * 2);
  std::memcpy(pcm.data(), tone.data(), pcm.size());
  // Starts at 1 because entry 0 is AUTO, which cannot be encoded. `pick` goes into the prefix, so
  // it must stay an index into the table Parse uses.
  for (std::size_t pick = 1; pick < std::size(kFuzzedFormats); ++pick) {
    const int format = kFuzzedFormats[pick];
    for (const std::uint32_t ch : {1u, 2u}) {
      std::string stem = std::to_string(format);
      stem += ch == 2 ? "s" : "m";
      const std::uint8_t flags = ch == 2 ? kFormatsFlagStereo : 0;
      // Encode and decode back: the PCM after the prefix.
      const Bytes trip = Prefixed({static_cast<std::uint8_t>(kFormatsJobRoundTrip | flags),
                                   static_cast<std::uint8_t>(pick), 0, 0, 0},
                                  pcm.data(), pcm.size());
      save(stem + "-trip", trip);
      // Decode: our own file or stream of the format, whole and cut.
      nuv_format_options o;
      nuv_format_options_init(&o);
      o.format = format;
      // The two formats need different sizes: an IMA block holds an odd count of samples, while
      // the MS list uses even ones.
      if (format == NUV_FORMAT_IMA_WAV) o.samples_per_block = 65;
      if (format == NUV_FORMAT_MS_WAV) o.samples_per_block = 64;
      void* out = nullptr;
      std::size_t size = 0;
      if (nuv_format_encode(tone.data(), tone.size() / ch, ch, 8000, &o, &out, &size, nullptr) !=
          NUV_OK)
        return false;
      Bytes file = Prefixed({static_cast<std::uint8_t>(kFormatsJobDecode | flags),
                             static_cast<std::uint8_t>(pick), 0, 0, 0},
                            static_cast<const std::uint8_t*>(out), size);
      nuv_free(out);
      save(stem + "-file", file);
      // Keeps two thirds of the bytes, prefix included, so the payload ends before the length its
      // header declares.
      file.resize(file.size() * 2 / 3);
      save(stem + "-cut", file);
    }
  }
  for (std::uint8_t width = 0; width < 4; ++width) {
    // The state bytes give an index of 40 and a predictor of 0xF010, or -4080. The body is 256 +
    // `width` bytes, so widths 2 and 4 end in a partial sample: 257 leaves 1 byte over and 259
    // leaves 3.
    const Bytes op =
        Prefixed({kFormatsJobAudioop, width, 40, 0x10, 0xF0}, pcm.data(), 4 * 64 + width);
    save("audioop-w" + std::to_string(width + 1), op);
  }
  return ok;
}

}  // namespace nuv::fuzz
