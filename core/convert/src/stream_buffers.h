#pragma once
// The conversion's byte streams as standard stream buffers, so the header
// readers and writers and the pipelines, which speak std::istream and
// std::ostream, run over any ByteSource and ByteSink.
//
// Reads are exact: a request for n bytes asks the source for n bytes and no
// more, so a conversion from a pipe or a socket leaves every byte after its
// payload for whoever reads next. Writes go straight through, since the
// pipelines already gather their output.

#include <cstdint>
#include <streambuf>

#include "nuv/convert/stream.h"

namespace nuv {

class SourceBuffer final : public std::streambuf {
 public:
  explicit SourceBuffer(ByteSource& source) : source_(source) {}
  bool failed() const { return failed_; }
  int error() const { return source_.Error(); }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (Fill(&one_, 1) != 1) return traits_type::eof();
    setg(&one_, &one_, &one_ + 1);
    return traits_type::to_int_type(one_);
  }

  std::streamsize xsgetn(char* buffer, std::streamsize count) override {
    std::streamsize got = 0;
    if (count > 0 && gptr() < egptr()) {
      buffer[got++] = *gptr();
      gbump(1);
    }
    while (got < count) {
      const std::int64_t n = Fill(buffer + got, static_cast<std::size_t>(count - got));
      if (n <= 0) break;
      got += static_cast<std::streamsize>(n);
    }
    return got;
  }

  pos_type seekoff(off_type offset, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override {
    if (!(which & std::ios_base::in)) return Fail();
    const off_type held = egptr() - gptr();
    if (dir == std::ios_base::cur && offset == 0) {
      const std::int64_t here = source_.Seek(0, SeekFrom::kCurrent);
      return here < 0 ? Fail() : pos_type(off_type(here) - held);
    }
    const SeekFrom from = dir == std::ios_base::beg   ? SeekFrom::kStart
                          : dir == std::ios_base::cur ? SeekFrom::kCurrent
                                                      : SeekFrom::kEnd;
    const std::int64_t at = source_.Seek(dir == std::ios_base::cur ? offset - held : offset, from);
    if (at < 0) return Fail();
    setg(nullptr, nullptr, nullptr);
    return pos_type(off_type(at));
  }

  pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
    return seekoff(off_type(position), std::ios_base::beg, which);
  }

 private:
  std::int64_t Fill(char* buffer, std::size_t count) {
    const std::int64_t n = source_.Read(buffer, count);
    if (n < 0) failed_ = true;
    return n;
  }
  static pos_type Fail() { return pos_type(off_type(-1)); }

  ByteSource& source_;
  char one_ = 0;
  bool failed_ = false;
};

class SinkBuffer final : public std::streambuf {
 public:
  explicit SinkBuffer(ByteSink& sink) : sink_(sink) {}
  bool failed() const { return failed_; }
  int error() const { return sink_.Error(); }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }

  std::streamsize xsputn(const char* buffer, std::streamsize count) override {
    if (failed_) return 0;
    if (sink_.Write(buffer, static_cast<std::size_t>(count)) != count) {
      failed_ = true;
      return 0;
    }
    return count;
  }

  pos_type seekoff(off_type offset, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override {
    if (dir != std::ios_base::beg) return pos_type(off_type(-1));
    return seekpos(pos_type(offset), which);
  }

  pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
    if (failed_ || !(which & std::ios_base::out) || off_type(position) < 0 ||
        !sink_.SeekTo(static_cast<std::uint64_t>(off_type(position)))) {
      failed_ = true;
      return pos_type(off_type(-1));
    }
    return position;
  }

  int sync() override {
    if (failed_) return -1;
    if (!sink_.Flush()) failed_ = true;
    return failed_ ? -1 : 0;
  }

 private:
  ByteSink& sink_;
  bool failed_ = false;
};

}  // namespace nuv
