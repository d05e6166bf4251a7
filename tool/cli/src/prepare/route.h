#pragma once
// Which inputs go through the conversion core as they are and which are
// decoded, prepared and encoded (tool/prep), and which files a folder walk
// takes.

#include <cstdint>
#include <string>

#include "nuvaudio_api.h"
#include "prepare/options.h"

namespace nuv::cli {

// What happens to one input.
enum class Route : std::uint8_t {
  kCore,     // the conversion core, exactly as the DLL converts
  kPrepare,  // decoded by libsndfile, prepared and encoded here
};

struct RouteChoice {
  Route route = Route::kCore;
  nuv_result probe{};  // the library's reading of the header
  bool known = false;  // false for a stream, whose header is not read ahead
  bool container = false;
};

// The core takes what the DLL accepts when nothing asks for preparation,
// every container, and (with --dll-compatible, or what libsndfile cannot
// read either) every input, so that its refusal is the DLL's own.
RouteChoice ChooseRoute(const std::string& path, const PrepSettings& settings);

// Whether the options ask for more than the library's own conversion. A
// standard format alone does not: a WAV file the library accepts is coded
// from the samples the encoder gets (WriteAsEncoderGets).
bool AsksForPreparation(const PrepSettings& settings);

// Whether a regular file begins with a container's tag, which is all the
// library reads to tell the direction.
bool StartsAsContainer(const std::string& path);

// Whether --to takes `path`: a regular file whose first bytes say it is a
// container is decoded, any other encoded; a stream is taken either way.
bool TakenBy(Direction to, const std::string& path);

// Whether a folder walk takes a file of this name: .wav and .adp, and every
// extension libsndfile reads.
bool IsConvertibleName(const std::string& name);

}  // namespace nuv::cli
