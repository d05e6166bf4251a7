#pragma once
// The byte streams a conversion runs over: an input read from where it
// stands, and an output that can move back to its start, since an output's
// header is written last. Implementations for memory and stdio streams
// live here; hosts bring their own for anything else.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace nuv {

enum class SeekFrom : std::uint8_t { kStart, kCurrent, kEnd };

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes: the count read, 0 at the end, -1 on failure.
  virtual std::int64_t Read(void* buffer, std::size_t size) = 0;
  // Moves the read position and returns the new one, or -1 when this source
  // cannot move (a pipe, a socket) or the move failed. Seek(0, kCurrent)
  // tells the position. Sources that cannot move read past instead.
  virtual std::int64_t Seek(std::int64_t /*offset*/, SeekFrom /*from*/) { return -1; }
  // The system's error number of the last failed read, or 0.
  virtual int Error() const { return 0; }
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all `size` bytes and returns `size`, or -1 on failure.
  virtual std::int64_t Write(const void* buffer, std::size_t size) = 0;
  // Moves the write position to `position` bytes past where this output
  // began; false when it cannot.
  virtual bool SeekTo(std::uint64_t position) = 0;
  // Hands buffered bytes on; false when that fails.
  virtual bool Flush() { return true; }
  // The system's error number of the last failed write or move, or 0.
  virtual int Error() const { return 0; }
};

// Bytes the caller owns, read from the start; they must outlive the source.
class MemorySource final : public ByteSource {
 public:
  MemorySource(const void* data, std::size_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
  std::int64_t Read(void* buffer, std::size_t size) override;
  std::int64_t Seek(std::int64_t offset, SeekFrom from) override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// A growing buffer; a write past its end extends it, a move past its end
// leaves the gap zeroed once written over.
class MemorySink final : public ByteSink {
 public:
  std::int64_t Write(const void* buffer, std::size_t size) override;
  bool SeekTo(std::uint64_t position) override;
  int Error() const override { return error_; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
  int error_ = 0;
};

// A stdio stream of the caller's, read from its current position; it may
// move when the stream can.
class StdioSource final : public ByteSource {
 public:
  explicit StdioSource(std::FILE* file) : file_(file) {}
  std::int64_t Read(void* buffer, std::size_t size) override;
  std::int64_t Seek(std::int64_t offset, SeekFrom from) override;
  int Error() const override { return error_; }

 private:
  std::FILE* file_;
  int error_ = 0;
};

// A stdio stream of the caller's, written from the position it stands at
// when the sink is made; `Seekable` tells whether it can move back there.
class StdioSink final : public ByteSink {
 public:
  explicit StdioSink(std::FILE* file);
  bool Seekable() const { return origin_ >= 0; }
  std::int64_t Write(const void* buffer, std::size_t size) override;
  bool SeekTo(std::uint64_t position) override;
  bool Flush() override;
  int Error() const override { return error_; }

 private:
  std::FILE* file_;
  std::int64_t origin_;
  int error_ = 0;
};

}  // namespace nuv
