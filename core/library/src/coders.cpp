// The streaming coders of nuvaudio_api.h: C objects over the codec core's
// stream encoder and decoder for the payload, which they call directly (a
// delayed search cannot pass through the codec entry, which commits every
// call), and over the standard formats' coders that nuv_format_encode and
// nuv_format_decode run whole.
#define NUVAUDIO_BUILDING 1
#include "nuvaudio_api.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "format_stream.h"
#include "nuv/adpcm/core.h"
#include "nuv/adpcm/stream.h"

namespace {

// ReadCoderOptions judges the delay by the public limit and the stream encoder takes it as it is,
// so the two limits must agree.
static_assert(NUV_DECISION_DELAY_MAX == nuv::adpcm::kMostDecisionDelay);

// The shortest struct accepted runs through `decision_delay`.
constexpr std::size_t kMinCoderOptionsSize =
    offsetof(nuv_coder_options, decision_delay) + sizeof(uint32_t);

// The options `options` ask for, or false when they cannot be honoured;
// fields past its size keep their defaults.
bool ReadCoderOptions(const nuv_coder_options* options, nuv_coder_options& o) {
  nuv_coder_options_init(&o);
  if (!options) return true;
  if (options->size < kMinCoderOptionsSize) return false;
  std::memcpy(&o, options, std::min<std::size_t>(options->size, sizeof o));
  o.size = sizeof o;
  // Only the delay is judged here; the block sizes are left to FormatEncoder::Create.
  return o.decision_delay <= NUV_DECISION_DELAY_MAX;
}

// Unlike the whole-buffer calls this passes the decision delay on, which the raw IMA encoder uses.
nuv::FormatChoice ChoiceOf(int format, const nuv_coder_options& o) {
  nuv::FormatChoice c;
  c.format = format;
  c.arithmetic = o.arithmetic;
  c.encoder = o.encoder;
  c.blockAlign = o.block_align;
  c.samplesPerBlock = o.samples_per_block;
  c.delay = o.decision_delay;
  return c;
}

// Null stands for every refusal, a wrong channel count or an unknown mode, and both create calls
// turn it into an invalid argument.
const nuv::adpcm::CodeFormat* Accept(int format, int mode, uint32_t channels) {
  if (format != NUV_FORMAT_PAYLOAD || (channels != 1 && channels != 2)) return nullptr;
  return nuv::adpcm::FindMode(mode);
}

// Bytes or values made and not read yet; what was read is dropped once it
// is half the queue, so a queue read as it fills stays small.
template <typename T>
struct Ready {
  // The coders append here directly. Items before `taken` have been read and those after it are
  // still waiting, so `taken` never passes the size.
  std::vector<T> items;
  std::size_t taken = 0;

  std::size_t Size() const { return items.size() - taken; }
  // With 10 items, taking 4 moves nothing, as 4 is not above half. Taking 2 more makes `taken` 6,
  // so those six are erased and the 4 left move to the front. An erase thus moves fewer items than
  // it drops, which keeps small reads cheap.
  std::size_t Take(T* to, std::size_t capacity) {
    const std::size_t n = std::min(capacity, Size());
    std::copy_n(items.begin() + static_cast<std::ptrdiff_t>(taken), n, to);
    taken += n;
    if (taken == items.size()) {
      items.clear();
      taken = 0;
    } else if (taken > items.size() / 2) {
      items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(taken));
      taken = 0;
    }
    return n;
  }
};

template <typename T>
int Read(Ready<T>& ready, T* to, std::size_t capacity, std::size_t* size) {
  if (!size) return NUV_ERROR_INVALID_ARGUMENT;
  *size = 0;
  // A null buffer with no capacity asks how much is waiting and takes nothing. With a capacity it
  // is an error, reported with a size of 0.
  if (!to) {
    if (capacity != 0) return NUV_ERROR_INVALID_ARGUMENT;
    *size = ready.Size();
    return NUV_OK;
  }
  *size = ready.Take(to, capacity);
  return NUV_OK;
}

}  // namespace

