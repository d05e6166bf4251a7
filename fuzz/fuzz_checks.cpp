/*
 * Checks detection, the ADPCM codec entries and whole-file conversion on arbitrary bytes, and
 * reports the first broken property as text, with an empty string for success. Detection is
 * compared with a second parser that works on plain offsets. The codec checks feed an entry block
 * by block into a buffer prefilled with a marker byte, so reported counts can be held against what
 * was really written. The conversion check runs the library on files in a work directory,
 * validates the output header field by field, then converts that output back and validates the
 * result with the same helpers.
 */
#include "fuzz_checks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "nuv/formats/byte_order.h"
#include "nuv/formats/container.h"
#include "nuv/formats/wav.h"
#include "nuv/library/file_convert.h"
#include "nuv/library/messages.h"

namespace nuv::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads four bytes without a length, so the caller must have checked the bounds. The array type of
// five chars admits only four-letter literals, the fifth being the terminator.
bool HasTag(const std::uint8_t* p, const char (&tag)[5]) { return std::memcmp(p, tag, 4) == 0; }

// Each byte is widened to 32 unsigned bits before its shift; as a plain int, a top byte of 0x80 or
// more would be shifted into the sign bit.
std::uint32_t LoadBE32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}
// Most significant byte first: 0x1F 0x40 reads as 0x1F40, or 8000.
std::uint16_t LoadBE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Both numbers print as unsigned 64-bit values, so a codec result of -1 shows up as
// 18446744073709551615.
std::string Describe(const char* what, std::uint64_t got, std::uint64_t wanted) {
  return std::string(what) + ": got " + std::to_string(got) + ", wanted " + std::to_string(wanted);
}

// What a detection should report, worked out on the bytes in memory by
// offsets alone, without streams: a second reading of the same rules to
// compare the stream-based reader against.
struct Expected {
  bool ok = false;
  // Set as soon as the "Audi" tag matches, so it can be true while ok is false. CheckDetect
  // compares both flags even for refused input.
  bool isContainer = false;
  AudioParams params{};
  // Meaningful only when ok is true: the offset of the first payload byte, where the stream reader
  // must have stopped.
  std::uint64_t payloadOffset = 0;
};

