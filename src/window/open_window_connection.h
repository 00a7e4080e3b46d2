#pragma once

#include "window/common_dialog.h"
#include "window/frm_pictures.h"
#include "window/program_host.h"
#include "window/window_host.h"

namespace pic2bmp {

// Hands the program's messages and dialogs to an open window for as long as
// this object lives: the program host forwards to the window's host, and the
// form's common dialog opens the window's dialogs. The destructor takes both
// back, so nothing points at the window once it is destroyed, also when its
// event loop throws.
class OpenWindowConnection {
 public:
  OpenWindowConnection(FrmPictures& form, ProgramHost& host, WindowHost& window_host, DialogDriver& dialogs)
      : form_(form), host_(host) {
    host_.set_window_host(&window_host);
    form_.CMDialog1.set_driver(&dialogs);
  }
  OpenWindowConnection(const OpenWindowConnection&) = delete;
  OpenWindowConnection& operator=(const OpenWindowConnection&) = delete;
  ~OpenWindowConnection() {
    form_.CMDialog1.set_driver(nullptr);
    host_.set_window_host(nullptr);
  }

 private:
  FrmPictures& form_;
  ProgramHost& host_;
};

}  // namespace pic2bmp
