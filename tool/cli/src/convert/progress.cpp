/*
 * Turns progress figures into text and prints nothing itself. The bar line is built from several
 * candidate texts, tried from longest to shortest until one leaves room for a bar, with the time
 * estimate as one of its parts. The line for a finished file is independent of it.
 */
#include "convert/progress.h"

#include <algorithm>

#include "common/text.h"

namespace nuv::cli {

std::string FormatProgressLine(const ProgressState& state, int columns) {
  std::string counts = Format("%zu/%zu files", state.done, state.total);
  if (state.failed > 0) counts += Format(" (%zu failed)", state.failed);
  const std::string bytes = FormatBytes(state.bytesDone) + "/" + FormatBytes(state.bytesTotal);
  const std::string elapsed = FormatElapsed(state.elapsedSeconds);
  const std::string eta = FormatEta(state);
  const std::string timing = elapsed + (eta.empty() ? "" : "  " + eta);
  std::string rate;
  if (state.elapsedSeconds > 0)
    rate = FormatBytes(static_cast<std::uint64_t>(static_cast<double>(state.bytesDone) /
                                                  state.elapsedSeconds)) +
           "/s";

  // From the fullest text to the barest: a narrow terminal loses the rate
  // first, then the bytes, and the bar itself last.
  const std::string texts[] = {
      counts + "  " + bytes + "  " + timing + (rate.empty() ? "" : "  " + rate),
      counts + "  " + bytes + "  " + timing,
      counts + "  " + timing,
      counts,
  };

  // Writing the last column makes some terminals wrap, so leave it empty.
  const int room = std::max(columns - 1, 1);
  constexpr int kMinBar = 10, kMaxBar = 40;
  for (const std::string& text : texts) {
    // The 3 is for the brackets and the space after them. With 80 columns, room is 79: a
    // 40-character text gets a bar of 36, while one of 67 would leave 9, so the next shorter text
    // is tried.
    const int barWidth = std::min(kMaxBar, room - static_cast<int>(text.size()) - 3);
    if (barWidth < kMinBar) continue;
    // Streams count as 0 bytes, so a batch of nothing else falls back to counting files; an empty
    // batch shows as full.
    const double share =
        state.bytesTotal > 0
            ? static_cast<double>(state.bytesDone) / static_cast<double>(state.bytesTotal)
            : (state.total == 0
                   ? 1.0
                   : static_cast<double>(state.done) / static_cast<double>(state.total));
    // The cap at 1.0 keeps the fill inside the bar's string.
    const int filled = static_cast<int>(static_cast<double>(barWidth) * std::min(share, 1.0));
    std::string bar(static_cast<std::size_t>(barWidth), ' ');
    std::fill_n(bar.begin(), filled, '=');
    // The arrowhead replaces the last filled cell: a quarter of 40 gives nine "=" and a ">". An
    // empty or full bar has none.
    if (filled < barWidth && filled > 0) bar[static_cast<std::size_t>(filled - 1)] = '>';
    return "[" + bar + "] " + text;
  }
  // No text left room for a bar, so the bare counts are cut to the width.
  return counts.substr(0, static_cast<std::size_t>(room));
}

std::string FormatEta(const ProgressState& state) {
  // Rules out a division by zero and an unsigned subtraction that would wrap.
  if (state.bytesDone == 0 || state.elapsedSeconds <= 0 || state.bytesDone >= state.bytesTotal)
    return "";
  // With 1 MiB of 4 done in 3 seconds, the remaining 3 MiB give 9 seconds.
  const double left = static_cast<double>(state.bytesTotal - state.bytesDone) *
                      state.elapsedSeconds / static_cast<double>(state.bytesDone);
  return "ETA " + FormatElapsed(left);
}

std::string FormatFileLine(std::size_t number, std::size_t total, const std::string& input,
                           const std::string& outcome) {
  // Padding to the total's width keeps the lines of one batch aligned.
  const int digits = static_cast<int>(std::to_string(total).size());
  return Format("[%*zu/%zu] %s%s", digits, number, total, EscapeName(input).c_str(),
                outcome.c_str());
}

}  // namespace nuv::cli
