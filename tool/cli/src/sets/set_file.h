#pragma once
// The set file: how a converted or built prompt set was made, written
// beside its outputs (nuvaudio-set.json, docs/prompt-sets.md). Per prompt
// the master and its SHA-256, every preparation step with its parameters,
// the output with its mode and exact frame count, the levels before and
// after and the round trip's SNR; with the options and the gain plan
// recorded exactly, the prepared audio is made again from the master bit
// for bit (Reprepare), which is how review measures what the encoder was
// given and how a rebuild knows what is up to date.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nuv/prep/prepare.h"
#include "prepare/file_report.h"
#include "prepare/formats.h"

namespace nuv::cli {

inline constexpr const char* kSetFileName = "nuvaudio-set.json";
inline constexpr const char* kSetFileFormat = "nuvaudio-set";
inline constexpr int kSetFileVersion = 1;

using Json = nlohmann::ordered_json;

// The preparation options as the set file keeps them, and back.
Json OptionsJson(const prep::Options& options);
std::optional<prep::Options> OptionsFromJson(const Json& json);

// What one prompt's record is made from.
struct PromptRecordInput {
  std::string name;  // the prompt's id, or its output's path below the set without extension
  const FileReport* report = nullptr;
  const prep::Options* options = nullptr;  // a prepared prompt's
  std::string masterSha256;
  std::string text;  // a built prompt's
  bool placeholder = false;
  std::string key;                         // a built prompt's: the hash of what it is made from
  std::vector<FileWarning> failures;       // what fails it under --strict
  const FormatSettings* coding = nullptr;  // the output's format; null or no format: the container
};

// A prompt's record; paths relative to `setFolder` where they lie below it
// or beside it, absolute otherwise.
Json PromptRecord(const PromptRecordInput& in, const std::string& setFolder);

// `path` as a set file in `setFolder` names it: relative to that folder,
// or absolute where no relative path leads there.
std::string PathInSet(const std::string& path, const std::string& setFolder);

// The whole document around the prompts' records.
Json SetDocument(const std::string& command, std::vector<Json> prompts);
// Its text as written to the file.
std::string SetText(const Json& document);
// The same text from records already made text by RecordText: a large
// set's records then take their text's memory, not a tree's.
std::string RecordText(const Json& record);
std::string SetText(const std::string& command, const std::vector<std::string>& records);

// A prompt as review, bank and a rebuild read it back.
struct SetEntry {
  std::string name;
  std::string master;  // resolved against the set's folder
  std::string masterSha256;
  std::string output;  // resolved
  std::string outputSha256;
  std::string text;
  std::string key;
  bool ok = true;
  bool prepared = false;
  bool placeholder = false;
  std::vector<std::string> failures;
  std::vector<std::string> warnings;
  std::uint64_t frames = 0;
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  int mode = 0;
  FormatSettings format;  // the output's, with its options (the container when none is recorded)
  std::optional<prep::Options> options;  // a prepared prompt's
  prep::GainPlan plan;
  std::string samplesSha256;
  Json record;  // as read
};

struct SetFile {
  std::string path;
  std::string folder;
  std::vector<SetEntry> prompts;
};

// `path` names a set file, or a folder holding kSetFileName. nullopt with
// `error` set when there is none or it is no set file this tool reads.
std::optional<SetFile> ReadSetFile(const std::string& path, std::string& error);

// Whether `path` is a set file or a folder that holds one.
bool IsSetOperand(const std::string& path);

// The prepared audio of a prompt made again from its master and its
// record: exactly what was encoded, checked against the recorded hash.
struct Reprepared {
  std::vector<std::int16_t> samples;
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
};
std::optional<Reprepared> Reprepare(const SetEntry& entry, std::string& error);

}  // namespace nuv::cli
