// Codes and decodes the standard formats piece by piece, wherever the caller cuts the input.
// Create turns a FormatChoice into a coder, Push appends what is ready to the caller's vector and
// Finish flushes what was held back. The encoder writes a stream header before its first data and
// can build the final one only after Finish. The decoder gathers the header, lets Judge pick the
// codec from it, decodes into decoded_ through Data and hands out whole frames through Give. Its
// first refusal stays in failed_ and is returned by later calls. Report copies an outcome into the
// caller's sized struct.
#define NUVAUDIO_BUILDING 1
#include "format_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace nuv {
namespace {

using codecs::G711Law;
using codecs::ImaArithmetic;

// Report casts a FormatError straight to the public reason, so both lists must keep the same
// numbers; these three pin them.
static_assert(NUV_REASON_FMT_CODEC == static_cast<int>(FormatError::kFmtCodec));
static_assert(NUV_REASON_DATA_STEP_INDEX == static_cast<int>(FormatError::kDataStepIndex));
static_assert(NUV_REASON_DATA_PREDICTOR == static_cast<int>(FormatError::kDataPredictor));

// A value that none of the tests names, the default included, is not refused but settled by the
// container: shift-add for WAV, product for raw streams.
ImaArithmetic Arithmetic(const FormatChoice& o, bool wav) {
  if (o.arithmetic == NUV_IMA_PRODUCT) return ImaArithmetic::kProduct;
  if (o.arithmetic == NUV_IMA_SHIFT_ADD) return ImaArithmetic::kShiftAdd;
  if (o.arithmetic == NUV_IMA_EITHER) return ImaArithmetic::kEither;
  return wav ? ImaArithmetic::kShiftAdd : ImaArithmetic::kProduct;
}

// MS ADPCM's arithmetic, or false for a value that names none.
bool MsArithmeticOf(const FormatChoice& o, codecs::MsArithmetic& out) {
  // `out` is left alone when the answer is false. Judge relies on that to keep the floor
  // arithmetic it set beforehand.
  switch (o.arithmetic) {
    case NUV_IMA_DEFAULT:
    case NUV_MS_FLOOR: out = codecs::MsArithmetic::kFloor; return true;
    case NUV_MS_TRUNCATE: out = codecs::MsArithmetic::kTruncate; return true;
    case NUV_IMA_EITHER: out = codecs::MsArithmetic::kEither; return true;
    default: return false;
  }
}

// The MS ADPCM block size an encode asks for, or 0 when none fits.
std::uint32_t MsBlockAlign(const FormatChoice& o, std::uint32_t channels, std::uint32_t rate) {
  // A block align given by the caller wins over the samples per block. It must yield a usable
  // sample count, and both numbers must fit 16 bits.
  if (o.blockAlign) {
    const std::uint32_t spb = codecs::MsAdpcmSamplesPerBlock(o.blockAlign, channels);
    return spb && spb <= 0xFFFF && o.blockAlign <= 0xFFFF ? o.blockAlign : 0;
  }
  if (o.samplesPerBlock) return codecs::MsAdpcmBlockAlign(o.samplesPerBlock, channels);
  return codecs::MsAdpcmDefaultBlockAlign(rate, channels);
}

// The IMA block size an encode asks for, or 0 when none fits: the block
// align and the samples per block must both fit their 16-bit fmt fields.
std::uint32_t ImaBlockAlign(const FormatChoice& o, std::uint32_t channels, std::uint32_t rate) {
  // Both limits are needed: a mono block of 40000 bytes fits its field, but its 79993 samples do
  // not fit theirs.
  if (o.blockAlign) {
    const std::uint32_t spb = codecs::ImaWavSamplesPerBlock(o.blockAlign, channels);
    return spb && spb <= 0xFFFF && o.blockAlign <= 0xFFFF ? o.blockAlign : 0;
  }
  if (o.samplesPerBlock) return codecs::ImaWavBlockAlign(o.samplesPerBlock, channels);
  return codecs::ImaWavDefaultBlockAlign(rate, channels);
}

// Used both for the table written into an encoded file's header and for decoding a file that
// brings none.
std::vector<WavMsCoefficients> StandardMsCoefficients() {
  return {std::begin(codecs::kMsStandardCoefficients), std::end(codecs::kMsStandardCoefficients)};
}

// Anything but greedy means the search, so an unknown value is not refused here.
codecs::ImaEncoder ImaEncoderOf(const FormatChoice& o) {
  return o.encoder == NUV_ENCODER_GREEDY ? codecs::ImaEncoder::kGreedy
                                         : codecs::ImaEncoder::kSearch;
}

// Meant for the raw forms alone: NUV_FORMAT_IMA_RAW has the first value in the high nibble, the
// other form in the low one.
codecs::NibbleOrder OrderOf(int format) {
  return format == NUV_FORMAT_IMA_RAW ? codecs::NibbleOrder::kHighFirst
                                      : codecs::NibbleOrder::kLowFirst;
}

// The bytes of the data chunk `format` holds for `frames` frames.
std::uint64_t WavDataBytes(const WavCodedFormat& format, std::uint64_t frames) {
  // PCM and G.711 have one frame per block align. ADPCM is rounded up to whole blocks: 1000 frames
  // at 505 per 256-byte block take 2 blocks, 512 bytes. `samplesPerBlock` must not be 0 for those
  // two.
  if (format.formatTag != kWavTagImaAdpcm && format.formatTag != kWavTagMsAdpcm)
    return frames * format.blockAlign;
  return (frames + format.samplesPerBlock - 1) / format.samplesPerBlock * format.blockAlign;
}

Outcome TooLong() {
  Outcome o;
  o.status = NUV_ERROR_INVALID_ARGUMENT;
  o.detail = NUV_DETAIL_TOO_LONG;
  return o;
}

}  // namespace