Expected ExpectedDetection(const std::uint8_t* data, std::size_t size, ChunkPadding padding) {
  Expected e;
  if (size < 4) return e;
  if (HasTag(data, "Audi")) {
    e.isContainer = true;
    if (size < 16) return e;
    const std::uint16_t code = LoadBE16(data + 4);
    const std::uint8_t channels = data[6];
    const std::uint8_t width = data[7];
    if (code != kFormatCodeIma && code != kFormatCodeNuv) return e;
    if (channels != 1 && channels != 2) return e;
    // Width 3 falls in the gap between 2 and the range 4 to 8, and is refused.
    if (width != 2 && (width < 4 || width > 8)) return e;
    e.params = {width, channels, LoadBE16(data + 8), CodecModeForContainer(code, width),
                LoadBE32(data + 12)};
    e.payloadOffset = 16;
    e.ok = true;
    return e;
  }
  // 64 bits wide, so adding a 32-bit chunk size cannot wrap round to an earlier position; an
  // oversized chunk simply lands past the end and fails the next bounds test.
  std::uint64_t pos = 4;
  if (HasTag(data, "RIFF")) {
    if (size < 12 || !HasTag(data + 8, "WAVE")) return e;
    // With a RIFF wrapper the chunks start at 12, after the tag, the size and "WAVE". A file that
    // opens directly with "WAVE" has them at 4. The RIFF size itself is not consulted.
    pos = 12;
  } else if (!HasTag(data, "WAVE")) {
    return e;
  }
  bool haveFmt = false;
  // A zero byte after an odd body is its pad, for the RIFF walk.
  const auto Pad = [&](std::uint32_t chunkSize) {
    // The byte is skipped only if it is zero. After a 3-byte body, a following 0 moves the walk on
    // by 4 in all, while a nonzero byte is taken as the first letter of the next tag.
    if (padding == ChunkPadding::kRiff && chunkSize % 2 == 1 && pos < size && data[pos] == 0) ++pos;
  };
  for (;;) {
    // The way out when no usable data chunk turns up. Each pass moves on by at least the 8 header
    // bytes, so the loop ends.
    if (pos + 8 > size) return e;
    const std::uint8_t* header = data + pos;
    const std::uint32_t chunkSize = LoadLE32(header + 4);
    pos += 8;
    if (HasTag(header, "fmt ")) {
      std::uint8_t body[16] = {};
      // A short chunk leaves the rest of body zero: with 14 bytes the bit depth reads as 0 and the
      // input is refused. A longer one, say 18 bytes, has its first 16 read, and the whole size is
      // skipped below.
      const std::uint64_t wanted = std::min<std::uint64_t>(chunkSize, 16);
      if (pos + wanted > size) return e;
      std::memcpy(body, data + pos, static_cast<std::size_t>(wanted));
      pos += chunkSize;
      const std::uint16_t bits = LoadLE16(body + 14);
      const std::uint16_t channels = LoadLE16(body + 2);
      if (LoadLE16(body) != 1 || (channels != 1 && channels != 2) ||
          (bits != 4 && bits != 8 && bits != 16))
        return e;
      // Mode and length stay 0 here; the length is filled in by the data chunk. A second "fmt "
      // chunk before the data replaces the values of the first.
      e.params = {bits, channels, LoadLE32(body + 4), 0, 0};
      haveFmt = true;
      Pad(chunkSize);
    } else if (HasTag(header, "data")) {
      // Data ahead of any "fmt " chunk, or with a size of 0, makes the whole input refused.
      if (!haveFmt || chunkSize == 0) return e;
      // The declared size is kept as it stands, even if the file is shorter. CheckConvert does the
      // clipping to the bytes really there.
      e.params.dataLength = chunkSize;
      e.payloadOffset = pos;
      e.ok = true;
      return e;
    } else {
      pos += chunkSize;
      Pad(chunkSize);
    }
  }
}

// The bytes are copied into the stream's own string, so each call gives an independent stream
// positioned at the start.
std::istringstream MemoryStream(const std::uint8_t* data, std::size_t size) {
  return std::istringstream(std::string(reinterpret_cast<const char*>(data), size),
                            std::ios::in | std::ios::binary);
}

// A small deterministic generator for cut lengths.
struct Cuts {
  std::uint32_t state;
  // Gives a value from 0 to bound - 1, so bound must not be 0. The low 8 bits are dropped because
  // in a generator of this kind they repeat with a short period.
  std::uint32_t Next(std::uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  }
};

// Filler for output space the codec must leave alone.
constexpr std::uint8_t kCanary = 0xA5;

// How far past a reported count the canary is checked: enough to catch a
// count that is short by a block, without making long inputs quadratic.
constexpr std::size_t kCanaryWindow = 1024;

// A start at or beyond the end of the buffer leaves nothing to test and counts as untouched.
bool UntouchedAfter(const Bytes& out, std::size_t from) {
  const std::size_t end = std::min(out.size(), from + kCanaryWindow);
  for (std::size_t i = from; i < end; ++i)
    if (out[i] != kCanary) return false;
  return true;
}

