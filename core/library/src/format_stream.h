// The standard formats of nuvaudio_api.h as coders that take their input in
// any amounts: a WAV's header and blocks, or a raw stream, over the
// incremental coders of core/codecs and the header walk of core/formats.
// nuv_format_encode and nuv_format_decode are one push and a finish of
// them, and the streaming objects hold one each, so a file coded whole and
// a stream coded in pieces are one piece of code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "nuv/codecs/g711.h"
#include "nuv/codecs/ima.h"
#include "nuv/codecs/ima_wav.h"
#include "nuv/codecs/ms_adpcm.h"
#include "nuv/formats/format_error.h"
#include "nuv/formats/wav_coded.h"
#include "nuvaudio_api.h"

namespace nuv {

// What a call ended with, as nuv_result carries it.
struct Outcome {
  int status = NUV_OK;
  FormatError reason = FormatError::kNone;
  int detail = NUV_DETAIL_NONE;
  const WavCodedFile* wav = nullptr;
  std::uint64_t bytesRead = 0;
  std::uint64_t bytesWritten = 0;
};

// Fills `out` (NULL: nothing) as far as its size allows; returns the status.
int Report(const Outcome& o, nuv_result* out);
Outcome Invalid();
Outcome NoMemory();
Outcome Refused(FormatError reason, const WavCodedFile* wav = nullptr);

// What a caller asks of a format: nuv_format_options' fields, and the
// delay of the streaming objects' options.
struct FormatChoice {
  std::int32_t format = NUV_FORMAT_IMA_WAV;
  std::int32_t arithmetic = NUV_IMA_DEFAULT;
  std::int32_t encoder = NUV_ENCODER_SEARCH;
  std::uint32_t blockAlign = 0;
  std::uint32_t samplesPerBlock = 0;
  std::size_t delay = 0;
};

bool IsWavFormat(int format);
// The formats of nuv_format_encode: every one but AUTO and PAYLOAD.
bool IsStandardFormat(int format);

// Whether every size a WAV header states fits its 32-bit field for
// `frames` frames: the frame count, the data and RIFF sizes, the byte rate.
bool WavFieldsFit(const WavCodedFormat& format, std::uint64_t frames);

class FormatEncoder {
 public:
  // NUV_OK, or NUV_ERROR_INVALID_ARGUMENT for a format, block size or
  // arithmetic that does not fit (with NUV_DETAIL_TOO_LONG for a byte rate
  // past its field). A WAV form's stream header is the first output.
  static Outcome Create(const FormatChoice& choice, std::uint32_t channels, std::uint32_t rate,
                        std::unique_ptr<FormatEncoder>& made);

  void Push(const std::int16_t* values, std::size_t count, std::vector<std::uint8_t>& out);
  void Finish(std::vector<std::uint8_t>& out);

  bool Wav() const { return wav_; }
  const WavCodedFormat& Format() const { return format_; }
  // WAV: the whole frames taken (IMA/MS: the frames the blocks hold for
  // "fact"), the data bytes made, the header with them (empty for a raw
  // form), and whether its fields hold them.
  std::uint64_t Frames() const;
  std::uint64_t DataBytes() const { return dataBytes_; }
  std::uint64_t ValuesTaken() const { return values_; }
  std::size_t HeaderBytes() const { return headerBytes_; }
  std::vector<std::uint8_t> Header() const;
  bool HeaderFits() const { return !wav_ || WavFieldsFit(format_, Frames()); }

 private:
  FormatEncoder() = default;
  void Code(const std::int16_t* values, std::size_t count, std::vector<std::uint8_t>& out);

  int format_id_ = 0;
  bool wav_ = false;
  std::uint32_t channels_ = 1;
  WavCodedFormat format_;
  std::vector<WavMsCoefficients> coefficients_;
  codecs::G711Law law_ = codecs::G711Law::kUlaw;
  std::optional<codecs::ImaRawEncoder> imaRaw_;
  std::optional<codecs::ImaWavEncoder> imaWav_;
  std::optional<codecs::MsAdpcmEncoder> ms_;
  std::uint64_t values_ = 0;
  std::uint64_t dataBytes_ = 0;
  std::size_t headerBytes_ = 0;
  std::int32_t carry_ = -1;  // PCM and G.711 WAV: a frame's first value, as uint16
  bool finished_ = false;
};

class FormatDecoder {
 public:
  // `channels`: a raw form's (1 or 2); for WAV forms 0 takes the header's,
  // and 1 or 2 refuses a header of other channels. NUV_OK or
  // NUV_ERROR_INVALID_ARGUMENT.
  static Outcome Create(const FormatChoice& choice, std::uint32_t channels,
                        std::unique_ptr<FormatDecoder>& made);

  // Appends the whole frames the bytes complete. A refusal (a header or a
  // block the format does not allow, an arithmetic that does not fit the
  // file's codec) is kept and given again by every later call.
  Outcome Push(const std::uint8_t* bytes, std::size_t size, std::vector<std::int16_t>& out);
  // The stream ended: a header cut short is refused, a short last block
  // decoded.
  Outcome Finish(std::vector<std::int16_t>& out);
  // Where the call stands: status, reason and, once the header is read, its
  // fields; bytesRead counts the data (or raw stream) bytes taken,
  // bytesWritten the values given (two bytes each).
  Outcome State() const;
  std::uint32_t Channels() const { return channels_; }

 private:
  FormatDecoder() = default;
  Outcome Judge();
  Outcome Data(const std::uint8_t* bytes, std::size_t size);
  void Give(std::vector<std::int16_t>& out);
  Outcome Fail(Outcome o);

  FormatChoice choice_;
  bool wav_ = false;
  std::uint32_t wanted_ = 0;
  std::uint32_t channels_ = 1;
  WavCodedReader header_;
  WavCodedFile file_;
  bool inData_ = false;
  std::uint64_t dataLeft_ = 0;
  std::uint64_t frameCap_ = UINT64_MAX;
  std::uint64_t framesGiven_ = 0;
  int codec_ = 0;  // the nuv_format being decoded
  codecs::G711Law law_ = codecs::G711Law::kUlaw;
  std::optional<codecs::ImaRawDecoder> imaRaw_;
  std::optional<codecs::ImaWavDecoder> imaWav_;
  std::optional<codecs::MsAdpcmDecoder> ms_;
  int held_ = -1;  // PCM: a value's first byte
  std::vector<std::int16_t> decoded_;
  std::uint64_t bytesRead_ = 0;
  Outcome failed_;
};

}  // namespace nuv
