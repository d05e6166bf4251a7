// Prints, one line of hex each, the files the C++ builders make for the
// fields given on the command line, so the Python builder can be checked
// against them byte for byte (tests/support/test_wavbuild.py):
//   builder_dump wav CHANNELS RATE BITS PAYLOAD_BYTES
//   builder_dump header CHANNELS RATE BITS DATA_LENGTH
//   builder_dump container FORMAT_CODE CHANNELS WIDTH RATE PAYLOAD_BYTES
// The payload is bytes 0, 1, 2, ... modulo 256.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_builders.h"

namespace {

using nuv::test::Bytes;

unsigned long Arg(char** argv, int i) { return std::strtoul(argv[i], nullptr, 0); }

Bytes Payload(unsigned long size) {
  Bytes payload(size);
  for (unsigned long i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(i & 0xFF);
  return payload;
}

}  // namespace

int main(int argc, char** argv) {
  Bytes out;
  if (argc == 6 && std::strcmp(argv[1], "wav") == 0) {
    out = nuv::test::WavFile(static_cast<std::uint16_t>(Arg(argv, 2)),
                             static_cast<std::uint32_t>(Arg(argv, 3)),
                             static_cast<std::uint16_t>(Arg(argv, 4)), Payload(Arg(argv, 5)));
  } else if (argc == 6 && std::strcmp(argv[1], "header") == 0) {
    out = nuv::test::WavHeader(
        static_cast<std::uint16_t>(Arg(argv, 2)), static_cast<std::uint32_t>(Arg(argv, 3)),
        static_cast<std::uint16_t>(Arg(argv, 4)), static_cast<std::uint32_t>(Arg(argv, 5)));
  } else if (argc == 7 && std::strcmp(argv[1], "container") == 0) {
    const Bytes payload = Payload(Arg(argv, 6));
    out = nuv::test::ContainerFile(
        static_cast<std::uint16_t>(Arg(argv, 2)), static_cast<std::uint8_t>(Arg(argv, 3)),
        static_cast<std::uint8_t>(Arg(argv, 4)), static_cast<std::uint16_t>(Arg(argv, 5)),
        static_cast<std::uint32_t>(payload.size()), payload);
  } else {
    std::fprintf(stderr, "usage: builder_dump wav|header|container FIELDS...\n");
    return 2;
  }
  for (const std::uint8_t byte : out) std::printf("%02x", byte);
  std::printf("\n");
  return 0;
}
