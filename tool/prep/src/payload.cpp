#include "nuv/prep/payload.h"

#include <cstring>

#include "file_window.h"
#include "nuv/formats/byte_order.h"

namespace nuv::prep {
namespace {

std::uint64_t Le64(const std::uint8_t* p) {
  return std::uint64_t{LoadLE32(p + 4)} << 32 | LoadLE32(p);
}

PayloadExtent Extent(std::uint64_t declared, std::uint64_t start, std::uint64_t fileSize) {
  return {declared, std::min(declared, start < fileSize ? fileSize - start : 0)};
}

// Advances past a chunk of `length` body bytes after a header of `header`
// bytes, padded to `align`; false when that leaves the file.
bool Next(std::uint64_t& offset, std::uint64_t header, std::uint64_t length, std::uint64_t align,
          std::uint64_t fileSize) {
  if (length > fileSize) return false;
  const std::uint64_t end = offset + header + length;
  offset = (end + align - 1) / align * align;
  return offset < fileSize;
}

// AIFF and AIFC: "SSND" holds an offset and a block size, then the sound.
std::optional<PayloadExtent> Aiff(Window& w) {
  std::uint8_t chunk[8];
  for (std::uint64_t offset = 12; w.Get(offset, chunk, 8);) {
    const std::uint32_t length = LoadBE32(chunk + 4);
    if (std::memcmp(chunk, "SSND", 4) == 0)
      return length < 8 ? std::nullopt : std::optional(Extent(length - 8, offset + 16, w.size()));
    if (!Next(offset, 8, length, 2, w.size())) break;
  }
  return std::nullopt;
}

constexpr std::uint8_t kW64Suffix[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                         0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

// Sony Wave64: 16-byte GUIDs, 64-bit sizes that count the chunk's own 24
// header bytes, chunks on 8-byte boundaries.
std::optional<PayloadExtent> Wave64(Window& w) {
  std::uint8_t chunk[24];
  for (std::uint64_t offset = 40; w.Get(offset, chunk, 24);) {
    const std::uint64_t length = Le64(chunk + 16);
    if (length < 24) break;
    if (std::memcmp(chunk, "data", 4) == 0 && std::memcmp(chunk + 4, kW64Suffix, 12) == 0)
      return Extent(length - 24, offset + 24, w.size());
    if (!Next(offset, 24, length - 24, 8, w.size())) break;
  }
  return std::nullopt;
}

// RIFF (and RIFX, big-endian) WAVE, RF64 and BW64: RIFF chunks, where in
// the last two a "data" size of 0xFFFFFFFF gives way to the 64-bit size of
// the "ds64" chunk.
std::optional<PayloadExtent> Riff(Window& w, bool big) {
  std::uint8_t chunk[8];
  std::optional<std::uint64_t> ds64;
  for (std::uint64_t offset = 12; w.Get(offset, chunk, 8);) {
    const std::uint32_t length = big ? LoadBE32(chunk + 4) : LoadLE32(chunk + 4);
    if (std::memcmp(chunk, "ds64", 4) == 0) {
      std::uint8_t sizes[16];
      if (length >= 16 && w.Get(offset + 8, sizes, 16)) ds64 = Le64(sizes + 8);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (length != 0xFFFFFFFFu) return Extent(length, offset + 8, w.size());
      if (!ds64) return std::nullopt;
      return Extent(*ds64, offset + 8, w.size());
    }
    if (!Next(offset, 8, length, 2, w.size())) break;
  }
  return std::nullopt;
}

// Sun/NeXT AU: the data offset and size in the header, big-endian (".snd")
// or little-endian ("dns."); a size of 0xFFFFFFFF states none.
std::optional<PayloadExtent> Au(Window& w, bool big) {
  std::uint8_t head[12];
  if (!w.Get(0, head, 12)) return std::nullopt;
  const std::uint32_t start = big ? LoadBE32(head + 4) : LoadLE32(head + 4);
  const std::uint32_t length = big ? LoadBE32(head + 8) : LoadLE32(head + 8);
  if (length == 0xFFFFFFFFu) return std::nullopt;
  return Extent(length, start, w.size());
}

constexpr std::uint8_t kW64Riff[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                       0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

std::optional<PayloadExtent> HeaderExtent(const ReadAt& read, std::uint64_t fileSize) {
  Window w(read, fileSize);
  std::uint8_t head[40];
  if (!w.Get(0, head, 4)) return std::nullopt;
  if (std::memcmp(head, ".snd", 4) == 0) return Au(w, true);
  if (std::memcmp(head, "dns.", 4) == 0) return Au(w, false);
  if (!w.Get(0, head, 12)) return std::nullopt;
  if (std::memcmp(head, "FORM", 4) == 0 &&
      (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0))
    return Aiff(w);
  if ((std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0 ||
       std::memcmp(head, "BW64", 4) == 0) &&
      std::memcmp(head + 8, "WAVE", 4) == 0)
    return Riff(w, false);
  if (std::memcmp(head, "RIFX", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
    return Riff(w, true);
  if (w.Get(0, head, 40) && std::memcmp(head, kW64Riff, 16) == 0 &&
      std::memcmp(head + 24, "wave", 4) == 0 && std::memcmp(head + 28, kW64Suffix, 12) == 0)
    return Wave64(w);
  return std::nullopt;
}

}  // namespace

std::optional<PayloadExtent> DeclaredPayload(const std::string& path) {
  std::optional<PayloadExtent> extent;
  WithFileReader(
      path, [&](const ReadAt& read, std::uint64_t size) { extent = HeaderExtent(read, size); });
  return extent;
}

std::optional<PayloadExtent> DeclaredPayload(std::span<const std::uint8_t> bytes) {
  return HeaderExtent(MemoryReader(bytes), bytes.size());
}

}  // namespace nuv::prep
