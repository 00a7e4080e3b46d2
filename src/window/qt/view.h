#pragma once

// The window on Qt 6, in the module that the program loads only when it
// shows the window (so that a conversion never loads Qt). FormWindow is the
// window a person sees (form_window.cc); while it is open, the form's host
// is QtWindowHost and its common dialog QtDialogDriver (show_window.cc and
// dialog_driver.cc). The module's entry point hands the program the two
// services of WindowModule (window/show_window.h).

#include <map>
#include <optional>

#include <QColor>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "form/window_state.h"
#include "platform/colour.h"
#include "platform/errors.h"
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
// widgets of ours that paint the model's pictures. Its frame is fixed. By the
// keyboard: the focus starts on the first control that takes it, Tab goes
// through those in tab index order, Space presses a button, Space or Enter
// clicks a picture box that takes the focus, and Esc closes the window.
//
// The program's end (ProgramEnd) never crosses Qt's event loop: the event
// that raised it records the status and closes the window, later events are
// ignored, and Run returns the status.
class FormWindow : public QWidget, private ControlObserver {
 public:
  explicit FormWindow(FrmPictures& form);
  ~FormWindow() override;

  // Shows the window and runs it until the program ends; returns the exit
  // status. Closing the window by its frame, or by Esc, ends with status 0.
  int Run();

  // The widget that shows `control`.
  QWidget* WidgetOf(const Control& control) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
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

// Shows `form` and runs it until the program ends; returns the exit status.
// While it runs, `host` hands messages to the window's message boxes and the
// form's common dialog is Qt's. Returns exit_status::kNoWindow, after one
// line on standard error, when no display can be connected.
int ShowFormWindow(FrmPictures& form, ProgramHost& host);

// The report of an error that ended a run with no window, in a message box
// when a person's display is there; returns at once when there is none.
void ReportErrorWithoutWindow(const RuntimeError& error);

// The host while the window is open: Qt's modal message boxes over it. The
// report of an error that ended the program is titled with the program's
// name: "Run-time error '999':" and the error's description, its detail (the
// reason) below when it has one.
class QtWindowHost : public WindowHost {
 public:
  explicit QtWindowHost(QWidget* window) : window_(window) {}

  void ShowMessage(const Text& text, const Text& title, MessageIcon icon) override;
  void ReportUncaughtError(const RuntimeError& error) override;

 private:
  QWidget* window_;
};

// The common dialog's two dialogs as Qt's own file and colour dialogs, modal
// over the window. Qt's dialogs are used rather than the desktop's native
// ones, so that they look and behave the same everywhere, offscreen included.
// Flags are not used: Qt's file dialog has no read-only check box to hide,
// and its colour dialog has no options that the flags would choose.
class QtDialogDriver : public DialogDriver {
 public:
  explicit QtDialogDriver(QWidget* window) : window_(window) {}

  std::optional<Text> ShowOpen(const OpenFileRequest& request) override;
  std::optional<Colour> ShowColor(const ColorRequest& request) override;

 private:
  QWidget* window_;
};

// The common dialog's filter, pairs of description and pattern list
// separated by "|" with patterns separated by ";", as Qt's file dialog takes
// it: one name filter a pair, "description (pattern pattern)", its white
// space simplified. A description left without a pattern list, or with no
// pattern in it, is dropped.
//   "ALL |*.jpg;*.png|JPEG (*.jpg)|*.jpg" -> {"ALL (*.jpg *.png)", "JPEG (*.jpg) (*.jpg)"}
QStringList NameFiltersOf(const Text& filter);

// The name filter that a 1-based filter index selects; 0 and any index past
// the end select the first. Empty when there are none.
QString SelectedNameFilter(const QStringList& name_filters, int filter_index);

}  // namespace pic2bmp
