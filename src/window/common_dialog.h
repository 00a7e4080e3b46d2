#pragma once

#include <cstdint>
#include <optional>

#include "platform/colour.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace pic2bmp {

// What a dialog is given when it opens.
struct OpenFileRequest {
  Text title;
  Text initial_dir;  // empty: the dialog picks its own start folder
  int32_t flags = 0;
  int filter_index = 0;
  // Pairs of description and pattern separated by "|", patterns by ";":
  // "ALL |*.jpg;*.png;*.jpeg|JPEG (*.jpg)|*.jpg".
  Text filter;
  Text file_name;
};

struct ColorRequest {
  Text title;
  Colour color = 0;
  int32_t flags = 0;
};

// Shows the common dialog's two dialogs: Qt's or the system's own in the real
// window, a script in tests. Each call blocks until its modal dialog closes.
// An empty result means the person cancelled.
class DialogDriver {
 public:
  virtual ~DialogDriver() = default;
  virtual std::optional<Text> ShowOpen(const OpenFileRequest& request) = 0;
  virtual std::optional<Colour> ShowColor(const ColorRequest& request) = 0;
};

// The window's one common dialog. Its properties keep their last values
// between uses; each use sets those it needs.
class CommonDialog {
 public:
  explicit CommonDialog(DialogDriver* driver) : driver_(driver) {}

  Text DialogTitle;
  bool CancelError = false;
  Text InitDir;
  int32_t Flags = 0;
  int FilterIndex = 0;
  Text Filter;
  Text FileName;
  Colour Color = 0;

  // The open-file dialog: FileName receives the chosen file. The colour
  // dialog: Color receives the chosen colour. A cancel leaves them as they
  // were and, with CancelError set, raises 32755 "Cancel was selected."
  // (IsCancel tells it apart). Without a driver nothing can be shown, and
  // either raises kNoDialog whatever CancelError holds: no answer is not a
  // person's choice.
  void ShowOpen();
  void ShowColor();

  // Set once the view's window exists (the window model is made first), and
  // cleared before the window goes.
  void set_driver(DialogDriver* driver) { driver_ = driver; }

 private:
  DialogDriver& Driver() const;
  void Cancelled() const;

  DialogDriver* driver_;
};

// Whether `error` is the cancel a dialog raises with CancelError set.
bool IsCancel(const RuntimeError& error);

}  // namespace pic2bmp