// One run of the decoder over `payload` in the given cut lengths (a cut of 0
// is a call with count 0). Fills `decoded` with what all calls produced.
std::string RunDecoder(NuvAdpcmEntry decoder, std::int32_t mode, std::int32_t channels,
                       const Bytes& payload, Cuts* cuts, Bytes& decoded) {
  // Exactly the room the contract grants, so a write past it is a heap overflow.
  Bytes out(8 * payload.size(), kCanary);
  // The all-zero call comes before the first block of each run. CheckDecoder compares two runs on
  // the same entry, which is fair only if neither carries state over from the one before.
  decoder(0, 0, 0, nullptr, 0, nullptr);
  std::size_t consumed = 0;
  std::size_t produced = 0;
  while (consumed < payload.size()) {
    std::size_t block = std::min<std::size_t>(128, payload.size() - consumed);
    // The cut ranges from 0 to 299. A cut of 0 leaves consumed where it was, and the loop goes
    // round again with the next one.
    if (cuts) block = std::min<std::size_t>(cuts->Next(300), payload.size() - consumed);
    const std::int32_t result =
        decoder(NUVADPCM_INTERFACE, channels, mode, payload.data() + consumed,
                static_cast<std::int32_t>(block), out.data() + produced);
    // The result counts 16-bit values, hence the doubling. The negative test must come first, as
    // the cast would turn -1 into a huge number. For a 10-byte payload the room is 80 bytes; with
    // 64 already produced, a result of up to 8 passes.
    if (result < 0 || 2 * static_cast<std::uint64_t>(result) > out.size() - produced)
      return Describe("decoder result outside its room", static_cast<std::uint64_t>(result),
                      (out.size() - produced) / 2);
    if (block == 0 && result != 0) return "decoder produced values from a call of 0 bytes";
    produced += 2 * static_cast<std::size_t>(result);
    consumed += block;
    // Checked after each call, since the next call writes from this very position and would cover
    // up a stray byte.
    if (!UntouchedAfter(out, produced)) return "decoder wrote past the values it reported";
  }
  // Trimmed to what was reported, so comparing two runs compares their lengths as well as their
  // contents.
  decoded.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(produced));
  return {};
}

// Decodes the payload twice, in blocks of 128 bytes and in seeded cuts, and demands identical
// output: where a call ends must not influence the values. The same seed repeats the same cuts, so
// a failure can be replayed.
std::string CheckDecoder(NuvAdpcmEntry decoder, std::int32_t mode, std::int32_t channels,
                         std::uint16_t seed, const Bytes& payload) {
  Bytes blocked, cut;
  if (std::string why = RunDecoder(decoder, mode, channels, payload, nullptr, blocked);
      !why.empty())
    return why;
  Cuts cuts{seed};
  if (std::string why = RunDecoder(decoder, mode, channels, payload, &cuts, cut); !why.empty())
    return "random cuts: " + why;
  if (blocked != cut) return "random cuts decode differently from blocks of 128 bytes";
  return {};
}

// Feeds 64 values at a time and checks counts and bounds, not the encoded content. An odd last
// byte is dropped: 7 bytes of input make 3 samples.
std::string CheckEncoder(NuvAdpcmEntry encoder, std::int32_t mode, std::int32_t channels,
                         const Bytes& pcm) {
  // The samples as 16-bit values in their own aligned buffer.
  std::vector<std::int16_t> samples(pcm.size() / 2);
  // An empty vector may hand out a null pointer, which memcpy does not allow even for a length of
  // 0.
  if (!samples.empty()) std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
  Bytes out(2 * samples.size(), kCanary);
  encoder(0, 0, 0, nullptr, 0, nullptr);
  std::size_t consumed = 0;  // values
  std::size_t produced = 0;  // bytes
  while (consumed < samples.size()) {
    const std::size_t count = std::min<std::size_t>(64, samples.size() - consumed);
    const std::int32_t result =
        encoder(NUVADPCM_INTERFACE, channels, mode, samples.data() + consumed,
                static_cast<std::int32_t>(count), out.data() + produced);
    // Unlike the decoder's result, this one is in bytes and is compared without doubling. The room
    // is two bytes per sample, as much as the PCM itself.
    if (result < 0 || static_cast<std::uint64_t>(result) > out.size() - produced)
      return Describe("encoder result outside its room", static_cast<std::uint64_t>(result),
                      out.size() - produced);
    produced += static_cast<std::size_t>(result);
    consumed += count;
    if (!UntouchedAfter(out, produced)) return "encoder wrote past the bytes it reported";
  }
  return {};
}

