#pragma once
// File handling of the tool: inputs opened without blocking on a FIFO and
// handed to the library as descriptors, standard input and output as "-",
// and identities by device and inode.

#include <cstdint>
#include <string>
#include <utility>

#include "nuv/tool/fd.h"

namespace nuv::cli {

// How long a FIFO may stay without a writer (an input) or a reader (an
// output) before it is reported.
inline constexpr int kFifoPeerWaitMs = 2000;

using tool::FileId;
using tool::UniqueFd;

// True for the operand that names standard input or output.
inline bool IsStdio(const std::string& path) { return path == "-"; }

// Standard input, output or error that whoever started the tool left
// closed is opened on /dev/null, so that no file the tool opens takes its
// number (an input opened as descriptor 1 would pass for standard output),
// and remembered: "-" on a closed one is refused for what it is. Called
// once, first thing in main.
void HoldClosedStandardStreams();
bool StandardStreamClosed(int fd);

// What text and JSON show for an input or output operand: "-" is
// "(standard input)" or "(standard output)", any other name itself.
std::string InputName(const std::string& path);
std::string OutputName(const std::string& path);

// An input ready for the library. A regular file is read from its current
// offset (standard input may stand anywhere in one). Anything else - an
// anonymous or named pipe, a socket, a device - is streamed: read as it
// comes, only as far as the header's length, so an endless source costs
// neither memory nor disk. `head` holds bytes already taken from a stream
// (to learn its kind before planning); the conversion reads them first.
struct OpenedInput {
  UniqueFd fd;
  FileId id;
  std::uint64_t size = 0;  // bytes left from the offset; 0 while streamed
  bool streamed = false;   // size unknown until the conversion has read it
  std::string head;
};

// False with `error` set to the system's reason ("No such file or
// directory", "Is a directory", "FIFO with no writer", ...). A FIFO that no
// process writes to within kFifoPeerWaitMs is reported, not waited on.
bool OpenInput(const std::string& path, OpenedInput& out, std::string& error);

// The input's first four bytes (fewer when it is shorter), without moving a
// regular file's offset; a stream's are kept in `head`. False with `error`
// set when the read fails.
bool PeekTag(OpenedInput& input, std::string& tag, std::string& error);

// Opens an existing FIFO, terminal or device for writing. A FIFO that no
// process reads within kFifoPeerWaitMs is reported ("FIFO with no reader").
UniqueFd OpenStreamOutput(const std::string& path, std::string& error);

// An unnamed, already unlinked file in the temporary folder ($TMPDIR or
// /tmp), for outputs that are finished before they are copied to a pipe.
// Invalid on failure, with errno set.
UniqueFd CreateScratchFile();

// Copies everything from the start of `from` to `to` (which may be a pipe).
// False with `error` set when a read or write fails.
bool CopyAll(int from, int to, std::string& error);

}  // namespace nuv::cli
