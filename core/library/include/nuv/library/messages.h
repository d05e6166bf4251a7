#pragma once
// The fixed texts of every message the library shows, and where they go.

#include <cstdint>
#include <functional>
#include <string>

namespace nuv {

// Created when the library is loaded and released when it is unloaded;
// nothing changes them in between.
extern const std::string kErrorCaption;
extern const std::string kMsgCannotOpenInput;
extern const std::string kMsgCannotCreateOutput;
extern const std::string kMsgInvalidFormat;
extern const std::string kMsgLoadLibraries;
extern const std::string kMsgFileAccess;

// The one table of status texts, indexed by ConversionStatus (and by the
// public nuv_status, which numbers the same statuses alike): the text of a
// failure the path form shows ("Cannot open input file"), and which path its
// message names after an empty line. A value outside the table gets a
// generic entry.
enum class MessageNames : std::uint8_t { kNothing, kInput, kOutput };
struct StatusText {
  const char* text;
  MessageNames names;
};
const StatusText& DescribeStatus(int status);

// The one table of failure details, indexed by FailureDetail (and the public
// nuv_detail): a line for a person.
const char* DescribeDetail(int detail);

// Receives (caption, text) of a message a call shows.
using MessageSink = std::function<void(const std::string& caption, const std::string& text)>;

// While it lives, messages go to its sink instead of the platform's display;
// when it goes, the sink it replaced is back. Process-wide: meant for a
// program that shows messages from one thread at a time (a test, a tool's
// single conversion). Guards nest; each must end on the thread that made it,
// in reverse order of creation.
class ScopedMessageSink {
 public:
  explicit ScopedMessageSink(MessageSink sink);
  ~ScopedMessageSink();
  ScopedMessageSink(const ScopedMessageSink&) = delete;
  ScopedMessageSink& operator=(const ScopedMessageSink&) = delete;

 private:
  MessageSink sink_;
  const MessageSink* previous_;
};

// Shows one message: through the current sink when one is set, otherwise as
// a modal box with kErrorCaption, exclamation icon and OK button.
void ShowMessage(const std::string& text);

}  // namespace nuv
