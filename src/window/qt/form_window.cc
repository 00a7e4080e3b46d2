#include "window/qt/view.h"

#include <QCloseEvent>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/bitmap.h"
#include "platform/errors.h"

namespace pic2bmp {

QString QStringOf(TextView text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

QColor QColorOf(Colour colour) {
  const Rgb rgb = RgbOf(colour);
  return QColor(rgb.r, rgb.g, rgb.b);
}

Colour ColourOfQColor(const QColor& color) {
  const QColor rgb = color.toRgb();
  return ColourOf(Rgb{static_cast<uint8_t>(rgb.red()), static_cast<uint8_t>(rgb.green()),
                      static_cast<uint8_t>(rgb.blue())});
}

QString QPathOf(const Text& path) {
  const std::string bytes = BytesFromText(path);
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

Text PathOf(const QString& path) { return TextFromBytes(QFile::encodeName(path).toStdString()); }

namespace {

constexpr int kBorder = 1;

// The top left part of `bitmap`, at most `limit` in size, in the format Qt
// draws fastest (Format_RGB32).
QImage ImageOf(const Bitmap& bitmap, QSize limit) {
  const int width = std::min(bitmap.width(), limit.width());
  const int height = std::min(bitmap.height(), limit.height());
  if (width <= 0 || height <= 0) return QImage();
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return image;  // the allocation failed: nothing shows
  for (int y = 0; y < height; ++y) {
    const uint8_t* bgr = bitmap.row(y);
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x, bgr += 3) out[x] = qRgb(bgr[2], bgr[1], bgr[0]);
  }
  return image;
}

// A picture box: its picture at the picture's own size from the top left
// corner inside a one-pixel border, clipped by the box; the back colour fills
// the rest. One that takes the focus shows the style's focus frame inside
// the border while it has it.
class PictureBoxView : public QWidget {
 public:
  PictureBoxView(QWidget* parent, bool takes_focus) : QWidget(parent) {
    if (takes_focus) setFocusPolicy(Qt::StrongFocus);
  }

  // Takes the box's back colour and picture; the size is set by the window.
  void ShowState(const PictureBox& box) {
    back_color_ = box.BackColor() == kButtonFace ? palette().color(QPalette::Button) : QColorOf(box.BackColor());
    // Only the part the box can show is converted, so a large picture costs
    // no more to paint than a small one.
    const QSize inner = size() - QSize(2 * kBorder, 2 * kBorder);
    visible_part_ = box.GetPicture() ? ImageOf(*box.GetPicture(), inner) : QImage();
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.setBrush(back_color_);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect inner = rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
    painter.setClipRect(inner);
    if (!visible_part_.isNull()) painter.drawImage(inner.topLeft(), visible_part_);
    if (hasFocus()) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = inner.adjusted(1, 1, -1, -1);
      focus.backgroundColor = back_color_;
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
  }

 private:
  QColor back_color_;
  QImage visible_part_;
};

// An image control: its picture scaled to the control when it stretches, at
// the picture's own size otherwise. No border, nothing behind the picture.
class ImageView : public QWidget {
 public:
  explicit ImageView(QWidget* parent) : QWidget(parent) {}

  // Takes the control's picture at the widget's present size.
  void ShowState(const ImageControl& control) {
    const Picture& bitmap = control.GetPicture();
    if (!bitmap || bitmap->empty()) {
      shown_ = QImage();
    } else if (control.Stretch()) {
      // Scaled once here, to the widget's size in device pixels, rather than
      // on every paint.
      const qreal ratio = devicePixelRatioF();
      shown_ = ImageOf(*bitmap, QSize(bitmap->width(), bitmap->height()))
                   .scaled(size() * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      shown_.setDevicePixelRatio(ratio);
    } else {
      shown_ = ImageOf(*bitmap, size());
    }
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (shown_.isNull()) return;
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), shown_);
  }

 private:
  QImage shown_;
};

// Logical pixels: Qt scales them to the screen's device pixels itself.
int Pixels(Twips twips, Twips twips_per_pixel) { return static_cast<int>(std::lround(twips / twips_per_pixel)); }

QRect PixelRect(const Control& control) {
  return QRect(Pixels(control.Left(), kTwipsPerPixelX), Pixels(control.Top(), kTwipsPerPixelY),
               Pixels(control.Width(), kTwipsPerPixelX), Pixels(control.Height(), kTwipsPerPixelY));
}

}  // namespace

FormWindow::FormWindow(FrmPictures& form) : form_(form) {
  setWindowTitle(QStringOf(FrmPictures::kCaption));
  // A fixed frame: the controls have fixed places, so the window has no
  // maximise button and keeps its size.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(Pixels(FrmPictures::kClientWidth, kTwipsPerPixelX), Pixels(FrmPictures::kClientHeight, kTwipsPerPixelY));

  std::vector<Control*> controls = form_.controls();
  for (Control* control : controls) {
    QWidget* widget = MakeWidget(*control);
    widgets_[control] = widget;
    controls_[widget] = control;
    ControlChanged(*control);
  }

  std::stable_sort(controls.begin(), controls.end(),
                   [](const Control* a, const Control* b) { return a->tab_index() < b->tab_index(); });
  QWidget* first = nullptr;
  QWidget* previous = nullptr;
  for (const Control* control : controls) {
    if (!control->takes_focus()) continue;
    QWidget* widget = widgets_.at(control);
    if (previous) setTabOrder(previous, widget);
    if (!first) first = widget;
    previous = widget;
  }
  // The window's focus from the start, not only once Qt finds it when the
  // window is first activated.
  if (first) first->setFocus();

  form_.set_observer(this);
}

FormWindow::~FormWindow() { form_.set_observer(nullptr); }

QWidget* FormWindow::MakeWidget(Control& control) {
  switch (control.kind()) {
    case ControlKind::kLabel: {
      auto* label = new QLabel(this);
      // A caption is a path, never markup.
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setWordWrap(true);
      label->installEventFilter(this);
      return label;
    }
    case ControlKind::kButton: {
      auto* button = new QPushButton(this);
      connect(button, &QPushButton::clicked, this, [this, &control] { Click(control); });
      return button;
    }
    case ControlKind::kPictureBox: {
      auto* box = new PictureBoxView(this, control.takes_focus());
      box->installEventFilter(this);
      return box;
    }
    case ControlKind::kImage: {
      auto* image = new ImageView(this);
      image->installEventFilter(this);
      return image;
    }
  }
  return nullptr;
}

void FormWindow::ControlChanged(const Control& control) {
  const auto found = widgets_.find(&control);
  if (found == widgets_.end()) return;
  QWidget* widget = found->second;
  widget->setGeometry(PixelRect(control));
  switch (control.kind()) {
    case ControlKind::kLabel:
      static_cast<QLabel*>(widget)->setText(QStringOf(static_cast<const Label&>(control).Caption()));
      break;
    case ControlKind::kButton:
      static_cast<QPushButton*>(widget)->setText(QStringOf(static_cast<const CommandButton&>(control).Caption()));
      break;
    case ControlKind::kPictureBox:
      static_cast<PictureBoxView*>(widget)->ShowState(static_cast<const PictureBox&>(control));
      break;
    case ControlKind::kImage:
      static_cast<ImageView*>(widget)->ShowState(static_cast<const ImageControl&>(control));
      break;
  }
}

void FormWindow::WindowUnloaded() {
  hide();
  // Inside an event the model ends the program when the event returns.
  if (event_depth_ == 0) End(exit_status::kSuccess);
}

bool FormWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    // Space or Enter on a picture box that has the focus clicks it, once
    // for each press however long the key is held.
    const auto found = controls_.find(watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool clicks = key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (found == controls_.end() || found->second->kind() != ControlKind::kPictureBox || !clicks) {
      return QWidget::eventFilter(watched, event);
    }
    if (!key->isAutoRepeat()) Click(*found->second);
    return true;
  }
  const bool press = event->type() == QEvent::MouseButtonPress;
  if (!press && event->type() != QEvent::MouseButtonRelease) return QWidget::eventFilter(watched, event);
  const auto found = controls_.find(watched);
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (found == controls_.end() || mouse->button() != Qt::LeftButton) return QWidget::eventFilter(watched, event);
  // A click is a press and a release on the same control. Qt grabs the mouse
  // for the widget that took the press, so the release comes to it wherever
  // the pointer is, and counts only inside it.
  if (!press && static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint())) Click(*found->second);
  return true;
}

void FormWindow::Click(const Control& control) {
  if (end_status_) return;
  ++event_depth_;
  const std::optional<int> ended = form_.ClickFromView(control);
  --event_depth_;
  if (ended) End(*ended);
}

void FormWindow::End(int status) {
  if (end_status_) return;
  end_status_ = status;
  close();
  if (loop_) loop_->quit();
}

void FormWindow::keyPressEvent(QKeyEvent* event) {
  // Esc, whichever control has the focus (none of them takes it), closes
  // the window as its close button does.
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void FormWindow::closeEvent(QCloseEvent* event) {
  // Closed by its frame: the program ends, nothing saved.
  End(exit_status::kSuccess);
  event->accept();
}

int FormWindow::Run() {
  if (!end_status_) show();
  QEventLoop loop;
  loop_ = &loop;
  if (!end_status_) loop.exec();
  loop_ = nullptr;
  return *end_status_;
}

QWidget* FormWindow::WidgetOf(const Control& control) const { return widgets_.at(&control); }

}  // namespace pic2bmp
