#include "nuv/library/messages.h"

#include <atomic>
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
// A plain atomic pointer rather than thread-local storage: the DLL then
// needs no per-thread runtime state, which the MinGW runtime would allocate
// per thread and keep after the DLL is unloaded.
std::atomic<const MessageSink*> gSink{nullptr};
}  // namespace

// The pointer published is to this object's own member, so sink_ must be initialized before
// previous_, an order set by the class declaration. Nested scopes must end in reverse order,
// because each restores the pointer it replaced.
ScopedMessageSink::ScopedMessageSink(MessageSink sink)
    : sink_(std::move(sink)), previous_(gSink.exchange(&sink_, std::memory_order_acq_rel)) {}

ScopedMessageSink::~ScopedMessageSink() { gSink.store(previous_, std::memory_order_release); }

void ShowMessage(const std::string& text) {
  // An installed but empty sink also falls through to the message box, even inside an outer scope
  // whose sink is callable.
  if (const MessageSink* sink = gSink.load(std::memory_order_acquire); sink && *sink) {
    (*sink)(kErrorCaption, text);
    return;
  }
  platform::ShowMessageBox(text.c_str(), kErrorCaption.c_str(), platform::kMessageStyle);
}

}  // namespace nuv