// Fills a whole result first and then copies only as many bytes as the caller's `size` allows, so
// a shorter struct is not overrun and the tail of a longer one is left alone. A null `out` still
// returns the status.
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
    // Marks which header fields below hold values; without a WAV none of them is set.
    full.fields = NUV_FIELD_FORMAT_TAG | NUV_FIELD_CHANNELS | NUV_FIELD_SAMPLE_RATE |
                  NUV_FIELD_BITS | NUV_FIELD_DATA_LENGTH;
    full.format_tag = f.formatTag;
    full.channels = f.channels;
    full.sample_rate = f.sampleRate;
    full.bits_per_sample = f.bitsPerSample;
    full.data_length = o.wav->dataDeclared;
  }
  // Read before the copy and put into `full`, because the copy covers the caller's `size` field
  // too and must leave it unchanged.
  const std::uint32_t size = out->size;
  full.size = size;
  std::memcpy(out, &full, std::min<std::size_t>(size, sizeof full));
  return o.status;
}

Outcome Invalid() {
  Outcome o;
  o.status = NUV_ERROR_INVALID_ARGUMENT;
  return o;
}

Outcome NoMemory() {
  Outcome o;
  o.status = NUV_ERROR_FILE_ACCESS;
  o.detail = NUV_DETAIL_NO_MEMORY;
  return o;
}

// The outcome borrows `wav`, which points into a decoder, so it must not be used after that
// decoder is gone. It is null when the header itself was refused.
Outcome Refused(FormatError reason, const WavCodedFile* wav) {
  Outcome o;
  o.status = NUV_ERROR_INVALID_FORMAT;
  o.reason = reason;
  o.wav = wav;
  return o;
}

// Relies on the constants from PCM to A-law WAV being consecutive; MS is tested apart. A new
// constant inside the range would count as a WAV form.
bool IsWavFormat(int format) {
  return (format >= NUV_FORMAT_PCM_WAV && format <= NUV_FORMAT_ALAW_WAV) ||
         format == NUV_FORMAT_MS_WAV;
}

