#pragma once

// The widgets that show the window's pictures; labels and buttons are Qt's
// own.

#include <QColor>
#include <QImage>
#include <QWidget>

#include "form/controls.h"

namespace pic2bmp {

// A picture box: its picture at the picture's own size from the top left
// corner inside a one-pixel border, clipped by the box; the back colour fills
// the rest.
class PictureBoxView : public QWidget {
 public:
  explicit PictureBoxView(QWidget* parent);
  // Takes the box's back colour and picture; the size is set by the window.
  void ShowState(const PictureBox& box);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor back_color_;
  QImage visible_part_;
};

// An image control: its picture scaled to the control when it stretches, at
// the picture's own size otherwise. No border, nothing behind the picture.
class ImageView : public QWidget {
 public:
  explicit ImageView(QWidget* parent);
  // Takes the control's picture at the widget's present size.
  void ShowState(const ImageControl& control);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage shown_;
};

}  // namespace pic2bmp
