#pragma once

#include <array>
#include <functional>
#include <vector>

#include "window/common_dialog.h"
#include "window/controls.h"
#include "window/window_host.h"

namespace pic2bmp {

// The program's only window and the holder of the whole window state. It
// knows no toolkit: a view draws its controls and sends it clicks, and tests
// drive it directly.
class FrmPictures {
 public:
  static constexpr const char16_t* kCaption = u"Form1";
  static constexpr Twips kClientWidth = 6645;
  static constexpr Twips kClientHeight = 3255;

  // `argument_string` is the command line after the program's name.
  FrmPictures(WindowHost& host, Text argument_string);
  FrmPictures(const FrmPictures&) = delete;
  FrmPictures& operator=(const FrmPictures&) = delete;

  Label lblPNG;
  Label lblJPG;
  std::array<Label, 2> lblCaption;
  PictureBox Picture1;
  std::array<CommandButton, 3> Command1;
  std::array<CommandButton, 2> Command2;
  CommandButton Command3;
  PictureBox Picture2;
  ImageControl Image1;
  // Not a control that shows: the open-file and colour dialogs. It can show
  // them once the view that shows the window gives it a driver.
  CommonDialog CMDialog1;

  const Text& argument_string() const { return argument_string_; }

  // Every control, in the order of the window's table.
  std::vector<Control*> controls();
  void set_observer(ControlObserver* observer);

  // Events, each run through the event boundary: an error that escapes is
  // reported and the program ends (ProgramEnd is thrown). Once the window has
  // been unloaded, the program ends when the outermost event returns.
  void RaiseLoad();
  void RaiseClick(const Control& control);
  // Pressing a button from code runs its click at once, as a user's would.
  void Press(const CommandButton& button) { RaiseClick(button); }

  // Closes the window; the program ends when the running event returns.
  void Unload();
  bool unloaded() const { return unloaded_; }

  // The handlers behind the events.
  void Form_Load();
  void Command1_Click(int index);
  void Command2_Click(int index);
  void Command3_Click();
  void Picture2_Click();

 private:
  void RunEvent(const std::function<void()>& handler);
  [[noreturn]] void EndOnError(const RuntimeError& error);

  WindowHost& host_;
  Text argument_string_;
  ControlObserver* observer_ = nullptr;
  int event_depth_ = 0;
  bool unloaded_ = false;
};

}  // namespace pic2bmp
