#pragma once
// The standard formats as info and compare read them: which one a file is
// (--from's, a WAV file's format tag, a raw stream's extension), decoded
// whole by the library's decoder of that format.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/args.h"
#include "prepare/formats.h"

namespace nuv::cli {

// --from, --arithmetic and a raw stream's --rate and --channels.
struct ReadSettings {
  FormatSettings coding;   // coding.format: --from's row, or null
  std::uint32_t rate = 0;  // 0: the default (8000, or the reference's)
  std::uint32_t channels = 0;
};
bool ReadReadSettings(const ParsedArgs& args, ReadSettings& settings, std::string& error);

// A file decoded by the library's decoder of its standard format.
struct StandardAudio {
  const OutputFormat* format = nullptr;
  std::vector<std::int16_t> samples;  // interleaved
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
  std::uint64_t frames = 0;
  std::uint32_t formatTag = 0;                // a WAV form's
  std::int32_t arithmetic = NUV_IMA_DEFAULT;  // the decoder's, as the library took it
};

// Which standard format `path` is to be read as: --from's, else a WAV
// file's tag 0x0011, 2, 6 or 7, else a raw stream's extension (.ima, .ul,
// .al, .ulaw, .alaw); null for any other file (PCM WAV, a container, what
// libsndfile reads) and for anything but a regular file, which the tool
// reads as before.
const OutputFormat* StandardFormatOf(const std::string& path, const ReadSettings& settings);
// The same from the library's probe of the file, for a caller that has one.
const OutputFormat* StandardFormatOf(const std::string& path, const ReadSettings& settings,
                                     const nuv_result& probe);

// Decodes `path` as `format`; false with `error` in the words every
// command uses.
bool DecodeStandard(const std::string& path, const OutputFormat& format,
                    const ReadSettings& settings, StandardAudio& audio, std::string& error);

// "shift-add", "product", "floor", "truncate": the arithmetic a decode of
// `format` used; empty for G.711.
std::string DecoderArithmetic(const OutputFormat& format, std::int32_t arithmetic);

}  // namespace nuv::cli
