#include "nuv/formats/byte_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace nuv {
namespace {

// Skips up to this long are read past rather than sought over.
constexpr std::uint32_t kSkipByReadingBytes = 64 * 1024;

// Reads `count` bytes and drops them, in pieces a stream buffer that reads
// exactly what it is asked for can pass on in whole reads.
void ReadPast(std::istream& input, std::uint32_t count) {
  char scratch[4096];
  while (count > 0) {
    const std::size_t piece = count < sizeof scratch ? count : sizeof scratch;
    if (ReadBytes(input, scratch, piece) != piece) return;
    count -= static_cast<std::uint32_t>(piece);
  }
}

}  // namespace

std::size_t ReadBytes(std::istream& input, void* buffer, std::size_t count) {
  // std::streamsize is as wide as a pointer: 31 bits of count on a 32-bit build.
  constexpr std::size_t kMaxRead = std::numeric_limits<std::streamsize>::max();
  auto* at = static_cast<char*>(buffer);
  std::size_t got = 0;
  while (got < count) {
    const std::size_t piece = std::min(count - got, kMaxRead);
    input.read(at + got, static_cast<std::streamsize>(piece));
    got += static_cast<std::size_t>(input.gcount());
    if (static_cast<std::size_t>(input.gcount()) < piece) break;
  }
  return got;
}

void SkipBytes(std::istream& input, std::uint32_t count) {
  if (count == 0 || !input.good()) return;
  // A seek throws the stream's read-ahead away, so a short skip, or one the
  // buffer already holds, reads past instead; an input that cannot seek (a
  // pipe) is always read past, which stops at the end like any read.
  // Compared in 64 bits: std::streamsize has 31 bits of count on a 32-bit
  // build, where a chunk of 2^31 bytes or more would turn negative and be
  // read past to the end of the input instead of skipped.
  const std::streamsize buffered = input.rdbuf()->in_avail();
  if (count <= kSkipByReadingBytes ||
      (buffered > 0 && std::uint64_t{count} <= static_cast<std::uint64_t>(buffered))) {
    ReadPast(input, count);
    return;
  }
  input.seekg(static_cast<std::streamoff>(count), std::ios::cur);
  if (!input.fail()) return;
  input.clear();
  ReadPast(input, count);
}

bool RemainingBytes(std::istream& input, std::uint64_t& remaining) {
  const std::ios::iostate state = input.rdstate();
  const std::istream::pos_type here = input.tellg();
  if (here == std::istream::pos_type(-1)) {
    input.clear(state);
    return false;
  }
  // An input that can tell its position need not be able to move (a caller's
  // stream with only a tell): a failed move has moved nothing.
  input.seekg(0, std::ios::end);
  if (input.fail()) {
    input.clear(state);
    return false;
  }
  const std::istream::pos_type end = input.tellg();
  input.clear(state);
  input.seekg(here);
  if (input.fail()) {
    // At the end and unable to come back: what would be read next no longer
    // follows what was read, so reading ends here, as a failed stream.
    input.clear(state | std::ios::badbit);
    return false;
  }
  if (end == std::istream::pos_type(-1)) return false;
  remaining = end > here ? static_cast<std::uint64_t>(end - here) : 0;
  return true;
}

std::vector<std::uint8_t> ReadUpTo(std::istream& input, std::uint64_t wanted) {
  std::vector<std::uint8_t> data;
  if (!input.good() || wanted == 0) return data;

  std::uint64_t remaining = 0;
  if (RemainingBytes(input, remaining)) {
    const std::uint64_t size = remaining < wanted ? remaining : wanted;
    if (size > data.max_size()) throw std::bad_alloc();
    data.resize(static_cast<std::size_t>(size));
    data.resize(ReadBytes(input, data.data(), data.size()));
    return data;
  }

  constexpr std::uint64_t kFirstPiece = 64 * 1024;
  std::uint64_t piece = kFirstPiece;
  while (data.size() < wanted) {
    const std::uint64_t left = wanted - data.size();
    const std::uint64_t step = left < piece ? left : piece;
    if (data.size() + step > data.max_size()) throw std::bad_alloc();
    const std::size_t before = data.size();
    data.resize(before + static_cast<std::size_t>(step));
    const std::size_t got = ReadBytes(input, data.data() + before, static_cast<std::size_t>(step));
    data.resize(before + got);
    if (got < step) break;
    piece *= 2;
  }
  return data;
}

void WriteBytes(std::ostream& output, const void* buffer, std::size_t count) {
  if (count == 0) return;
  output.write(static_cast<const char*>(buffer), static_cast<std::streamsize>(count));
}

bool TagEquals(const std::uint8_t* bytes, const char (&tag)[5]) {
  return std::memcmp(bytes, tag, 4) == 0;
}

}  // namespace nuv
