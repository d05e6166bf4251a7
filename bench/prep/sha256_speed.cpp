// The set file's content hash on each path this processor has: 256 MiB of
// random bytes in memory, 1 MiB an update, best of 5; the digests of the
// paths must agree.
//
// Usage: build/bin/sha256_speed [MiB]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "nuv/set/sha256.h"

int main(int argc, char** argv) {
  using nuv::set::Sha256;
  using nuv::set::Sha256Path;
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  std::vector<std::uint8_t> bytes(mib << 20);
  std::mt19937 random(1);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  std::string first;
  for (const auto& [path, name] : {std::pair{Sha256Path::kScalar, "plain C++"},
                                   std::pair{Sha256Path::kShaNi, "SHA extensions"}}) {
    if (!nuv::set::Sha256PathAvailable(path)) {
      std::printf("%-15s not on this processor\n", name);
      continue;
    }
    double best = 1e9;
    std::string digest;
    for (int run = 0; run < 5; ++run) {
      const auto start = std::chrono::steady_clock::now();
      Sha256 hash(path);
      for (std::size_t at = 0; at < bytes.size(); at += 1 << 20)
        hash.Update(
            std::span(bytes).subspan(at, std::min<std::size_t>(1 << 20, bytes.size() - at)));
      digest = hash.HexDigest();
      best = std::min(
          best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%-15s %8.1f MB/s  %s\n", name, static_cast<double>(bytes.size()) / best / 1e6,
                digest.c_str());
    if (first.empty()) first = digest;
    if (digest != first) {
      std::printf("sha256_speed: the paths disagree\n");
      return 1;
    }
  }
  return 0;
}
