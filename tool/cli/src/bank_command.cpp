/*
 * Turns the given WAV files and folders into one bank, written as a C header beside either a C
 * source or a binary file. RunBank checks the options, lists the files and has worker threads fill
 * a result and a prompt for each of them. Once every result is good, the prompts are laid out and
 * their names checked, and the text or bytes are made from that layout. The files go out through
 * WriteWhole, and none is written until the checks have passed.
 */
#include "bank_command.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "conversion.h"
#include "files.h"
#include "help.h"
#include "nuv/bank/bank.h"
#include "prompt_files.h"
#include "text.h"

namespace nuv::cli {
namespace fs = std::filesystem;

namespace {

// Writes to a temporary beside the target and renames it into place, so a failed write leaves
// whatever stood at path as it was. Sharing the folder keeps the rename within one file system.
bool WriteWhole(const std::string& path, const void* data, std::size_t size, std::string& error) {
  const std::string temporary = path + ".tmp-" + RandomSuffix();
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes the last buffered bytes, so testing the stream afterwards also catches a
    // disk that fills up at the very end.
    out.close();
    if (!out) {
      error = "cannot write " + EscapeName(path);
      std::error_code ec;
      fs::remove(temporary, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) {
    // The message is built before the removal, which overwrites ec.
    error = "cannot write " + EscapeName(path) + ": " + ec.message();
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}
bool WriteWhole(const std::string& path, const std::string& text, std::string& error) {
  return WriteWhole(path, text.data(), text.size(), error);
}

const char* SourceErrorText(bank::SourceError error) {
  switch (error) {
    case bank::SourceError::kUnreadable: return "cannot be read as a WAV file or a container";
    case bank::SourceError::kNoOriginal: return "no WAV original beside it to count its samples";
    case bank::SourceError::kOriginalDiffers: return "the WAV beside it is not its original";
    case bank::SourceError::kTooShort: return "its payload is shorter than its original";
    case bank::SourceError::kCodec: return "the codec libraries cannot be loaded or failed";
    case bank::SourceError::kTooLarge: return "too long for a bank's 32-bit fields";
    case bank::SourceError::kNone: break;
  }
  return "";
}

}  // namespace

int RunBank(const ParsedArgs& parsed) {
  const auto output = parsed.Value("output");
  if (!output || output->empty()) return UsageError("bank", "no output given (-o PATH)");
  if (parsed.operands.empty()) return UsageError("bank", "no FILE or FOLDER given");
  const std::string format = parsed.Value("format").value_or("c");
  if (format != "c" && format != "bin")
    return UsageError("bank", "unknown format '" + format + "' (expected c or bin)");
  std::string error;
  const auto modeText = parsed.Value("mode"), bitsText = parsed.Value("bits");
  const int mode =
      ParseCodecMode(modeText ? &*modeText : nullptr, bitsText ? &*bitsText : nullptr, error);
  if (mode < 0) return UsageError("bank", error);
  fs::path base(*output);
  const std::string ext = base.extension().string();
  // An output of prompts.h, prompts.c or prompts gives the base prompts. Another ending, as in
  // voice.v2, is kept; the suffixes are later appended rather than substituted, which gives
  // voice.v2.h.
  if (ext == ".h" || ext == ".c" || ext == ".bin") base.replace_extension();
  std::string id = bank::BankIdentifier(base.string());
  if (const auto name = parsed.Value("name")) {
    id = bank::IdentifierFor(*name + ".");
    // A name is taken only when IdentifierFor hands it back unchanged; one it would alter is
    // refused rather than quietly renamed.
    if (id != *name) return UsageError("bank", "'" + *name + "' is no C identifier");
  }

  std::vector<PromptFile> files;
  if (!ListPromptFiles(parsed.operands, true, {".wav"}, files, error)) {
    std::fprintf(stderr, "nuvaudio bank: %s\n", error.c_str());
    return 1;
  }
  if (files.empty()) {
    std::fprintf(stderr, "nuvaudio bank: no .wav file found\n");
    return 1;
  }

  // Prompts are encoded on every core (the codec's state is per thread);
  // failures are told in the order of the files.
  std::vector<bank::Prompt> prompts(files.size());
  // Both vectors have their full size before the threads start, so no element moves while a thread
  // writes to it.
  std::vector<bank::SourceResult> results(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // next++ hands each index to one thread, so the slots need no lock. A thread leaves once its
    // index reaches the number of files.
    for (std::size_t i; (i = next++) < files.size();)
      results[i] = bank::MakePrompt(files[i].path, bank::IdentifierFor(files[i].relative),
                                    static_cast<CodecMode>(mode), prompts[i]);
  };
  std::vector<std::thread> threads;
  // files is not empty here, so jobs is at least 1 even where hardware_concurrency reports 0. With
  // 8 cores and 3 files it is 3: two new threads plus the calling one.
  const unsigned jobs = std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()),
                                           static_cast<unsigned>(files.size()));
  for (unsigned t = 1; t < jobs; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  bool failed = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const bank::SourceResult& made = results[i];
    if (made.ok()) continue;
    std::fprintf(stderr, "nuvaudio bank: %s: %s%s\n", EscapeName(files[i].path).c_str(),
                 SourceErrorText(made.error),
                 made.sibling.empty() ? "" : (" (" + EscapeName(made.sibling) + ")").c_str());
    failed = true;
  }
  if (failed) return 1;
  // A result of 0 or more is the index of a prompt whose name repeats the one just before it: 4
  // means prompts 3 and 4. From here on messages name a prompt by its own source, not by files[i].
  if (const long second = bank::Layout(prompts); second >= 0) {
    const bank::Prompt& a = prompts[static_cast<std::size_t>(second) - 1];
    const bank::Prompt& b = prompts[static_cast<std::size_t>(second)];
    std::fprintf(stderr, "nuvaudio bank: %s and %s both give the name %s; rename one\n",
                 EscapeName(a.source).c_str(), EscapeName(b.source).c_str(), a.name.c_str());
    return 1;
  }
  const std::string headerName = fs::path(base.string() + ".h").filename().string();
  if (const auto clash = bank::FindNameClash(prompts, id, headerName)) {
    // A negative index means the clash comes from the bank's own name, which --name can change.
    if (clash->prompt >= 0)
      std::fprintf(stderr, "nuvaudio bank: %s gives %s, which is also %s; rename the file\n",
                   EscapeName(prompts[static_cast<std::size_t>(clash->prompt)].source).c_str(),
                   clash->identifier.c_str(), clash->other.c_str());
    else
      std::fprintf(stderr,
                   "nuvaudio bank: the bank name %s gives %s, which is also %s; choose another "
                   "(--name)\n",
                   id.c_str(), clash->identifier.c_str(), clash->other.c_str());
    return 1;
  }
  std::uint64_t total = 0;
  // Each pass overwrites total, so the end of the last prompt is what stays: offset 1000 with 200
  // bytes gives 1200.
  for (const bank::Prompt& p : prompts) total = p.offset + p.coded.payload.size();
  if (total > 0xFFFFFFF0u) {
    std::fprintf(stderr, "nuvaudio bank: the bank would exceed 4 GiB\n");
    return 1;
  }

  // As convert -o does, a missing output folder is made.
  if (base.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(base.parent_path(), ec);
  }
  const std::string headerPath = base.string() + ".h";
  bool written;
  std::string second;
  if (format == "c") {
    const bank::CText text = bank::WriteC(prompts, id, headerName);
    second = base.string() + ".c";
    written = WriteWhole(headerPath, text.header, error) && WriteWhole(second, text.source, error);
  } else {
    const std::vector<std::uint8_t> bin = bank::WriteBin(prompts);
    second = base.string() + ".bin";
    // The header is tried only when the binary file was written; error then holds the message of
    // the one that failed.
    written = WriteWhole(second, bin.data(), bin.size(), error) &&
              WriteWhole(headerPath, bank::WriteBinHeader(prompts, id, headerName), error);
  }
  if (!written) {
    std::fprintf(stderr, "nuvaudio bank: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "nuvaudio bank: %zu prompt%s, %llu payload bytes: %s and %s\n",
               prompts.size(), prompts.size() == 1 ? "" : "s",
               static_cast<unsigned long long>(total), EscapeName(headerPath).c_str(),
               EscapeName(second).c_str());
  return 0;
}

}  // namespace nuv::cli
