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
// A plain pointer, so the thread-local itself has no destructor: with
// MinGW's emulated TLS a thread-local object's destructor can run on storage
// already released when the DLL detaches at process exit. A thread that ends
// with a sink still set leaks it; every user restores the previous sink.
thread_local MessageSink* tSink = nullptr;
}  // namespace

MessageSink SetThreadMessageSink(MessageSink sink) {
  MessageSink previous;
  if (tSink) previous = std::move(*tSink);
  delete std::exchange(tSink, nullptr);
  if (sink) tSink = new MessageSink(std::move(sink));
  return previous;
}

void ShowMessage(const std::string& text) {
  if (tSink) {
    (*tSink)(kErrorCaption, text);
    return;
  }
  platform::ShowMessageBox(text.c_str(), kErrorCaption.c_str(), platform::kMessageStyle);
}

}  // namespace nuv