// A call the entry cannot honour: it returns 0 and writes nothing.
std::string CheckRefused(NuvAdpcmEntry entry, const char* name, std::int32_t interfaceId,
                         std::int32_t channels, std::int32_t mode, const Bytes& input) {
  // The extra element gives an odd last byte a place (7 bytes need 4 values) and keeps the pointer
  // valid for empty input, so a refusal cannot be put down to a missing buffer.
  std::vector<std::int16_t> in(input.size() / 2 + 1);
  if (!input.empty()) std::memcpy(in.data(), input.data(), input.size());
  Bytes out(8 * input.size() + 8, kCanary);
  entry(0, 0, 0, nullptr, 0, nullptr);
  const std::int32_t result = entry(interfaceId, channels, mode, in.data(),
                                    static_cast<std::int32_t>(input.size() / 2), out.data());
  if (result != 0 || !UntouchedAfter(out, 0))
    return std::string(name) + " honoured a call it must refuse (interface " +
           std::to_string(interfaceId) + ", channels " + std::to_string(channels) + ", mode " +
           std::to_string(mode) + ")";
  return {};
}

// A file that cannot be opened gives an empty result, the same as an empty file; a caller that
// must tell them apart has to ask for existence separately.
Bytes ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteWhole(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // One test covers all three steps, because a failed open or write leaves the stream in a failed
  // state that flush does not clear.
  return static_cast<bool>(out.flush());
}

// Runs one conversion and collects the messages ConvertFile would show.
std::vector<std::string> Convert(const std::string& in, const std::string& out,
                                 const std::string& codecDirectory) {
  ConversionOptions options;
  options.codecDirectory = codecDirectory;
  // Qualified because this helper bears the same name as the library function it wraps.
  const ConversionResult result = nuv::Convert(in.c_str(), out.c_str(), options);
  if (result.ok()) return {};
  return {MessageFor(result, in, out)};
}

// Bytes of 16-bit data a WAV payload of `bytes` bytes widens to.
std::uint64_t WidenedLength(std::int32_t bitsPerSample, std::uint64_t bytes) {
  // A 4-bit byte holds two samples of two bytes each, so 100 bytes widen to 400; at 8 bits they
  // widen to 200, and at 16 bits they stay 100.
  return bitsPerSample == 4 ? 4 * bytes : bitsPerSample == 8 ? 2 * bytes : bytes;
}

// Takes the parameters of the container that was converted; channels and rate must carry over
// unchanged. For 1000 bytes of PCM the file is 1044 bytes, its data size 1000 and its RIFF size
// 1036.
std::string CheckWavOutput(const Bytes& out, const AudioParams& in, std::uint64_t present) {
  if (out.size() < kWavHeaderBytes) return Describe("WAV output too short", out.size(), 44);
  const std::uint8_t* h = out.data();
  const std::uint64_t payload = out.size() - kWavHeaderBytes;
  if (!HasTag(h, "RIFF") || !HasTag(h + 8, "WAVE") || !HasTag(h + 12, "fmt ") ||
      !HasTag(h + 36, "data") || LoadLE32(h + 16) != 16)
    return "WAV output header is not the canonical 44 bytes";
  if (LoadLE32(h + 40) != payload) return Describe("WAV data size", LoadLE32(h + 40), payload);
  if (LoadLE32(h + 4) != out.size() - 8)
    return Describe("RIFF size", LoadLE32(h + 4), out.size() - 8);
  if (LoadLE16(h + 20) != 1 || LoadLE16(h + 34) != 16 ||
      LoadLE16(h + 22) != static_cast<std::uint32_t>(in.channels) ||
      LoadLE32(h + 24) != in.sampleRate)
    return "WAV output format fields disagree with the container";
  if (payload % 2 != 0) return "WAV output holds half a sample";
  // An upper bound, not an exact count: the densest accepted width is 2 bits, where one byte holds
  // four samples and so yields 8 bytes of PCM.
  if (payload > 8 * present)
    return Describe("more PCM than the payload allows", payload, 8 * present);
  return {};
}

