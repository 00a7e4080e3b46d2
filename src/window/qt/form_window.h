#pragma once

#include <map>
#include <optional>

#include <QColor>
#include <QEventLoop>
#include <QString>
#include <QWidget>

#include "form/controls.h"
#include "platform/colour.h"
#include "platform/text.h"
#include "window/frm_pictures.h"

namespace pic2bmp {

// The model's values as Qt takes them, and back.
QString QStringOf(TextView text);
QColor QColorOf(Colour colour);
// Not an overload of ColourOf(Rgb): QColor takes three numbers too, so a
// braced {r, g, b} would fit both.
Colour ColourOfQColor(const QColor& color);
// Paths: Text keeps a path's bytes exactly (see TextFromBytes), while Qt
// decodes file names through the locale's encoding (QFile::decodeName).
QString QPathOf(const Text& path);
Text PathOf(const QString& path);

// The window a person sees: one widget for each control of the window model,
// at the control's place and size, kept in step with the model, and every
// click sent to the model. What a click does is the model's business. Labels
// and buttons are Qt's own widgets; picture boxes and image controls are
// widgets of ours that paint the model's pictures.
//
// The program's end (ProgramEnd) never crosses Qt's event loop: the event
// that raised it records the status and closes the window, later events are
// ignored, and Run returns the status.
class FormWindow : public QWidget, private ControlObserver {
 public:
  explicit FormWindow(FrmPictures& form);
  ~FormWindow() override;

  // Shows the window and runs it until the program ends; returns the exit
  // status. Closing the window by its frame ends with status 0.
  int Run();

  // The widget that shows `control`.
  QWidget* WidgetOf(const Control& control) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ControlChanged(const Control& control) override;
  void WindowUnloaded() override;

  QWidget* MakeWidget(Control& control);
  void Click(const Control& control);
  void End(int status);

  FrmPictures& form_;
  std::map<const Control*, QWidget*> widgets_;
  std::map<const QObject*, const Control*> controls_;
  int event_depth_ = 0;
  std::optional<int> end_status_;
  QEventLoop* loop_ = nullptr;
};

}  // namespace pic2bmp
