#include "nuv/convert/binding.h"

#include <utility>

namespace nuv {

bool LoadCodecLibraries(CodecBinding& binding, const std::string& directory) {
  binding = CodecBinding{};
  // Only a null handle is a failure: any other value, however large, is a
  // valid module.
  platform::Library encoder(platform::OpenLibrary(kEncoderLibraryName, directory));
  if (!encoder) return false;
  platform::Library decoder(platform::OpenLibrary(kDecoderLibraryName, directory));
  if (!decoder) return false;

  auto encode = reinterpret_cast<NuvAdpcmEntry>(encoder.Find(kEncoderEntryName));
  auto decode = reinterpret_cast<NuvAdpcmEntry>(decoder.Find(kDecoderEntryName));
  if (!encode || !decode) return false;

  binding.encoderLibrary = std::move(encoder);
  binding.decoderLibrary = std::move(decoder);
  binding.encode = encode;
  binding.decode = decode;
  return true;
}

}  // namespace nuv
