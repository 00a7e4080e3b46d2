#pragma once

#include <optional>

#include "form/window_state.h"
#include "window/common_dialog.h"
#include "window/window_host.h"

namespace pic2bmp {

// The program's only window: its state, and the events and handlers that
// act on it. It knows no toolkit: a view draws its controls and sends it
// clicks, and tests drive it directly.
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

  // The handlers behind the events.
  void Form_Load();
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
