#pragma once

// For tests only: a window host that shows nothing and keeps what it was
// asked to show.

#include <vector>

#include "window/frm_pictures.h"

namespace pic2bmp::test {

struct ShownMessage {
  Text text;
  Text title;
  MessageIcon icon;
};

class RecordingHost : public WindowHost {
 public:
  void ShowMessage(const Text& text, const Text& title, MessageIcon icon) override {
    messages.push_back({text, title, icon});
  }
  void ReportUncaughtError(const RuntimeError& error) override { reported.push_back(error); }

  std::vector<ShownMessage> messages;
  std::vector<RuntimeError> reported;
};

}  // namespace pic2bmp::test
