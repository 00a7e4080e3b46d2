#pragma once

#include "platform/errors.h"
#include "platform/text.h"

namespace pic2bmp {

enum class MessageIcon { kInformation, kCritical };

// What the window needs from whatever shows it to a person: modal message
// boxes and the report of an error that ended the program.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Modal, with one OK button; returns when dismissed.
  virtual void ShowMessage(const Text& text, const Text& title, MessageIcon icon) = 0;
  // Shows an error that escaped an event handler; the program ends after.
  virtual void ReportUncaughtError(const RuntimeError& error) = 0;
};

}  // namespace pic2bmp
