#include "window/qt/form_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/errors.h"
#include "window/qt/control_views.h"
#include "window/qt/qt_values.h"

namespace pic2bmp {
namespace {

// Logical pixels: Qt scales them to the screen's device pixels itself.
int Pixels(Twips twips, Twips twips_per_pixel) { return static_cast<int>(std::lround(twips / twips_per_pixel)); }

QRect PixelRect(const Control& control) {
  return QRect(Pixels(control.Left(), kTwipsPerPixelX), Pixels(control.Top(), kTwipsPerPixelY),
               Pixels(control.Width(), kTwipsPerPixelX), Pixels(control.Height(), kTwipsPerPixelY));
}

}  // namespace

FormWindow::FormWindow(FrmPictures& form) : form_(form) {
  setWindowTitle(QStringOf(FrmPictures::kCaption));
  // No layout: the controls keep their places whatever the frame's size.
  resize(Pixels(FrmPictures::kClientWidth, kTwipsPerPixelX), Pixels(FrmPictures::kClientHeight, kTwipsPerPixelY));

  std::vector<Control*> controls = form_.controls();
  for (Control* control : controls) {
    QWidget* widget = MakeWidget(*control);
    widgets_[control] = widget;
    controls_[widget] = control;
    ControlChanged(*control);
  }

  std::stable_sort(controls.begin(), controls.end(),
                   [](const Control* a, const Control* b) { return a->tab_index() < b->tab_index(); });
  QWidget* previous = nullptr;
  for (const Control* control : controls) {
    QWidget* widget = widgets_.at(control);
    if (control->tab_index() < 0 || widget->focusPolicy() == Qt::NoFocus) continue;
    if (previous) setTabOrder(previous, widget);
    previous = widget;
  }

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
      auto* box = new PictureBoxView(this);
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
  const bool press = event->type() == QEvent::MouseButtonPress;
  if (!press && event->type() != QEvent::MouseButtonRelease) return QWidget::eventFilter(watched, event);
  const auto found = controls_.find(watched);
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (found == controls_.end() || mouse->button() != Qt::LeftButton) return QWidget::eventFilter(watched, event);
  // A click is a press and a release on the same control. Taking the press
  // makes the control the one that gets the release.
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
