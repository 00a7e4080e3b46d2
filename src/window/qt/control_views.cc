#include "window/qt/control_views.h"

#include <QPainter>

#include "window/qt/qt_values.h"

namespace pic2bmp {
namespace {

constexpr int kBorder = 1;

}  // namespace

PictureBoxView::PictureBoxView(QWidget* parent) : QWidget(parent) {}

void PictureBoxView::ShowState(const PictureBox& box) {
  back_color_ = box.BackColor() == kButtonFace ? palette().color(QPalette::Button) : QColorOf(box.BackColor());
  // Only what the box can show is kept: a large picture costs no more to
  // draw than a small one.
  const QSize inner = size() - QSize(2 * kBorder, 2 * kBorder);
  visible_part_ = box.GetPicture() ? ImageOf(*box.GetPicture(), inner) : QImage();
  update();
}

void PictureBoxView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Dark));
  painter.setBrush(back_color_);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  const QRect inner = rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
  painter.setClipRect(inner);
  if (!visible_part_.isNull()) painter.drawImage(inner.topLeft(), visible_part_);
}

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

void ImageView::ShowState(const ImageControl& control) {
  const Picture& picture = control.GetPicture();
  if (!picture || picture->empty()) {
    shown_ = QImage();
  } else if (control.Stretch()) {
    // Scaled once here, at the screen's own pixel size, rather than on
    // every paint.
    const qreal ratio = devicePixelRatioF();
    shown_ = ImageOf(*picture, QSize(picture->width(), picture->height()))
                 .scaled(size() * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    shown_.setDevicePixelRatio(ratio);
  } else {
    shown_ = ImageOf(*picture, size());
  }
  update();
}

void ImageView::paintEvent(QPaintEvent*) {
  if (shown_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), shown_);
}

}  // namespace pic2bmp
