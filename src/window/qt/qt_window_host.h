#pragma once

#include <QWidget>

#include "window/window_host.h"

namespace pic2bmp {

// The report of an error that ended the program, as a modal message box
// titled with the program's name: "Run-time error '999':" and the error's
// description, its detail (the reason) below when it has one.
void ShowErrorReport(QWidget* parent, const RuntimeError& error);

// The host while the window is open: Qt's modal message boxes over it.
class QtWindowHost : public WindowHost {
 public:
  explicit QtWindowHost(QWidget* window) : window_(window) {}

  void ShowMessage(const Text& text, const Text& title, MessageIcon icon) override;
  void ReportUncaughtError(const RuntimeError& error) override;

 private:
  QWidget* window_;
};

}  // namespace pic2bmp
