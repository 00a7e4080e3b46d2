#pragma once

// The window model: the program's only window, its events and handlers, and
// what it needs from the view that shows it to a person (a host for message
// boxes, a driver for the common dialog's dialogs). It knows no toolkit.

#include <cstdint>
#include <optional>

#include "form/window_state.h"
#include "platform/colour.h"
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

// The host the program's window model gets at start, before anyone knows
// whether a window will open. Until one is open, a message goes to standard
// error and an error report (already on standard error) is also shown in a
// message box when a person's display is there and no caller reads standard
// error (ShowErrorBoxWithoutWindow); while the window is open, the window's
// host shows both.
class ProgramHost : public WindowHost {
 public:
  void ShowMessage(const Text& text, const Text& title, MessageIcon icon) override;
  void ReportUncaughtError(const RuntimeError& error) override;

  // Set by the window for as long as it is open.
  void set_window_host(WindowHost* host) { window_host_ = host; }

 private:
  WindowHost* window_host_ = nullptr;
};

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

// The program's only window: its state, and the events and handlers that
// act on it. A view draws its controls and sends it clicks; tests drive it
// directly.
class FrmPictures : public WindowState {
 public:
  // `argument_string` is the command line after the program's name.
  FrmPictures(WindowHost& host, FileSystem& files, Text argument_string);

  // The open-file and colour dialogs, a control with no widget of its own. It
  // can show them only while an open window has given it a driver.
  CommonDialog CMDialog1;

  // Events. Each runs its handler inside a catch-all: an error that escapes
  // the handler is reported and the program ends (ProgramEnd is thrown). Once
  // the window has been unloaded, the program ends when the outermost event
  // returns.
  void RaiseLoad();
  // A handler that presses a button from code (Browse presses a load button)
  // raises its click, which runs at once, as a person's would.
  void RaiseClick(const Control& control);
  // A click from a view's event loop, which no exception may unwind through
  // (neither Qt nor the system supports one thrown out of an event handler):
  // returns the status the program ended with, if the click ended it.
  std::optional<int> ClickFromView(const Control& control);

  // The handlers behind the clicks; the load event's is StartupRun
  // (conversion/conversion_operations.h).
  void Command1_Click(int index);
  void Command2_Click(int index);
  void Command3_Click();
  void Picture2_Click();

 private:
  // Runs a click's handler (a member function) as an event.
  template <typename Handler, typename... Arguments>
  void RunEvent(Handler handler, Arguments... arguments);
  [[noreturn]] void EndOnEscapedError();
  [[noreturn]] void EndOnError(const RuntimeError& error);
  // After a handler returned: the outermost event of an unloaded window ends
  // the program.
  void EventReturned();

  WindowHost& host_;
  int event_depth_ = 0;
};

}  // namespace pic2bmp
