#pragma once
// The review page of a converted prompt set: one HTML file that works from
// the file system alone, with a table of every prompt's figures and, per
// prompt on demand, waveforms, error, spectrograms and A/B players. The
// page's data sit in a folder beside it (NAME.files for NAME.html): per
// prompt, the converted ADPCM payload (the page decodes it), the difference
// made audible, decimated envelopes and spectrogram tiles. The original
// player plays the original where it lies, by a path relative to the page.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nuv/prompts/prompt_audio.h"

namespace nuv::review {

// One prompt: its original WAV and what it was converted to (an ADPCM
// container, or a WAV file decoded from one).
struct Pair {
  std::string name;  // shown in the table
  std::string original;
  std::string converted;
  // A prepared set's prompt: the audio the encoder was given, which the
  // decoded prompt is measured against and played beside; `original` is
  // then the master, only played (any format the browser plays).
  std::optional<prompts::Pcm> prepared;
  bool placeholder = false;           // synthesised until a recording comes
  std::vector<std::string> failures;  // what fails it under --strict
};

// The figures of one prompt, as the table shows them.
struct Figures {
  std::string name;
  double seconds = 0;
  int mode = -1;                // -1: the converted file is a WAV file
  std::uint64_t bytes = 0;      // the converted file's size
  double snrDb = 0;             // over the common length; +inf when identical
  std::uint32_t peakError = 0;  // 16-bit units
  double loudness = 0;          // integrated, LUFS, of the decoded prompt
  double loudnessDelta = 0;     // decoded less original, LU
  std::uint64_t clipped = 0;    // decoded samples at full scale
  std::vector<std::string> warnings;
  std::string data;    // the prompt's data file, relative to the page
  std::string status;  // "placeholder", "fails: ..." or both; empty for a plain prompt
};

enum class AddStatus : std::uint8_t {
  kAdded,
  kOriginalUnreadable,
  kConvertedUnreadable,
  kChannelsDiffer,
  kCodec,
  kCannotWrite,
};

// The text of each status, for a person.
const char* AddStatusText(AddStatus status);

// Collects prompts and writes the page. Add may be called from several
// threads at once; each call writes its prompt's data file.
class Writer {
 public:
  // `page` is the HTML file to write; its data folder is created beside it.
  explicit Writer(std::string page);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // `id` names the prompt's data file and must differ between prompts; the
  // same ids give the same files from run to run. kCannotWrite sets `error`
  // to the system's error number.
  AddStatus Add(const Pair& pair, std::size_t id, int& error);
  // Writes the page with every prompt added and puts its data folder (made
  // under a temporary name while prompts were added) in place of a former
  // page's, whose data files go. False, with `error` set, when a prompt's
  // data or the page cannot be written: a former page and its data folder
  // then stay as they were, and the new data go.
  bool Finish(int& error);
  std::size_t size() const;

 private:
  bool WritePage(int& error);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nuv::review
