#pragma once
// The fixed texts of every message the library shows, and the seam through
// which tools and tests receive a message instead of the platform's display.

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

// Receives (caption, text) of a message a call shows.
using MessageSink = std::function<void(const std::string& caption, const std::string& text)>;

// Routes the messages of conversions run on the calling thread to `sink`
// instead of the platform's display; an empty sink restores the display.
// Returns the sink it replaces.
MessageSink SetThreadMessageSink(MessageSink sink);

// Shows one message: through the thread's sink when one is set, otherwise as
// a modal box with kErrorCaption, exclamation icon and OK button.
void ShowMessage(const std::string& text);

}  // namespace nuv
