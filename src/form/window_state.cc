// The controls of the window and the window state that holds them.
#include "form/window_state.h"

#include "platform/errors.h"

namespace pic2bmp {

void Control::SetWidth(Twips width) {
  placement_.width = width;
  Changed();
}

void Control::SetHeight(Twips height) {
  placement_.height = height;
  Changed();
}

void Label::SetCaption(Text caption) {
  caption_ = std::move(caption);
  Changed();
}

void PictureBox::SetBackColor(Colour colour) {
  if (colour < 0 || colour > 0x00FFFFFF) {
    throw RuntimeError(errors::kInvalidPropertyValue);
  }
  back_color_ = colour;
  Changed();
}

void PictureBox::SetPicture(Picture picture) {
  picture_ = std::move(picture);
  Changed();
}

void ImageControl::SetPicture(Picture picture) {
  picture_ = std::move(picture);
  Changed();
}

WindowState::WindowState(FileSystem& files, Text argument_string)
    : lblPNG("lblPNG", -1, {810, 135, 5775, 375}, 0, u"Label1"),
      lblJPG("lblJPG", -1, {855, 2520, 5730, 375}, 1, u"Label1"),
      lblCaption{Label("lblCaption", 0, {225, 2520, 465, 330}, 2, u"JPG"),
                 Label("lblCaption", 1, {225, 135, 465, 330}, 3, u"PNG")},
      // The preview shows, and does nothing when clicked: no stop for Tab.
      Picture1("Picture1", {2655, 675, 1365, 1635}, 4, false, kButtonFace),
      Command1{CommandButton("Command1", 0, {4320, 720, 1230, 465}, 5, u"Load PNG"),
               CommandButton("Command1", 1, {4320, 1260, 1230, 465}, 6, u"Load JPG"),
               CommandButton("Command1", 2, {4320, 1890, 1230, 465}, 7, u"Load JPG")},
      Command2{CommandButton("Command2", 0, {45, 540, 690, 330}, 8, u"Browse"),
               CommandButton("Command2", 1, {45, 2880, 690, 330}, 9, u"Browse")},
      Command3("Command3", -1, {5715, 1890, 780, 465}, 10, u"Save"),
      // The swatch opens the colour dialog, by the keyboard as by the mouse.
      Picture2("Picture2", {5805, 765, 285, 285}, 11, true, kBlack),
      Image1("Image1", {765, 675, 1500, 1635}, true),
      files_(files),
      argument_string_(std::move(argument_string)) {}

std::vector<Control*> WindowState::controls() {
  return {&lblPNG,      &lblJPG,      &lblCaption[0], &lblCaption[1], &Picture1, &Command1[0], &Command1[1],
          &Command1[2], &Command2[0], &Command2[1],   &Command3,      &Picture2, &Image1};
}

void WindowState::set_observer(ControlObserver* observer) {
  observer_ = observer;
  for (Control* control : controls()) control->set_observer(observer);
}

void WindowState::Unload() {
  unloaded_ = true;
  if (observer_) observer_->WindowUnloaded();
}

}  // namespace pic2bmp