// NUV_FORMAT_AUTO is no format of its own, so the decoder tests for it separately.
bool IsStandardFormat(int format) {
  return (format >= NUV_FORMAT_PCM_WAV && format <= NUV_FORMAT_ALAW) || format == NUV_FORMAT_MS_WAV;
}

// Three 32-bit header values must hold: the frame count, the data size with room for the headers,
// and the bytes per second. Testing the frames first keeps the product in WavDataBytes far below
// 64 bits. Stereo 16-bit PCM passes up to 1073741807 frames, as 4294967231 / 4 is rounded down.
bool WavFieldsFit(const WavCodedFormat& format, std::uint64_t frames) {
  constexpr std::uint64_t kField = std::numeric_limits<std::uint32_t>::max();
  constexpr std::uint64_t kHeaders = 64;  // RIFF, fmt, fact and data headers, the pad byte
  const std::uint64_t perBlock = format.samplesPerBlock ? format.samplesPerBlock : 1;
  return frames <= kField && WavDataBytes(format, frames) <= kField - kHeaders &&
         std::uint64_t{format.sampleRate} * format.blockAlign / perBlock <= kField;
}

// ---- Encoding ------------------------------------------------------------

Outcome FormatEncoder::Create(const FormatChoice& o, std::uint32_t channels, std::uint32_t rate,
                              std::unique_ptr<FormatEncoder>& made) {
  // Cleared first, so a refusal never leaves an earlier coder in place.
  made.reset();
  if ((channels != 1 && channels != 2) || !IsStandardFormat(o.format)) return Invalid();
  std::unique_ptr<FormatEncoder> e(new FormatEncoder());
  e->format_id_ = o.format;
  e->wav_ = IsWavFormat(o.format);
  e->channels_ = channels;
  WavCodedFormat& format = e->format_;
  format.channels = static_cast<std::uint16_t>(channels);
  format.sampleRate = rate;
  switch (o.format) {
    // The tag and the bits keep the defaults of WavCodedFormat, which must therefore describe
    // 16-bit PCM.
    case NUV_FORMAT_PCM_WAV: format.blockAlign = static_cast<std::uint16_t>(2 * channels); break;
    case NUV_FORMAT_ULAW_WAV:
    case NUV_FORMAT_ALAW_WAV:
    case NUV_FORMAT_ULAW:
    case NUV_FORMAT_ALAW: {
      const bool ulaw = o.format == NUV_FORMAT_ULAW_WAV || o.format == NUV_FORMAT_ULAW;
      e->law_ = ulaw ? G711Law::kUlaw : G711Law::kAlaw;
      format.formatTag = ulaw ? kWavTagUlaw : kWavTagAlaw;
      format.blockAlign = static_cast<std::uint16_t>(channels);
      format.bitsPerSample = 8;
      break;
    }
    case NUV_FORMAT_IMA_WAV: {
      const std::uint32_t align = ImaBlockAlign(o, channels, rate);
      if (align == 0) return Invalid();
      format.formatTag = kWavTagImaAdpcm;
      format.blockAlign = static_cast<std::uint16_t>(align);
      format.bitsPerSample = 4;
      // Worked out again from the align, so the header agrees with the blocks the coder makes,
      // whichever option chose them.
      format.samplesPerBlock =
          static_cast<std::uint16_t>(codecs::ImaWavSamplesPerBlock(align, channels));
      e->imaWav_.emplace(Arithmetic(o, true), ImaEncoderOf(o), channels, align);
      break;
    }
    case NUV_FORMAT_MS_WAV: {
      codecs::MsArithmetic arithmetic;
      const std::uint32_t align = MsBlockAlign(o, channels, rate);
      if (align == 0 || !MsArithmeticOf(o, arithmetic)) return Invalid();
      format.formatTag = kWavTagMsAdpcm;
      format.blockAlign = static_cast<std::uint16_t>(align);
      format.bitsPerSample = 4;
      format.samplesPerBlock =
          static_cast<std::uint16_t>(codecs::MsAdpcmSamplesPerBlock(align, channels));
      e->ms_.emplace(
          arithmetic,
          o.encoder == NUV_ENCODER_GREEDY ? codecs::MsEncoder::kGreedy : codecs::MsEncoder::kSearch,
          channels, align);
      // Kept because each header is built anew and needs the table again.
      e->coefficients_ = StandardMsCoefficients();
      break;
    }
    default:  // the raw IMA forms
      // The only codec here that takes the decision delay.
      e->imaRaw_.emplace(Arithmetic(o, false), OrderOf(o.format), ImaEncoderOf(o), channels,
                         o.delay);
      break;
  }
  // With no frames yet the data size is 0, so this tests the byte rate: stereo PCM at 2000000000
  // Hz would need 8000000000, which is past 32 bits.
  if (e->wav_ && !WavFieldsFit(format, 0)) return TooLong();
  made = std::move(e);
  return {};
}

