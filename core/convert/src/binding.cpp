/*
 * Loads the two codec libraries into local owners and moves them into the caller's binding only
 * once both entries are found. Each early return therefore releases what this call loaded and
 * leaves the binding empty, as it is cleared first.
 */
#include "nuv/convert/binding.h"

#include <utility>

namespace nuv {

CodecLoadFailure BindCodecLibraries(CodecBinding& binding, const std::string& directory) {
  binding = CodecBinding{};
  // Only a null handle is a failure: any other value, however large, is a
  // valid module.
  platform::Library encoder(platform::OpenLibrary(kEncoderLibraryName, directory));
  if (!encoder) return CodecLoadFailure::kEncoderLibrary;
  platform::Library decoder(platform::OpenLibrary(kDecoderLibraryName, directory));
  if (!decoder) return CodecLoadFailure::kDecoderLibrary;

  auto encode = reinterpret_cast<NuvAdpcmEntry>(encoder.Find(kEncoderEntryName));
  auto decode = reinterpret_cast<NuvAdpcmEntry>(decoder.Find(kDecoderEntryName));
  // With both entries missing, the encoder's is the one reported.
  if (!encode) return CodecLoadFailure::kEncoderEntry;
  if (!decode) return CodecLoadFailure::kDecoderEntry;

  binding.encoderLibrary = std::move(encoder);
  binding.decoderLibrary = std::move(decoder);
  binding.encode = encode;
  binding.decode = decode;
  return CodecLoadFailure::kNone;
}

}  // namespace nuv
