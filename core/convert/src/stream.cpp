/*
 * Moves bytes to and from memory blocks and stdio files behind a common contract: reads and writes
 * return a byte count or -1, and sink seeks return a bool. The memory versions keep their own
 * position and clamp or grow to fit, while the stdio versions rely on the position of the FILE. A
 * read, write, sink seek or flush that fails leaves an errno-style code in error_, which is
 * meaningful only after a failure.
 */
#include "nuv/convert/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

namespace nuv {
namespace {

// The C runtime's 64-bit positions: long is 32 bits on Windows.
int SeekFile(std::FILE* file, std::int64_t offset, int origin) {
#if defined(_WIN32)
  return _fseeki64(file, offset, origin);
#else
  return fseeko(file, static_cast<off_t>(offset), origin);
#endif
}

std::int64_t TellFile(std::FILE* file) {
#if defined(_WIN32)
  return _ftelli64(file);
#else
  return static_cast<std::int64_t>(ftello(file));
#endif
}

int StdioOrigin(SeekFrom from) {
  switch (from) {
    case SeekFrom::kStart: return SEEK_SET;
    case SeekFrom::kCurrent: return SEEK_CUR;
    case SeekFrom::kEnd: return SEEK_END;
  }
  return SEEK_SET;
}

// errno after a failed stdio call, or EIO when the runtime left none.
int LastError() { return errno != 0 ? errno : EIO; }

}  // namespace

std::int64_t MemorySource::Read(void* buffer, std::size_t size) {
  // Cannot wrap, because Read and Seek both keep position_ at or below size_. At the end the count
  // is 0, which signals the end of input.
  const std::size_t count = std::min(size, size_ - position_);
  if (count) std::memcpy(buffer, data_ + position_, count);
  position_ += count;
  return static_cast<std::int64_t>(count);
}

std::int64_t MemorySource::Seek(std::int64_t offset, SeekFrom from) {
  const std::int64_t base = from == SeekFrom::kStart     ? 0
                            : from == SeekFrom::kCurrent ? static_cast<std::int64_t>(position_)
                                                         : static_cast<std::int64_t>(size_);
  // base is never negative, so only a positive offset can overflow the sum; the first test rules
  // that out before the sum is formed.
  if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0)
    return -1;
  // Past the end is allowed, as for a file: the next read finds the end.
  const auto target = static_cast<std::uint64_t>(base + offset);
  // The stored position is clamped but the result is not: with 10 bytes, seeking to 15 stores 10
  // and returns 15.
  position_ = target > size_ ? size_ : static_cast<std::size_t>(target);
  return base + offset;
}

std::int64_t MemorySink::Write(const void* buffer, std::size_t size) {
  if (size == 0) return 0;
  // Compared by subtraction because position_ + size could wrap.
  if (size > bytes_.max_size() - position_) {
    error_ = ENOMEM;
    return -1;
  }
  try {
    // Grows only when the write passes the end, so rewriting 44 bytes at the start of 100 leaves
    // the other 56 intact.
    if (position_ + size > bytes_.size()) bytes_.resize(position_ + size);
  } catch (const std::bad_alloc&) {
    error_ = ENOMEM;
    return -1;
  }
  std::memcpy(bytes_.data() + position_, buffer, size);
  position_ += size;
  return static_cast<std::int64_t>(size);
}

bool MemorySink::SeekTo(std::uint64_t position) {
  if (position > bytes_.max_size()) {
    error_ = EINVAL;
    return false;
  }
  position_ = static_cast<std::size_t>(position);
  if (position_ > bytes_.size()) {
    try {
      // The gap up to the new position is filled with zeros.
      bytes_.resize(position_);
    } catch (const std::bad_alloc&) {
      error_ = ENOMEM;
      return false;
    }
  }
  return true;
}

std::int64_t StdioSource::Read(void* buffer, std::size_t size) {
  if (size == 0) return 0;
  errno = 0;
  const std::size_t got = std::fread(buffer, 1, size, file_);
  if (got < size && std::ferror(file_)) {
    error_ = LastError();
    // Bytes that arrived before the error are still returned.
    if (got == 0) return -1;
  }
  return static_cast<std::int64_t>(got);
}

std::int64_t StdioSource::Seek(std::int64_t offset, SeekFrom from) {
  // A pure position query skips the seek, which would clear the end-of-file flag.
  if (!(from == SeekFrom::kCurrent && offset == 0) &&
      SeekFile(file_, offset, StdioOrigin(from)) != 0)
    return -1;
  return TellFile(file_);
}

// Positions given to SeekTo count from here, so a file opened at 100 maps position 44 to 144.
StdioSink::StdioSink(std::FILE* file) : file_(file), origin_(TellFile(file)) {}

std::int64_t StdioSink::Write(const void* buffer, std::size_t size) {
  if (size == 0) return 0;
  errno = 0;
  if (std::fwrite(buffer, 1, size, file_) != size) {
    error_ = LastError();
    return -1;
  }
  return static_cast<std::int64_t>(size);
}

bool StdioSink::SeekTo(std::uint64_t position) {
  errno = 0;
  if (origin_ < 0) {
    error_ = ESPIPE;
    return false;
  }
  // When the range test fails no call has set errno, so EIO is reported.
  if (position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - origin_) ||
      SeekFile(file_, origin_ + static_cast<std::int64_t>(position), SEEK_SET) != 0) {
    error_ = LastError();
    return false;
  }
  return true;
}

bool StdioSink::Flush() {
  errno = 0;
  // The ferror test also catches an earlier failed write whose flag is still set.
  if (std::fflush(file_) != 0 || std::ferror(file_)) {
    error_ = LastError();
    return false;
  }
  return true;
}

}  // namespace nuv
