// Time of the chunk walk over a WAV whose "data" chunk follows 100 MB of
// 9-byte chunks (a 1-byte body each), read from the file and from a pipe.
//
//   bench_chunk_walk [MB]
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "file_builders.h"
#include "nuv/formats/detect.h"

namespace {

namespace fs = std::filesystem;
using nuv::test::Bytes;

void WriteInput(const std::string& path, std::uint64_t chunkBytes) {
  std::ofstream out(path, std::ios::binary);
  Bytes head;
  nuv::test::AppendTag(head, "RIFF");
  nuv::test::AppendLE32(head, 0);
  nuv::test::AppendTag(head, "WAVE");
  nuv::test::Append(head, nuv::test::FmtChunk(1, 8000, 16));
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  const Bytes one = nuv::test::Chunk("junk", {0x55});
  Bytes piece;
  for (int i = 0; i < 7000; ++i) nuv::test::Append(piece, one);
  // Only whole pieces are written, so the total is rounded up. With 9-byte chunks a piece is 63000
  // bytes, and 100 MB takes 1588 pieces, or 100,044,000 bytes.
  for (std::uint64_t done = 0; done < chunkBytes; done += piece.size())
    out.write(reinterpret_cast<const char*>(piece.data()),
              static_cast<std::streamsize>(piece.size()));
  // Walk checks for exactly this body length of 1000, so the two numbers must change together.
  const Bytes data = nuv::test::Chunk("data", Bytes(1000, 0));
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

double Walk(const std::string& path) {
  // The clock starts before the open, so for the pipe the time includes waiting for the writer to
  // connect.
  const auto start = std::chrono::steady_clock::now();
  std::ifstream in(path, std::ios::binary);
  const nuv::Detection detection = nuv::DetectInputFormat(in);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!detection.accepted() || detection.params.dataLength != 1000) {
    std::fprintf(stderr, "the walk did not reach the data chunk\n");
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mb = argc > 1 ? std::stoull(argv[1]) : 100;
  // The process id keeps runs at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("nuvwalk-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "chunks.wav").string();
  WriteInput(file, mb * 1000000);
  std::printf("%llu MB of 9-byte chunks before \"data\"\n", static_cast<unsigned long long>(mb));
  std::printf("  from the file: %.3f s\n", Walk(file));

  const std::string fifo = (dir / "fifo").string();
  mkfifo(fifo.c_str(), 0600);
  // Opening a FIFO for reading blocks until a writer opens it, and the reverse, so the two ends
  // need separate threads.
  std::thread feeder([&] {
    std::ifstream in(file, std::ios::binary);
    std::ofstream out(fifo, std::ios::binary);
    out << in.rdbuf();
  });
  std::printf("  from a pipe:   %.3f s\n", Walk(fifo));
  // The feeder uses file and fifo by reference and must end before they go away; destroying a
  // thread that is still joinable would terminate the program.
  feeder.join();
  fs::remove_all(dir);
  return 0;
}
