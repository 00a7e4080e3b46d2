#pragma once

#include "window/window_host.h"

namespace pic2bmp {

// The host the program's window model gets at start, before anyone knows
// whether a window will open. Until one is open, a message goes to standard
// error and an error report (already on standard error) is also shown in a
// message box when a person's display is there; while the window is open,
// the window's host shows both.
class ProgramHost : public WindowHost {
 public:
  void ShowMessage(const Text& text, const Text& title, MessageIcon icon) override;
  void ReportUncaughtError(const RuntimeError& error) override;

  // Set by the window for as long as it is open.
  void set_window_host(WindowHost* host) { window_host_ = host; }

 private:
  WindowHost* window_host_ = nullptr;
};

}  // namespace pic2bmp