// After creation exactly one of `payload` and `standard` is set, and the calls choose their path
// by testing which.
struct nuv_encoder {
  std::unique_ptr<nuv::adpcm::StreamEncoder> payload;
  std::unique_ptr<nuv::FormatEncoder> standard;
  Ready<uint8_t> out;
  // Totals since creation: reading from `out` does not lower them.
  uint64_t values = 0;
  uint64_t bytes = 0;
  bool finished = false;
  bool broken = false;  // memory ran out inside the search: nothing more is coded
  nuv::Outcome last;    // the last call that failed
};

// Needs no record of the last failure, as a standard decoder keeps its own. `bytes` and `values`
// are counted for the payload only; State() has the standard decoder's counts.
struct nuv_decoder {
  std::unique_ptr<nuv::adpcm::StreamDecoder> payload;
  std::unique_ptr<nuv::FormatDecoder> standard;
  Ready<int16_t> out;
  uint64_t bytes = 0;
  uint64_t values = 0;
  bool finished = false;
  bool broken = false;
};

namespace {

// Runs `body` on `object`, whose memory running out breaks it for good.
template <class Object, class Body>
int Coding(Object* object, Body&& body) {
  // An exception may leave the coder halfway through a push, so later coding calls are refused
  // instead of going on from there.
  if (object->broken) return NUV_ERROR_FILE_ACCESS;
  try {
    // A refusal that comes back as a status does not break the object; only the exceptions below
    // do.
    return body();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  object->broken = true;
  return NUV_ERROR_FILE_ACCESS;
}

// Keeps the outcome for nuv_encoder_result, since the call itself can return only the status.
int Failed(nuv_encoder* encoder, nuv::Outcome o) {
  encoder->last = o;
  return o.status;
}

}  // namespace

extern "C" {

NUV_EXPORT void NUV_CALL nuv_coder_options_init(nuv_coder_options* options) {
  if (!options) return;
  std::memset(options, 0, sizeof *options);
  options->size = sizeof *options;
  options->arithmetic = NUV_IMA_DEFAULT;
  options->encoder = NUV_ENCODER_SEARCH;
}

NUV_EXPORT int NUV_CALL nuv_encoder_create(nuv_encoder** encoder, int format, int mode,
                                           uint32_t channels, uint32_t sample_rate,
                                           const nuv_coder_options* options) {
  if (!encoder) return NUV_ERROR_INVALID_ARGUMENT;
  *encoder = nullptr;
  nuv_coder_options o;
  if (!ReadCoderOptions(options, o)) return NUV_ERROR_INVALID_ARGUMENT;
  try {
    // Owned here until it is complete, so a refusal or an exception frees it and leaves the
    // caller's pointer null.
    auto made = std::make_unique<nuv_encoder>();
    if (format == NUV_FORMAT_PAYLOAD) {
      const nuv::adpcm::CodeFormat* codes = Accept(format, mode, channels);
      if (!codes) return NUV_ERROR_INVALID_ARGUMENT;
      made->payload =
          std::make_unique<nuv::adpcm::StreamEncoder>(*codes, channels, o.decision_delay);
    } else {
      // A mode has a meaning only for the payload; elsewhere it must be 0.
      if (mode != 0) return NUV_ERROR_INVALID_ARGUMENT;
      const nuv::Outcome outcome =
          nuv::FormatEncoder::Create(ChoiceOf(format, o), channels, sample_rate, made->standard);
      if (outcome.status != NUV_OK) return outcome.status;
      // A WAV form's header is ready before any value.
      made->standard->Push(nullptr, 0, made->out.items);
    }
    *encoder = made.release();
  } catch (const std::bad_alloc&) {
    return NUV_ERROR_FILE_ACCESS;
  }
  return NUV_OK;
}

NUV_EXPORT int NUV_CALL nuv_encoder_push(nuv_encoder* encoder, const int16_t* samples,
                                         size_t count) {
  // `count` is in values, not frames, so a push may end in the middle of a stereo frame. Nothing
  // can be pushed after finish.
  if (!encoder || (!samples && count) || encoder->finished) return NUV_ERROR_INVALID_ARGUMENT;
  return Coding(encoder, [&]() -> int {
    // The difference in size is what this push made, because the coders only append and a read
    // shrinks the queue only between calls.
    const size_t before = encoder->out.items.size();
    if (encoder->payload) {
      encoder->payload->Push(samples, count, encoder->out.items);
    } else {
      encoder->standard->Push(samples, count, encoder->out.items);
    }
    // Counted after the push, so one that ran out of memory adds nothing.
    encoder->values += count;
    encoder->bytes += encoder->out.items.size() - before;
    return NUV_OK;
  });
}

NUV_EXPORT int NUV_CALL nuv_encoder_finish(nuv_encoder* encoder) {
  if (!encoder) return NUV_ERROR_INVALID_ARGUMENT;
  // Finishing twice is fine. A finished encoder can still break, when nuv_encoder_header runs out
  // of memory, and then goes on to the refusal in Coding.
  if (encoder->finished && !encoder->broken) return NUV_OK;
  return Coding(encoder, [&]() -> int {
    const size_t before = encoder->out.items.size();
    if (encoder->payload) {
      encoder->payload->Finish(encoder->out.items);
    } else {
      encoder->standard->Finish(encoder->out.items);
    }
    encoder->bytes += encoder->out.items.size() - before;
    encoder->finished = true;
    return NUV_OK;
  });
}

NUV_EXPORT int NUV_CALL nuv_encoder_read(nuv_encoder* encoder, void* buffer, size_t capacity,
                                         size_t* size) {
  if (!encoder) {
    if (size) *size = 0;
    return NUV_ERROR_INVALID_ARGUMENT;
  }
  // Does not go through Coding, so what was made before an encoder broke can still be read.
  return Read(encoder->out, static_cast<uint8_t*>(buffer), capacity, size);
}

NUV_EXPORT int NUV_CALL nuv_encoder_header(nuv_encoder* encoder, void* buffer, size_t capacity,
                                           size_t* size) {
  if (size) *size = 0;
  if (!encoder || !size || (!buffer && capacity) || !encoder->standard || !encoder->standard->Wav())
    return NUV_ERROR_INVALID_ARGUMENT;
  // Header() writes the 32-bit sizes only once the encoder is finished, so only then can they be
  // too large.
  if (encoder->finished && !encoder->standard->HeaderFits()) {
    nuv::Outcome o = nuv::Invalid();
    o.detail = NUV_DETAIL_TOO_LONG;
    return Failed(encoder, o);
  }
  return Coding(encoder, [&]() -> int {
    const std::vector<uint8_t> header = encoder->standard->Header();
    // A short buffer gets the front of the header, while the size reported is the whole length, so
    // the caller can tell and ask again.
    if (buffer)
      std::copy_n(header.begin(), std::min(capacity, header.size()), static_cast<uint8_t*>(buffer));
    *size = header.size();
    return NUV_OK;
  });
}

NUV_EXPORT int NUV_CALL nuv_encoder_result(const nuv_encoder* encoder, nuv_result* result) {
  if (!encoder || !result || result->size < offsetof(nuv_result, status) + sizeof(int32_t))
    return NUV_ERROR_INVALID_ARGUMENT;
  // Works on a copy, so the totals below do not change the stored failure. Memory running out
  // takes precedence over it.
  nuv::Outcome o = encoder->last;
  if (encoder->broken) o = nuv::NoMemory();
  o.bytesRead = encoder->values * 2;
  // DataBytes leaves out the WAV header that was queued at creation.
  o.bytesWritten = encoder->standard ? encoder->standard->DataBytes() : encoder->bytes;
  nuv::WavCodedFile file;
  if (encoder->standard && encoder->standard->Wav()) {
    file.format = encoder->standard->Format();
    // A length above kWavSizeUnknown is reported as that value instead of losing its high bits in
    // the cast. `file` is local, which is enough because Report copies the fields before
    // returning.
    file.dataDeclared = static_cast<uint32_t>(
        std::min<uint64_t>(encoder->standard->DataBytes(), nuv::kWavSizeUnknown));
    o.wav = &file;
  }
  return nuv::Report(o, result);
}

// Null is allowed, as delete ignores it. Output not read yet is lost.
NUV_EXPORT void NUV_CALL nuv_encoder_destroy(nuv_encoder* encoder) { delete encoder; }

NUV_EXPORT int NUV_CALL nuv_decoder_create(nuv_decoder** decoder, int format, int mode,
                                           uint32_t channels, uint32_t /*sample_rate*/,
                                           const nuv_coder_options* options) {
  if (!decoder) return NUV_ERROR_INVALID_ARGUMENT;
  *decoder = nullptr;
  nuv_coder_options o;
  if (!ReadCoderOptions(options, o)) return NUV_ERROR_INVALID_ARGUMENT;
  try {
    auto made = std::make_unique<nuv_decoder>();
    if (format == NUV_FORMAT_PAYLOAD) {
      const nuv::adpcm::CodeFormat* codes = Accept(format, mode, channels);
      if (!codes) return NUV_ERROR_INVALID_ARGUMENT;
      made->payload = std::make_unique<nuv::adpcm::StreamDecoder>(*codes, channels);
    } else {
      if (mode != 0) return NUV_ERROR_INVALID_ARGUMENT;
      // For a WAV form `channels` may be 0 to take any count; 1 or 2 makes the header's count have
      // to match.
      const nuv::Outcome outcome =
          nuv::FormatDecoder::Create(ChoiceOf(format, o), channels, made->standard);
      if (outcome.status != NUV_OK) return outcome.status;
    }
    *decoder = made.release();
  } catch (const std::bad_alloc&) {
    return NUV_ERROR_FILE_ACCESS;
  }
  return NUV_OK;
}

NUV_EXPORT int NUV_CALL nuv_decoder_push(nuv_decoder* decoder, const void* bytes, size_t size) {
  if (!decoder || (!bytes && size) || decoder->finished) return NUV_ERROR_INVALID_ARGUMENT;
  return Coding(decoder, [&]() -> int {
    const auto* in = static_cast<const uint8_t*>(bytes);
    if (decoder->payload) {
      const size_t before = decoder->out.items.size();
      decoder->payload->Push(in, size, decoder->out.items);
      decoder->bytes += size;
      decoder->values += decoder->out.items.size() - before;
      return NUV_OK;
    }
    // A refusal of the format comes back as a status and does not break the object; the standard
    // decoder itself repeats it on later pushes.
    return decoder->standard->Push(in, size, decoder->out.items).status;
  });
}

NUV_EXPORT int NUV_CALL nuv_decoder_finish(nuv_decoder* decoder) {
  if (!decoder) return NUV_ERROR_INVALID_ARGUMENT;
  // A repeated finish returns the state again, so a refusal met the first time is not turned into
  // success.
  if (decoder->finished && !decoder->broken) return nuv_decoder_result(decoder, nullptr);
  // Set before the work, so pushes are closed off even when Finish refuses the data.
  decoder->finished = true;
  if (decoder->payload) return NUV_OK;
  return Coding(decoder,
                [&]() -> int { return decoder->standard->Finish(decoder->out.items).status; });
}

NUV_EXPORT int NUV_CALL nuv_decoder_read(nuv_decoder* decoder, int16_t* samples, size_t capacity,
                                         size_t* count) {
  if (!decoder) {
    if (count) *count = 0;
    return NUV_ERROR_INVALID_ARGUMENT;
  }
  return Read(decoder->out, samples, capacity, count);
}

NUV_EXPORT int NUV_CALL nuv_decoder_result(const nuv_decoder* decoder, nuv_result* result) {
  // The result may be null here, since nuv_decoder_finish wants only the status.
  if (!decoder || (result && result->size < offsetof(nuv_result, status) + sizeof(int32_t)))
    return NUV_ERROR_INVALID_ARGUMENT;
  nuv::Outcome o;
  if (decoder->standard) {
    o = decoder->standard->State();
  } else {
    o.bytesRead = decoder->bytes;
    o.bytesWritten = decoder->values * 2;
  }
  // Replaces the status and detail but keeps the counts gathered so far.
  if (decoder->broken) o.status = NUV_ERROR_FILE_ACCESS, o.detail = NUV_DETAIL_NO_MEMORY;
  return nuv::Report(o, result);
}

NUV_EXPORT void NUV_CALL nuv_decoder_destroy(nuv_decoder* decoder) { delete decoder; }

}  // extern "C"