std::string CheckContainerOutput(const Bytes& out, const AudioParams& in, std::uint64_t present) {
  if (out.size() < 16) return Describe("container output too short", out.size(), 16);
  const std::uint8_t* h = out.data();
  const std::uint64_t payload = out.size() - 16;
  if (!HasTag(h, "Audi") || LoadBE16(h + 4) != kFormatCodeIma || h[7] != 4 || h[10] != 0 ||
      h[11] != 0)
    return "container output header is not mode 0";
  // The header has 16 bits for the rate, so only the low half can match: 96000 is stored as 30464.
  if (h[6] != in.channels || LoadBE16(h + 8) != (in.sampleRate & 0xFFFFu))
    return "container output channels or rate disagree with the WAV file";
  if (LoadBE32(h + 12) != payload)
    return Describe("container dataLength", LoadBE32(h + 12), payload);
  const std::uint64_t room = WidenedLength(in.bitsPerSample, present);
  if (payload > room) return Describe("more ADPCM than the samples allow", payload, room);
  return {};
}

}  // namespace

std::string CheckDetect(const std::uint8_t* data, std::size_t size) {
  // Runs 0 and 1 use no padding, runs 2 and 3 the RIFF rule. Each mode is tried twice on a fresh
  // stream, so a result that depends on an earlier call would show.
  for (int run = 0; run < 4; ++run) {
    const ChunkPadding padding = run < 2 ? ChunkPadding::kNone : ChunkPadding::kRiff;
    const Expected expected = ExpectedDetection(data, size, padding);
    std::istringstream input = MemoryStream(data, size);
    const Detection detection = DetectInputFormat(input, padding);
    const bool ok = detection.accepted();
    const bool isContainer = detection.isContainer();
    const AudioParams& p = detection.params;
    if (ok != expected.ok) return Describe("detection result", ok, expected.ok);
    if (isContainer != expected.isContainer)
      return Describe("isContainer", isContainer, expected.isContainer);
    // For a refused input neither the parameters nor the stream position are held to anything.
    if (!ok) continue;
    const AudioParams& e = expected.params;
    if (p.bitsPerSample != e.bitsPerSample || p.channels != e.channels ||
        p.sampleRate != e.sampleRate || p.codecMode != e.codecMode || p.dataLength != e.dataLength)
      return "detected values differ from the header's";
    // tellg gives -1 on a failed stream, so that is ruled out before the cast to unsigned.
    const auto at = input.tellg();
    if (at < 0 || static_cast<std::uint64_t>(at) != expected.payloadOffset)
      return Describe("input position after detection", static_cast<std::uint64_t>(at),
                      expected.payloadOffset);
  }
  return {};
}

// Byte 0 picks the mode, byte 1 the flags, and bytes 2 and 3 the cut seed, low byte first; the
// payload follows the prefix. Inputs shorter than the prefix pass without a call. The flags then
// choose between encoder and decoder, and between a proper call and one that must be refused.
std::string CheckCodec(NuvAdpcmEntry encoder, NuvAdpcmEntry decoder, const std::uint8_t* data,
                       std::size_t size) {
  if (size < kCodecPrefixBytes) return {};
  constexpr std::size_t kModeCount = std::size(kCodecModes);
  const std::size_t modeIndex = data[0] % kModeCount;
  const std::int32_t mode = kCodecModes[modeIndex];
  // Relies on the accepted modes standing first in kCodecModes; a new one added behind the refused
  // ones would be tested as a refusal.
  const bool known = modeIndex < kAcceptedModes;
  const std::uint8_t flags = data[1];
  const std::int32_t channels = (flags & kCodecFlagStereo) ? 2 : 1;
  const std::uint16_t seed = static_cast<std::uint16_t>(data[2] | (data[3] << 8));
  const Bytes payload(data + kCodecPrefixBytes, data + size);
  const bool encode = (flags & kCodecFlagEncode) != 0;
  const NuvAdpcmEntry entry = encode ? encoder : decoder;
  const char* name = encode ? "encoder" : "decoder";

  // Comes before the bad-call flag, so that the mode is the sole reason for refusal: interface and
  // channels are valid here.
  if (!known) return CheckRefused(entry, name, NUVADPCM_INTERFACE, channels, mode, payload);
  if (flags & kCodecFlagBadCall) {
    // Interface values near the right one, and channel counts outside 1 and 2.
    constexpr std::int32_t kBadInterfaces[] = {3, 5, 0, -4};
    constexpr std::int32_t kBadChannels[] = {0, 3, -1, 256};
    // Bits 4-5 pick the interface and bits 6-7 the channel count: a high nibble of 9 gives
    // interface 5 and -1 channels. Each goes into a call of its own with the other argument valid,
    // so one refusal cannot mask the other.
    const std::int32_t badInterface = kBadInterfaces[(flags >> 4) & 3];
    const std::int32_t badChannels = kBadChannels[(flags >> 6) & 3];
    if (std::string why = CheckRefused(entry, name, badInterface, channels, mode, payload);
        !why.empty())
      return why;
    return CheckRefused(entry, name, NUVADPCM_INTERFACE, badChannels, mode, payload);
  }
  return encode ? CheckEncoder(encoder, mode, channels, payload)
                : CheckDecoder(decoder, mode, channels, seed, payload);
}

