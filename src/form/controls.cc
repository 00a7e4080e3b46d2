#include "form/controls.h"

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

}  // namespace pic2bmp
