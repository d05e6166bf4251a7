#pragma once
// SHA-256 (FIPS 180-4), the content hash a set file keeps of each master,
// so that a rebuild can tell a changed recording from an untouched one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nuv::set {

// How the blocks are compressed: the x86 SHA extensions where the
// processor has them, plain C++ everywhere. Both give the same digests.
enum class Sha256Path : std::uint8_t { kAuto, kScalar, kShaNi };

// Whether `path` runs on this processor and build (kAuto and kScalar always).
bool Sha256PathAvailable(Sha256Path path);

class Sha256 {
 public:
  // `path` must be available; kAuto takes the fastest there is.
  explicit Sha256(Sha256Path path = Sha256Path::kAuto);
  void Update(std::span<const std::uint8_t> bytes);
  void Update(std::string_view text);
  // The digest as 64 lowercase hex digits; the object is spent after it.
  std::string HexDigest();

 private:
  void Blocks(const std::uint8_t* blocks, std::size_t count);
  Sha256Path path_;
  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes taken so far
};

std::string Sha256Hex(std::string_view bytes);

// The hash of a file's bytes, read in pieces; nullopt when it cannot be read.
std::optional<std::string> FileSha256(const std::string& path);

}  // namespace nuv::set
