// The streaming coders of nuvaudio_api.h: C objects over the codec core's
// stream encoder and decoder, which they call directly (a delayed search
// cannot pass through the codec entry, which commits every call).
#define NUVAUDIO_BUILDING 1
#include "nuvaudio_api.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "nuv/adpcm/core.h"
#include "nuv/adpcm/stream.h"

namespace {

static_assert(NUV_DECISION_DELAY_MAX == nuv::adpcm::kMostDecisionDelay);

constexpr std::size_t kMinCoderOptionsSize =
    offsetof(nuv_coder_options, decision_delay) + sizeof(uint32_t);

// The delay `options` asks for, or false when they cannot be honoured.
bool ReadCoderOptions(const nuv_coder_options* options, std::size_t& delay) {
  delay = 0;
  if (!options) return true;
  if (options->size < kMinCoderOptionsSize) return false;
  if (options->decision_delay > NUV_DECISION_DELAY_MAX) return false;
  delay = options->decision_delay;
  return true;
}

const nuv::adpcm::CodeFormat* Accept(int format, int mode, uint32_t channels) {
  if (format != NUV_FORMAT_PAYLOAD || (channels != 1 && channels != 2)) return nullptr;
  return nuv::adpcm::FindMode(mode);
}

// Bytes or values made and not read yet; what was read is dropped once it
// is half the queue, so a queue read as it fills stays small.
template <typename T>
struct Ready {
  std::vector<T> items;
  std::size_t taken = 0;

  std::size_t Size() const { return items.size() - taken; }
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
  if (!to) {
    if (capacity != 0) return NUV_ERROR_INVALID_ARGUMENT;
    *size = ready.Size();
    return NUV_OK;
  }
  *size = ready.Take(to, capacity);
  return NUV_OK;
}

}  // namespace

struct nuv_encoder {
  nuv_encoder(const nuv::adpcm::CodeFormat& format, uint32_t channels, std::size_t delay)
      : coder(format, channels, delay) {}
  nuv::adpcm::StreamEncoder coder;
  Ready<uint8_t> out;
  bool finished = false;
  bool broken = false;  // memory ran out inside the search: nothing more is coded
};

struct nuv_decoder {
  nuv_decoder(const nuv::adpcm::CodeFormat& format, uint32_t channels) : coder(format, channels) {}
  nuv::adpcm::StreamDecoder coder;
  Ready<int16_t> out;
  bool finished = false;
  bool broken = false;
};

extern "C" {

NUV_EXPORT void NUV_CALL nuv_coder_options_init(nuv_coder_options* options) {
  if (!options) return;
  std::memset(options, 0, sizeof *options);
  options->size = sizeof *options;
}

NUV_EXPORT int NUV_CALL nuv_encoder_create(nuv_encoder** encoder, int format, int mode,
                                           uint32_t channels, uint32_t /*sample_rate*/,
                                           const nuv_coder_options* options) {
  if (!encoder) return NUV_ERROR_INVALID_ARGUMENT;
  *encoder = nullptr;
  std::size_t delay;
  const nuv::adpcm::CodeFormat* codes = Accept(format, mode, channels);
  if (!codes || !ReadCoderOptions(options, delay)) return NUV_ERROR_INVALID_ARGUMENT;
  *encoder = new (std::nothrow) nuv_encoder(*codes, channels, delay);
  return *encoder ? NUV_OK : NUV_ERROR_FILE_ACCESS;
}

NUV_EXPORT int NUV_CALL nuv_encoder_push(nuv_encoder* encoder, const int16_t* samples,
                                         size_t count) {
  if (!encoder || (!samples && count) || encoder->finished) return NUV_ERROR_INVALID_ARGUMENT;
  if (encoder->broken) return NUV_ERROR_FILE_ACCESS;
  try {
    encoder->coder.Push(samples, count, encoder->out.items);
  } catch (const std::bad_alloc&) {
    encoder->broken = true;
    return NUV_ERROR_FILE_ACCESS;
  }
  return NUV_OK;
}

NUV_EXPORT int NUV_CALL nuv_encoder_finish(nuv_encoder* encoder) {
  if (!encoder) return NUV_ERROR_INVALID_ARGUMENT;
  if (encoder->broken) return NUV_ERROR_FILE_ACCESS;
  if (encoder->finished) return NUV_OK;
  try {
    encoder->coder.Finish(encoder->out.items);
  } catch (const std::bad_alloc&) {
    encoder->broken = true;
    return NUV_ERROR_FILE_ACCESS;
  }
  encoder->finished = true;
  return NUV_OK;
}

NUV_EXPORT int NUV_CALL nuv_encoder_read(nuv_encoder* encoder, void* buffer, size_t capacity,
                                         size_t* size) {
  if (!encoder) {
    if (size) *size = 0;
    return NUV_ERROR_INVALID_ARGUMENT;
  }
  return Read(encoder->out, static_cast<uint8_t*>(buffer), capacity, size);
}

NUV_EXPORT void NUV_CALL nuv_encoder_destroy(nuv_encoder* encoder) { delete encoder; }

NUV_EXPORT int NUV_CALL nuv_decoder_create(nuv_decoder** decoder, int format, int mode,
                                           uint32_t channels, uint32_t /*sample_rate*/,
                                           const nuv_coder_options* options) {
  if (!decoder) return NUV_ERROR_INVALID_ARGUMENT;
  *decoder = nullptr;
  std::size_t delay;
  const nuv::adpcm::CodeFormat* codes = Accept(format, mode, channels);
  if (!codes || !ReadCoderOptions(options, delay)) return NUV_ERROR_INVALID_ARGUMENT;
  *decoder = new (std::nothrow) nuv_decoder(*codes, channels);
  return *decoder ? NUV_OK : NUV_ERROR_FILE_ACCESS;
}

NUV_EXPORT int NUV_CALL nuv_decoder_push(nuv_decoder* decoder, const void* bytes, size_t size) {
  if (!decoder || (!bytes && size) || decoder->finished) return NUV_ERROR_INVALID_ARGUMENT;
  if (decoder->broken) return NUV_ERROR_FILE_ACCESS;
  try {
    decoder->coder.Push(static_cast<const uint8_t*>(bytes), size, decoder->out.items);
  } catch (const std::bad_alloc&) {
    decoder->broken = true;
    return NUV_ERROR_FILE_ACCESS;
  }
  return NUV_OK;
}

NUV_EXPORT int NUV_CALL nuv_decoder_finish(nuv_decoder* decoder) {
  if (!decoder) return NUV_ERROR_INVALID_ARGUMENT;
  decoder->finished = true;
  return NUV_OK;
}

NUV_EXPORT int NUV_CALL nuv_decoder_read(nuv_decoder* decoder, int16_t* samples, size_t capacity,
                                         size_t* count) {
  if (!decoder) {
    if (count) *count = 0;
    return NUV_ERROR_INVALID_ARGUMENT;
  }
  return Read(decoder->out, samples, capacity, count);
}

NUV_EXPORT void NUV_CALL nuv_decoder_destroy(nuv_decoder* decoder) { delete decoder; }

}  // extern "C"
