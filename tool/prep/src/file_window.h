#pragma once
// Reading a few fields of a file's header at offsets, through a buffered
// window: the payload extent and the markers walk chunk headers this way,
// so a file of a million small chunks costs a read per window, not per
// chunk.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>

namespace nuv::prep {

// Big-endian fields (AIFF, CAF), whatever the host's order.
inline std::uint16_t LoadBE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
inline std::uint32_t LoadBE32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
inline std::uint64_t LoadBE64(const std::uint8_t* p) {
  return std::uint64_t{LoadBE32(p)} << 32 | LoadBE32(p + 4);
}

// Reads up to `size` bytes at `offset` into `out`; returns how many it read.
using ReadAt =
    std::function<std::size_t(std::uint64_t offset, std::uint8_t* out, std::size_t size)>;

class Window {
 public:
  static constexpr std::size_t kBytes = 65536;

  Window(const ReadAt& read, std::uint64_t size) : read_(read), size_(size) {}

  std::uint64_t size() const { return size_; }

  // The `n` bytes at `offset` (n at most kBytes), or false past the end.
  bool Get(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    if (offset > size_ || n > size_ - offset) return false;
    if (offset < start_ || offset + n > start_ + filled_) {
      start_ = offset;
      filled_ =
          read_(offset, buffer_.data(),
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), size_ - offset)));
      if (filled_ < n) return false;
    }
    std::memcpy(out, buffer_.data() + (offset - start_), n);
    return true;
  }

 private:
  const ReadAt& read_;
  std::uint64_t size_;
  std::array<std::uint8_t, kBytes> buffer_{};
  std::uint64_t start_ = 0;
  std::size_t filled_ = 0;
};

// Calls `use` with a reader of the regular file at `path` and its size;
// false (and no call) when it cannot be opened or is no regular file.
bool WithFileReader(const std::string& path,
                    const std::function<void(const ReadAt&, std::uint64_t)>& use);

// A reader of bytes in memory, which must outlive it.
ReadAt MemoryReader(std::span<const std::uint8_t> bytes);

}  // namespace nuv::prep