// The block codecs count their own frames. Elsewhere the division drops an unfinished frame: three
// stereo values are one frame, matching the value Push holds back uncoded.
std::uint64_t FormatEncoder::Frames() const {
  if (imaWav_) return imaWav_->Frames();
  if (ms_) return ms_->Frames();
  return values_ / channels_;
}

std::vector<std::uint8_t> FormatEncoder::Header() const {
  if (!wav_) return {};
  if (!finished_) return WavCodedStreamHeader(format_, coefficients_);
  // The casts hold only if the sizes fit 32 bits. Callers test that before they ask: Encode
  // through WavFieldsFit, nuv_encoder_header through HeaderFits.
  return WavCodedHeader(format_, static_cast<std::uint32_t>(dataBytes_),
                        static_cast<std::uint32_t>(Frames()), coefficients_);
}

void FormatEncoder::Push(const std::int16_t* values, std::size_t count,
                         std::vector<std::uint8_t>& out) {
  // headerBytes_ also tells whether the header was written. A push of no values therefore yields
  // the header alone, which nuv_encoder_create and Finish both use.
  if (wav_ && headerBytes_ == 0) {
    const std::vector<std::uint8_t> header = WavCodedStreamHeader(format_, coefficients_);
    out.insert(out.end(), header.begin(), header.end());
    headerBytes_ = header.size();
  }
  values_ += count;
  // Taken after the header went out, so dataBytes_ counts the data alone.
  const std::size_t before = out.size();
  // Only stereo PCM and G.711 need the carry here; the ADPCM coders are given the values as they
  // come.
  if (wav_ && !imaWav_ && !ms_ && channels_ == 2) {
    // A WAV holds whole frames: a value waits for the rest of its frame.
    if (carry_ >= 0 && count > 0) {
      // Two pushes of 3 values show the path: the first codes 2 and keeps 1, the second joins that
      // one with its first value and then codes the other 2.
      const std::int16_t frame[2] = {static_cast<std::int16_t>(carry_), values[0]};
      Code(frame, 2, out);
      carry_ = -1;
      ++values;
      --count;
    }
    // Stored unsigned, so a sample of -1 becomes 65535 and is not mistaken for the -1 that means
    // an empty carry.
    if (count % 2) carry_ = static_cast<std::uint16_t>(values[--count]);
  }
  Code(values, count, out);
  dataBytes_ += out.size() - before;
}

