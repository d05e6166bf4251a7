#pragma once
// Raw byte I/O on standard streams. Streams never throw here: a failed read
// or write only leaves the stream in its failed state.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace nuv {

// Reads up to `count` bytes; returns how many the stream delivered.
std::size_t ReadBytes(std::istream& input, void* buffer, std::size_t count);

// Moves the read position forward by `count` bytes, by reading when the input
// cannot seek. A skip past the end is not an error by itself: the next read
// finds the end.
void SkipBytes(std::istream& input, std::uint32_t count);

// Bytes between the read position and the end of the input, when the
// stream can tell (a seekable file); false otherwise. The position is kept;
// an input that moved to its end and could not move back is left bad.
bool RemainingBytes(std::istream& input, std::uint64_t& remaining);

// Reads up to `wanted` bytes and returns what the input delivered. Memory
// follows the bytes actually present, never the count a header claims: a
// seekable input is measured first and read in one read, any other input is
// read in growing pieces.
std::vector<std::uint8_t> ReadUpTo(std::istream& input, std::uint64_t wanted);

void WriteBytes(std::ostream& output, const void* buffer, std::size_t count);

// Four-byte tags are compared whole, byte for byte.
bool TagEquals(const std::uint8_t* bytes, const char (&tag)[5]);

}  // namespace nuv
