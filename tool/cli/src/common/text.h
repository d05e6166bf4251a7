#pragma once
// Small formatting helpers shared by the commands.

#include <cstdint>
#include <string>

#include "nuv/tool/format.h"

namespace nuv::cli {

// A library message on one line: its line breaks ("\r\n\r\n" before a path)
// become ": ", so "Cannot open input file\r\n\r\na.wav" reads
// "Cannot open input file: a.wav". Words are kept as they are.
std::string OneLine(const std::string& message);

// A file name as text output shows it: control characters and backslash
// escaped ("\n", "\t", "\x1b", "\\"), the C1 controls too, both as UTF-8
// ("\xc2\x9b") and as raw bytes 0x80 to 0x9F outside a UTF-8 sequence
// ("\x9b"), so a name can neither split a line of a log nor send sequences
// to a terminal, UTF-8 or 8-bit. Other bytes stay as they are.
std::string EscapeName(const std::string& name);

// `text` quoted for a POSIX shell when it needs it, for commands the tool
// suggests.
std::string ShellQuote(const std::string& text);

// 1536 -> "1.5 KiB"; below 1 KiB in bytes ("512 B").
std::string FormatBytes(std::uint64_t bytes);

// Elapsed wall time as m:ss, or h:mm:ss from one hour on.
std::string FormatElapsed(double seconds);

// printf into a string: the tool-wide one.
using tool::Format;

}  // namespace nuv::cli