void FormatEncoder::Code(const std::int16_t* values, std::size_t count,
                         std::vector<std::uint8_t>& out) {
  const std::size_t before = out.size();
  switch (format_id_) {
    case NUV_FORMAT_PCM_WAV:
      out.resize(before + 2 * count);
      for (std::size_t i = 0; i < count; ++i) {
        // Split by hand, low byte first, so the output does not depend on the host's byte order:
        // -2 becomes FE FF.
        const auto v = static_cast<std::uint16_t>(values[i]);
        out[before + 2 * i] = static_cast<std::uint8_t>(v);
        out[before + 2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
      }
      break;
    case NUV_FORMAT_ULAW_WAV:
    case NUV_FORMAT_ALAW_WAV:
    case NUV_FORMAT_ULAW:
    case NUV_FORMAT_ALAW:
      out.resize(before + count);
      codecs::G711EncodeBuffer(law_, values, count, out.data() + before);
      break;
    case NUV_FORMAT_IMA_WAV: imaWav_->Push(values, count, out); break;
    case NUV_FORMAT_MS_WAV: ms_->Push(values, count, out); break;
    default: imaRaw_->Push(values, count, out); break;
  }
}

void FormatEncoder::Finish(std::vector<std::uint8_t>& out) {
  // A second call must not flush the codecs or count their bytes again.
  if (finished_) return;
  Push(nullptr, 0, out);  // the header of an empty stream
  // Taken after the push above, which has already counted its own bytes and may have written the
  // header.
  const std::size_t before = out.size();
  if (imaWav_) imaWav_->Finish(out);
  if (ms_) ms_->Finish(out);
  if (imaRaw_) imaRaw_->Finish(out);
  dataBytes_ += out.size() - before;
  finished_ = true;
}

// ---- Decoding ------------------------------------------------------------

Outcome FormatDecoder::Create(const FormatChoice& choice, std::uint32_t channels,
                              std::unique_ptr<FormatDecoder>& made) {
  made.reset();
  // NUV_FORMAT_AUTO looks for a WAV header too, and Judge then takes the codec from its tag.
  const bool wav = choice.format == NUV_FORMAT_AUTO || IsWavFormat(choice.format);
  if (!wav && !IsStandardFormat(choice.format)) return Invalid();
  // A WAV may leave the count to its header with 0; a raw stream has nothing else to tell it and
  // needs 1 or 2.
  if (wav ? channels > 2 : (channels != 1 && channels != 2)) return Invalid();
  std::unique_ptr<FormatDecoder> d(new FormatDecoder());
  d->choice_ = choice;
  d->wav_ = wav;
  d->wanted_ = channels;
  if (!wav) {
    d->channels_ = channels;
    d->codec_ = choice.format;
    d->inData_ = true;
    // A raw stream has no declared length, so the limit that Data counts down is set out of reach.
    d->dataLeft_ = UINT64_MAX;
    if (choice.format == NUV_FORMAT_ULAW || choice.format == NUV_FORMAT_ALAW) {
      d->law_ = choice.format == NUV_FORMAT_ULAW ? G711Law::kUlaw : G711Law::kAlaw;
    } else {
      d->imaRaw_.emplace(Arithmetic(choice, false), OrderOf(choice.format), channels);
    }
  }
  made = std::move(d);
  return {};
}

// Drops whatever is still in decoded_, so frames that should reach the caller must be given before
// this is called.
Outcome FormatDecoder::Fail(Outcome o) {
  failed_ = o;
  decoded_.clear();
  return o;
}

// The format the header names, judged as nuv_format_decode always has:
// the channels, then the tag against the format asked for, then the
// tag's own fields.
Outcome FormatDecoder::Judge() {
  const WavCodedFormat& f = file_.format;
  const std::uint32_t ch = f.channels;
  if (ch != 1 && ch != 2) return Refused(FormatError::kFmtChannels, &file_);
  if (wanted_ != 0 && wanted_ != ch) return Refused(FormatError::kFmtChannels, &file_);
  channels_ = ch;
  const int wanted = choice_.format;
  // True when the file has this tag and the caller asked for this format or for any. A known tag
  // that differs from the format asked for ends in the codec refusal below.
  const auto Is = [&](int fmt, std::uint16_t tag) {
    return f.formatTag == tag && (wanted == NUV_FORMAT_AUTO || wanted == fmt);
  };
  if (Is(NUV_FORMAT_PCM_WAV, kWavTagPcm)) {
    if (f.bitsPerSample != 16) return Refused(FormatError::kFmtBits, &file_);
    if (f.blockAlign != 2 * ch) return Refused(FormatError::kFmtBlockAlign, &file_);
    codec_ = NUV_FORMAT_PCM_WAV;
  } else if (Is(NUV_FORMAT_ULAW_WAV, kWavTagUlaw) || Is(NUV_FORMAT_ALAW_WAV, kWavTagAlaw)) {
    if (f.bitsPerSample != 8) return Refused(FormatError::kFmtBits, &file_);
    if (f.blockAlign != ch) return Refused(FormatError::kFmtBlockAlign, &file_);
    codec_ = f.formatTag == kWavTagUlaw ? NUV_FORMAT_ULAW_WAV : NUV_FORMAT_ALAW_WAV;
    law_ = f.formatTag == kWavTagUlaw ? G711Law::kUlaw : G711Law::kAlaw;
  } else if (Is(NUV_FORMAT_IMA_WAV, kWavTagImaAdpcm)) {
    if (f.bitsPerSample != 4) return Refused(FormatError::kFmtBits, &file_);
    // A file may leave its samples per block at 0; any other number must be the one its block
    // align yields.
    const std::uint32_t spb = codecs::ImaWavSamplesPerBlock(f.blockAlign, ch);
    if (spb == 0 || (f.samplesPerBlock != 0 && f.samplesPerBlock != spb))
      return Refused(FormatError::kFmtBlockAlign, &file_);
    codec_ = NUV_FORMAT_IMA_WAV;
    imaWav_.emplace(Arithmetic(choice_, true), ch, f.blockAlign);
    // The padding of the last block goes: "fact" tells the true length.
    if (file_.hasFact) frameCap_ = file_.factFrames;
  } else if (Is(NUV_FORMAT_MS_WAV, kWavTagMsAdpcm)) {
    // Under NUV_FORMAT_AUTO an IMA arithmetic was asked for the IMA files
    // the caller may meet: an MS file decodes with its default.
    codecs::MsArithmetic arithmetic = codecs::MsArithmetic::kFloor;
    if (!MsArithmeticOf(choice_, arithmetic) && choice_.format != NUV_FORMAT_AUTO) return Invalid();
    if (f.bitsPerSample != 4) return Refused(FormatError::kFmtBits, &file_);
    const std::uint32_t spb = codecs::MsAdpcmSamplesPerBlock(f.blockAlign, ch);
    if (spb == 0 || (f.samplesPerBlock != 0 && f.samplesPerBlock != spb))
      return Refused(FormatError::kFmtBlockAlign, &file_);
    // The file's own table; the standard one where its fmt has none.
    const std::vector<WavMsCoefficients> table =
        file_.msCoefficients.empty() ? StandardMsCoefficients() : file_.msCoefficients;
    codec_ = NUV_FORMAT_MS_WAV;
    ms_.emplace(arithmetic, table.data(), table.size(), ch, f.blockAlign);
    if (file_.hasFact) frameCap_ = file_.factFrames;
  } else {
    return Refused(FormatError::kFmtCodec, &file_);
  }
  return {};
}

// Decodes data bytes into decoded_.
Outcome FormatDecoder::Data(const std::uint8_t* bytes, std::size_t size) {
  // Bytes after the declared data are left undecoded and uncounted, so chunks that follow it do no
  // harm.
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, dataLeft_));
  dataLeft_ -= n;
  bytesRead_ += n;
  switch (codec_) {
    case NUV_FORMAT_PCM_WAV:
      decoded_.reserve(decoded_.size() + n / 2 + 1);
      for (std::size_t i = 0; i < n; ++i) {
        // A value may be cut between two pushes. held_ keeps its low byte and is -1 when there is
        // none: 34 and then 12 in hex give 0x1234.
        if (held_ < 0) {
          held_ = bytes[i];
        } else {
          decoded_.push_back(static_cast<std::int16_t>(held_ | (bytes[i] << 8)));
          held_ = -1;
        }
      }
      break;
    case NUV_FORMAT_IMA_WAV:
      if (imaWav_->Push(bytes, n, decoded_) != codecs::ImaWavDecodeStatus::kOk)
        return Refused(FormatError::kDataStepIndex, &file_);
      break;
    case NUV_FORMAT_MS_WAV:
      if (ms_->Push(bytes, n, decoded_) != codecs::MsAdpcmDecodeStatus::kOk)
        return Refused(FormatError::kDataPredictor, &file_);
      break;
    case NUV_FORMAT_IMA_RAW:
    case NUV_FORMAT_IMA_RAW_LE: imaRaw_->Push(bytes, n, decoded_); break;
    default: {  // G.711
      const std::size_t at = decoded_.size();
      decoded_.resize(at + n);
      codecs::G711DecodeBuffer(law_, bytes, n, decoded_.data() + at);
    }
  }
  return {};
}

