#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/colour.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace pic2bmp {

// Sizes and places on the window are in twips, single precision, as the
// run time keeps them. The screen has 15 twips per pixel (96 dots per inch).
using Twips = float;
inline constexpr Twips kTwipsPerPixelX = 15;
inline constexpr Twips kTwipsPerPixelY = 15;

class Control;

// Told whenever a control's shown state changes, so a view can redraw it.
class ControlObserver {
 public:
  virtual ~ControlObserver() = default;
  virtual void ControlChanged(const Control& control) = 0;
  // The window was unloaded: it closes, and the program ends when the running
  // event returns.
  virtual void WindowUnloaded() {}
};

enum class ControlKind { kLabel, kPictureBox, kImage, kButton };

struct Placement {
  Twips left, top, width, height;
};

// What every control of the window has: a name (with its index in a control
// array, -1 otherwise), a kind, a place and size, a tab index (its place in
// the window's tab order, -1 for none) and whether it takes the focus. Tab
// goes through the controls that take it in tab index order, and the window
// starts with the focus on the first of them.
class Control {
 public:
  Control(std::string name, int index, ControlKind kind, Placement placement, int tab_index, bool takes_focus)
      : name_(std::move(name)),
        index_(index),
        kind_(kind),
        placement_(placement),
        tab_index_(tab_index),
        takes_focus_(takes_focus) {}
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  virtual ~Control() = default;

  const std::string& name() const { return name_; }
  int index() const { return index_; }
  ControlKind kind() const { return kind_; }
  int tab_index() const { return tab_index_; }
  bool takes_focus() const { return takes_focus_; }

  Twips Left() const { return placement_.left; }
  Twips Top() const { return placement_.top; }
  Twips Width() const { return placement_.width; }
  Twips Height() const { return placement_.height; }
  void SetWidth(Twips width);
  void SetHeight(Twips height);

  void set_observer(ControlObserver* observer) { observer_ = observer; }

 protected:
  void Changed() const {
    if (observer_) observer_->ControlChanged(*this);
  }

 private:
  std::string name_;
  int index_;
  ControlKind kind_;
  Placement placement_;
  int tab_index_;
  bool takes_focus_;
  ControlObserver* observer_ = nullptr;
};

// A label never takes the focus.
class Label : public Control {
 public:
  Label(std::string name, int index, Placement placement, int tab_index, Text caption)
      : Control(std::move(name), index, ControlKind::kLabel, placement, tab_index, false),
        caption_(std::move(caption)) {}

  const Text& Caption() const { return caption_; }
  void SetCaption(Text caption);
  // Kept with the label, never shown.
  const Text& Tag() const { return tag_; }
  void SetTag(Text tag) { tag_ = std::move(tag); }

 private:
  Text caption_;
  Text tag_;
};

// A button always takes the focus; Space presses the focused one.
class CommandButton : public Control {
 public:
  CommandButton(std::string name, int index, Placement placement, int tab_index, Text caption)
      : Control(std::move(name), index, ControlKind::kButton, placement, tab_index, true),
        caption_(std::move(caption)) {}
  const Text& Caption() const { return caption_; }

 private:
  Text caption_;
};

// The system's button-face colour (COLOR_BTNFACE, flagged by the high bit):
// a picture box left at its default shows the window toolkit's own
// background colour. It lies outside the valid colour range, so a program
// cannot set it.
inline constexpr Colour kButtonFace = static_cast<Colour>(0x8000000F);

// A picture box: shows its picture at the picture's own size from the top
// left corner, clipped, inside a one-pixel border; its back colour fills the
// rest. One that takes the focus is clicked by Space or Enter while it has
// it, as a button is pressed.
class PictureBox : public Control {
 public:
  // The border takes one pixel on each side.
  static constexpr Twips kBorderTwips = 2 * kTwipsPerPixelX;

  PictureBox(std::string name, Placement placement, int tab_index, bool takes_focus, Colour back_color)
      : Control(std::move(name), -1, ControlKind::kPictureBox, placement, tab_index, takes_focus),
        back_color_(back_color) {}

  Colour BackColor() const { return back_color_; }
  // Accepts 0 to 0x00FFFFFF; any other value raises 380 "Invalid property
  // value" and leaves the colour as it was.
  void SetBackColor(Colour colour);

  const Picture& GetPicture() const { return picture_; }
  void SetPicture(Picture picture);

  // The inner area, without the border.
  Twips ScaleWidth() const { return Width() > kBorderTwips ? Width() - kBorderTwips : 0; }
  Twips ScaleHeight() const { return Height() > kBorderTwips ? Height() - kBorderTwips : 0; }

 private:
  Colour back_color_;
  Picture picture_;
};

// An image control: shows its picture scaled to the control when Stretch is
// set, at the picture's own size otherwise. It never takes the focus.
class ImageControl : public Control {
 public:
  ImageControl(std::string name, Placement placement, bool stretch)
      : Control(std::move(name), -1, ControlKind::kImage, placement, -1, false), stretch_(stretch) {}

  bool Stretch() const { return stretch_; }
  const Picture& GetPicture() const { return picture_; }
  void SetPicture(Picture picture);

 private:
  bool stretch_;
  Picture picture_;
};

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
