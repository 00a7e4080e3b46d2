#pragma once

#include <array>
#include <vector>

#include "form/controls.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace pic2bmp {

// The state of the program's only window: its controls and the values they
// hold, the command line it was started with, and whether it has been
// unloaded. The start-up run, the conversions and the rendering read and
// write it; the window adds the events and handlers around it.
class WindowState {
 public:
  static constexpr const char16_t* kCaption = u"Form1";
  static constexpr Twips kClientWidth = 6645;
  static constexpr Twips kClientHeight = 3255;

  // `argument_string` is the command line after the program's name; `files`
  // is where pictures are read from and bitmaps written to.
  WindowState(FileSystem& files, Text argument_string);
  WindowState(const WindowState&) = delete;
  WindowState& operator=(const WindowState&) = delete;
  virtual ~WindowState() = default;

  Label lblPNG;
  Label lblJPG;
  std::array<Label, 2> lblCaption;
  PictureBox Picture1;
  std::array<CommandButton, 3> Command1;
  std::array<CommandButton, 2> Command2;
  CommandButton Command3;
  PictureBox Picture2;
  ImageControl Image1;

  const Text& argument_string() const { return argument_string_; }
  FileSystem& files() const { return files_; }

  // Every control, in the order of the window's table.
  std::vector<Control*> controls();
  void set_observer(ControlObserver* observer);

  // Closes the window; the program ends when the running event returns.
  void Unload();
  bool unloaded() const { return unloaded_; }

 private:
  FileSystem& files_;
  Text argument_string_;
  ControlObserver* observer_ = nullptr;
  bool unloaded_ = false;
};

}  // namespace pic2bmp