// Moves the whole frames decoded, up to the frame count of "fact", to `out`.
void FormatDecoder::Give(std::vector<std::int16_t>& out) {
  // framesGiven_ never passes frameCap_, so the subtraction cannot wrap. With 1000 frames in
  // "fact" and blocks of 505, the second block gives only 495.
  const std::uint64_t frames =
      std::min<std::uint64_t>(decoded_.size() / channels_, frameCap_ - framesGiven_);
  const auto values = static_cast<std::size_t>(frames * channels_);
  if (out.empty() && values == decoded_.size()) {
    out.swap(decoded_);  // a whole buffer's values, without a copy
    framesGiven_ += frames;
    return;
  }
  out.insert(out.end(), decoded_.begin(), decoded_.begin() + static_cast<std::ptrdiff_t>(values));
  framesGiven_ += frames;
  // Once the cap is reached the rest is padding. Clearing it keeps it from piling up over later
  // pushes.
  if (framesGiven_ == frameCap_) {
    decoded_.clear();
  } else {
    // What stays behind is an incomplete frame, which waits for its other channel.
    decoded_.erase(decoded_.begin(), decoded_.begin() + static_cast<std::ptrdiff_t>(values));
  }
}

Outcome FormatDecoder::Push(const std::uint8_t* bytes, std::size_t size,
                            std::vector<std::int16_t>& out) {
  if (failed_.status != NUV_OK) return failed_;
  if (!inData_) {
    // The header may arrive over several pushes. `used` tells how much of this one belonged to it,
    // and the bytes after that are decoded in the same call.
    std::size_t used = 0;
    const FormatError read = header_.Push(bytes, size, &used);
    if (read != FormatError::kNone) return Fail(Refused(read, nullptr));
    if (!header_.Done()) return {};
    // Copied before Judge runs, because refusals and State() point at file_.
    file_ = header_.File();
    const Outcome judged = Judge();
    if (judged.status != NUV_OK) return Fail(judged);
    inData_ = true;
    dataLeft_ = file_.dataDeclared;
    bytes += used;
    size -= used;
  }
  const Outcome data = Data(bytes, size);
  // The blocks before a refused one are given, however the bytes were cut.
  Give(out);
  if (data.status != NUV_OK) return Fail(data);
  return {};
}

Outcome FormatDecoder::Finish(std::vector<std::int16_t>& out) {
  if (failed_.status != NUV_OK) return failed_;
  // Input that ends before the data starts is a refusal, with the reason taken from the header
  // reader.
  if (!inData_) return Fail(Refused(header_.Finish(), nullptr));
  if (imaWav_ && imaWav_->Finish(decoded_) != codecs::ImaWavDecodeStatus::kOk)
    return Fail(Refused(FormatError::kDataStepIndex, &file_));
  if (ms_ && ms_->Finish(decoded_) != codecs::MsAdpcmDecodeStatus::kOk)
    return Fail(Refused(FormatError::kDataPredictor, &file_));
  Give(out);
  // An incomplete last frame, or frames beyond the count in "fact", are dropped here.
  decoded_.clear();
  return {};
}

// A refusal already carries its own header pointer or none, so one is added only on success and
// once the header was accepted. The byte counts are filled in either way, two bytes for each value
// given.
Outcome FormatDecoder::State() const {
  Outcome o = failed_;
  if (o.status == NUV_OK && wav_ && inData_) o.wav = &file_;
  o.bytesRead = bytesRead_;
  o.bytesWritten = framesGiven_ * channels_ * 2;
  return o;
}

}  // namespace nuv
