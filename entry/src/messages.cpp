#include "nuv/entry/messages.h"

#include <utility>

#include "nuv/platform/platform.h"

namespace nuv {

const std::string kErrorCaption = "Error";
const std::string kMsgCannotOpenInput = "Cannot open input file\r\n\r\n";
const std::string kMsgCannotCreateOutput = "Cannot create output file\r\n\r\n";
const std::string kMsgInvalidFormat = "Invalid input file format";
const std::string kMsgLoadLibraries = "Failed to load conversion libraries.";
const std::string kMsgFileAccess = "Failed to read/write data, file access error.";

namespace {
thread_local MessageSink tSink;
}  // namespace

MessageSink SetThreadMessageSink(MessageSink sink) { return std::exchange(tSink, std::move(sink)); }

void ShowMessage(const std::string& text) {
  if (tSink) {
    tSink(kErrorCaption, text);
    return;
  }
  platform::ShowMessageBox(text.c_str(), kErrorCaption.c_str(), platform::kMessageStyle);
}

}  // namespace nuv
