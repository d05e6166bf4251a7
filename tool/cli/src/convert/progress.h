#pragma once
// What the batch shows while it runs: a one-line progress bar for a
// terminal, or a plain line per finished file for a pipe or log.

#include <cstddef>
#include <cstdint>
#include <string>

namespace nuv::cli {

struct ProgressState {
  std::size_t done = 0;  // files finished, failed ones included
  std::size_t failed = 0;
  std::size_t total = 0;
  std::uint64_t bytesDone = 0;  // input bytes read so far, running files included
  std::uint64_t bytesTotal = 0;
  double elapsedSeconds = 0;
};

// The bar's text, fitted into `columns` less one, so the terminal never
// wraps it: "[=====>    ] 37/300 files  1.2 MiB/4.0 MiB  0:03  ETA 0:07  410 KiB/s".
// The bar and the estimate follow the bytes, so one long file among short
// ones does not make the bar jump.
std::string FormatProgressLine(const ProgressState& state, int columns);

// Time left at the rate so far; empty before anything is done.
std::string FormatEta(const ProgressState& state);

// The plain line for one finished file: "[ 37/300] a.wav -> a.adp", or the
// failure with its message on one line.
std::string FormatFileLine(std::size_t number, std::size_t total, const std::string& input,
                           const std::string& outcome);

}  // namespace nuv::cli