// Uses fixed file names inside workDir, which must exist already and must not be shared by checks
// running at the same time.
std::string CheckConvert(const std::uint8_t* data, std::size_t size, const std::string& workDir,
                         const std::string& codecDirectory) {
  const std::string in = workDir + "/input";
  const std::string out = workDir + "/output";
  const std::string back = workDir + "/back";
  std::error_code ec;
  // Clears the output of the previous input, which could otherwise pass for this one's. The error
  // code is ignored, as there may be no such file yet.
  std::filesystem::remove(out, ec);
  if (!WriteWhole(in, data, size)) return "cannot write the input file";

  std::istringstream probe = MemoryStream(data, size);
  const Detection detection = DetectInputFormat(probe);
  const bool recognised = detection.accepted();
  const bool isContainer = detection.isContainer();
  const AudioParams params = detection.params;
  // The payload really in the file: a header claiming 5000 bytes with 1000 left gives 1000. The
  // stream position is used only after acceptance, when it marks the start of the payload.
  const std::uint64_t present =
      recognised ? std::min<std::uint64_t>(params.dataLength,
                                           size - static_cast<std::uint64_t>(probe.tellg()))
                 : 0;

  const std::vector<std::string> texts = Convert(in, out, codecDirectory);
  if (texts.size() > 1) return Describe("messages shown by one call", texts.size(), 1);
  if (ReadWhole(in) != Bytes(data, data + size)) return "the conversion changed its input";
  const Bytes output = ReadWhole(out);
  if (!recognised) {
    if (texts.size() != 1 || texts[0] != kMsgInvalidFormat)
      return "an unrecognised input did not show \"" + kMsgInvalidFormat + "\"";
    // Existence is asked separately because ReadWhole gives empty bytes for a missing file too;
    // the output must be there and hold nothing.
    if (!std::filesystem::exists(out) || !output.empty())
      return "an unrecognised input left an output that is not empty";
    return {};
  }
  if (!texts.empty()) return "a recognised input showed \"" + texts[0] + "\"";
  if (std::string why = isContainer ? CheckWavOutput(output, params, present)
                                    : CheckContainerOutput(output, params, present);
      !why.empty())
    return why;

  // What the library writes, it reads back. A WAV file with no samples is the
  // one output that is not an input.
  if (isContainer && output.size() == kWavHeaderBytes) return {};
  const std::vector<std::string> again = Convert(out, back, codecDirectory);
  if (!again.empty()) return "converting the output back showed \"" + again[0] + "\"";
  std::istringstream outProbe = MemoryStream(output.data(), output.size());
  const Detection outDetection = DetectInputFormat(outProbe);
  if (!outDetection.accepted()) return "the output is not recognised";
  const AudioParams& outParams = outDetection.params;
  const bool outIsContainer = outDetection.isContainer();
  const Bytes returned = ReadWhole(back);
  const std::uint64_t outPayload = output.size() - (outIsContainer ? 16 : kWavHeaderBytes);
  // The checks swap sides on the way back: a container output must return as WAV and a WAV output
  // as a container, judged against the parameters detected in the output, not those of the first
  // input.
  return outIsContainer ? CheckWavOutput(returned, outParams, outPayload)
                        : CheckContainerOutput(returned, outParams, outPayload);
}

}  // namespace nuv::fuzz
