/*
 * Turns status and detail numbers into fixed English texts and delivers error messages. The two
 * lookups index constant tables and answer any number outside them with a fallback text. The
 * message strings are built once from the same status table, so both routes give the same wording.
 * A message goes to the sink installed by the innermost live scope, or else to the platform's
 * message box.
 */
#include "nuv/library/messages.h"

#include <atomic>
#include <iterator>
#include <utility>

#include "nuv/convert/result.h"

#include "nuv/platform/platform.h"

namespace nuv {

namespace {

constexpr StatusText kStatusTexts[] = {
    {"Success", MessageNames::kNothing},
    {"Cannot open input file", MessageNames::kInput},
    {"Cannot create output file", MessageNames::kOutput},
    {"Invalid input file format", MessageNames::kNothing},
    {"Failed to load conversion libraries.", MessageNames::kNothing},
    {"Failed to read/write data, file access error.", MessageNames::kNothing},
    {"Invalid argument", MessageNames::kNothing},
    {"Conversion cancelled", MessageNames::kNothing},
};
// Only the count is checked: a row in the wrong place still compiles, so rows must follow the
// enumerators' values, and kCancelled must stay the last one.
static_assert(std::size(kStatusTexts) == static_cast<std::size_t>(ConversionStatus::kCancelled) + 1,
              "one text per ConversionStatus");
constexpr StatusText kUnknownStatus = {"Unknown status", MessageNames::kNothing};

constexpr const char* kDetailTexts[] = {
    "no detail",
    "a read failed",
    "a write or a move of the output failed",
    "the output is the input under another name",
    "the encoder library could not be loaded",
    "the decoder library could not be loaded",
    "the encoder library lacks its entry",
    "the decoder library lacks its entry",
    "a codec result outside its contract",
    "the result cannot fit its 32-bit header field",
    "out of memory",
    "the output cannot move back for its header",
    "the codec mode is not 0, 1, 2, 3, 4, 5 or 13",
    "the input is a WAV file; only a container decodes to samples",
    "a pointer, callback or descriptor the call needs is missing",
    "the channel count is not 1 or 2",
    "a flag the call does not know",
    "a struct whose size member is too small",
};
static_assert(std::size(kDetailTexts) ==
                  static_cast<std::size_t>(FailureDetail::kStructTooSmall) + 1,
              "one text per FailureDetail");

// A message that names a path sets it apart by an empty line.
const std::string kPathBreak = "\r\n\r\n";

// Has no range check, unlike DescribeStatus, so pass only real enumerators.
std::string Text(ConversionStatus status) {
  return kStatusTexts[static_cast<std::size_t>(status)].text;
}

}  // namespace

const StatusText& DescribeStatus(int status) {
  // The sign test comes first because the cast would turn -1 into a huge index. With eight rows, 7
  // gives "Conversion cancelled" and 8 the fallback.
  return status >= 0 && static_cast<std::size_t>(status) < std::size(kStatusTexts)
             ? kStatusTexts[status]
             : kUnknownStatus;
}

const char* DescribeDetail(int detail) {
  return detail >= 0 && static_cast<std::size_t>(detail) < std::size(kDetailTexts)
             ? kDetailTexts[detail]
             : "unknown detail";
}

const std::string kErrorCaption = "Error";
// Built at load time from kPathBreak, which must therefore stay defined above it in this file. The
// caller appends the path.
const std::string kMsgCannotOpenInput = Text(ConversionStatus::kCannotOpenInput) + kPathBreak;
const std::string kMsgCannotCreateOutput = Text(ConversionStatus::kCannotCreateOutput) + kPathBreak;
const std::string kMsgInvalidFormat = Text(ConversionStatus::kInvalidFormat);
const std::string kMsgLoadLibraries = Text(ConversionStatus::kLoadLibraries);
const std::string kMsgFileAccess = Text(ConversionStatus::kFileAccess);

namespace {
// A plain atomic pointer rather than thread-local storage: the DLL then
// needs no per-thread runtime state, which the MinGW runtime would allocate
// per thread and keep after the DLL is unloaded.
std::atomic<const MessageSink*> gSink{nullptr};
}  // namespace

ScopedMessageSink::ScopedMessageSink(MessageSink sink)
    : sink_(std::move(sink)), previous_(gSink.exchange(&sink_, std::memory_order_acq_rel)) {}

// Puts back the sink found at construction, so nested scopes must end in reverse order; otherwise
// gSink would point into a scope already gone.
ScopedMessageSink::~ScopedMessageSink() { gSink.store(previous_, std::memory_order_release); }

void ShowMessage(const std::string& text) {
  // The sink is shared by all threads. An empty one counts as none, so the box appears even when
  // an outer scope has a working sink.
  if (const MessageSink* sink = gSink.load(std::memory_order_acquire); sink && *sink) {
    (*sink)(kErrorCaption, text);
    return;
  }
  platform::ShowMessageBox(text.c_str(), kErrorCaption.c_str(), platform::kMessageStyle);
}

}  // namespace nuv
