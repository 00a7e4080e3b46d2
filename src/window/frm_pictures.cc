#include "window/frm_pictures.h"

#include <exception>
#include <new>
#include <string>

#include "conversion/conversion_operations.h"
#include "platform/errors.h"
#include "window/show_window.h"

namespace pic2bmp {

DialogDriver& CommonDialog::Driver() const {
  if (!driver_) throw RuntimeError(errors::kNoDialog);
  return *driver_;
}

void CommonDialog::Cancelled() const {
  if (CancelError) throw RuntimeError(errors::kDialogCancelled);
}

void CommonDialog::ShowOpen() {
  const OpenFileRequest request{DialogTitle, InitDir, Flags, FilterIndex, Filter, FileName};
  if (std::optional<Text> chosen = Driver().ShowOpen(request)) {
    FileName = std::move(*chosen);
  } else {
    Cancelled();
  }
}

void CommonDialog::ShowColor() {
  const ColorRequest request{DialogTitle, Color, Flags};
  if (std::optional<Colour> chosen = Driver().ShowColor(request)) {
    Color = *chosen;
  } else {
    Cancelled();
  }
}

bool IsCancel(const RuntimeError& error) { return error.number() == errors::kDialogCancelled.number; }

void ProgramHost::ShowMessage(const Text& text, const Text& title, MessageIcon icon) {
  if (window_host_) {
    window_host_->ShowMessage(text, title, icon);
  } else {
    WriteDiagnostic(BytesFromText(title) + ": " + BytesFromText(text));
  }
}

void ProgramHost::ReportUncaughtError(const RuntimeError& error) {
  if (window_host_) {
    window_host_->ReportUncaughtError(error);
  } else {
    ShowErrorBoxWithoutWindow(error);
  }
}

FrmPictures::FrmPictures(WindowHost& host, FileSystem& files, Text argument_string)
    : WindowState(files, std::move(argument_string)), CMDialog1(nullptr), host_(host) {}

// Called inside a catch block only: the error being handled is written to
// standard error, shown by the host, and ends the program (ProgramEnd is
// thrown); what is no error, a nested event's ProgramEnd among them, goes on
// up as it is.
void FrmPictures::EndOnEscapedError() {
  try {
    throw;
  } catch (const RuntimeError& error) {
    EndOnError(error);
  } catch (const std::bad_alloc&) {
    // A picture within the decoders' limits may still not fit in memory.
    EndOnError(RuntimeError(errors::kOutOfMemory));
  } catch (const std::exception& error) {
    // Nothing of ours throws these; whatever does must still be reported
    // like any other error rather than abort the program.
    EndOnError(RuntimeError(errors::kInternalError, error.what()));
  } catch (...) {
    event_depth_ = 0;
    throw;
  }
}

void FrmPictures::EndOnError(const RuntimeError& error) {
  event_depth_ = 0;
  WriteErrorLine(error);
  host_.ReportUncaughtError(error);
  throw ProgramEnd{exit_status::kUncaughtError};
}

void FrmPictures::EventReturned() {
  --event_depth_;
  if (event_depth_ == 0 && unloaded()) throw ProgramEnd{exit_status::kSuccess};
}

// The load event's handler is the start-up run, which carries a command
// line's whole conversion: it is called here, not through RunEvent, so that
// no call stands between the event and the run.
void FrmPictures::RaiseLoad() {
  ++event_depth_;
  try {
    StartupRun(*this);
  } catch (...) {
    EndOnEscapedError();
  }
  EventReturned();
}

template <typename Handler, typename... Arguments>
void FrmPictures::RunEvent(Handler handler, Arguments... arguments) {
  ++event_depth_;
  try {
    (this->*handler)(arguments...);
  } catch (...) {
    EndOnEscapedError();
  }
  EventReturned();
}

void FrmPictures::RaiseClick(const Control& control) {
  if (&control == &Command1[0] || &control == &Command1[1] || &control == &Command1[2]) {
    RunEvent(&FrmPictures::Command1_Click, control.index());
  } else if (&control == &Command2[0] || &control == &Command2[1]) {
    RunEvent(&FrmPictures::Command2_Click, control.index());
  } else if (&control == &Command3) {
    RunEvent(&FrmPictures::Command3_Click);
  } else if (&control == &Picture2) {
    RunEvent(&FrmPictures::Picture2_Click);
  }
  // No other control handles a click.
}

std::optional<int> FrmPictures::ClickFromView(const Control& control) {
  try {
    RaiseClick(control);
  } catch (const ProgramEnd& end) {
    return end.status;
  } catch (const std::exception& failure) {
    // An event turns every error into a report and a ProgramEnd; anything
    // else that gets here is a bug, and must not unwind into the view's loop.
    WriteDiagnostic(std::string("unexpected failure: ") + failure.what());
    return exit_status::kUncaughtError;
  }
  return std::nullopt;
}

void FrmPictures::Command1_Click(int index) {
  switch (index) {
    case 0:
      LoadPng(*this);
      break;
    case 1:
      LoadJpg(*this);
      break;
    case 2:
      LoadImageControl(*this, lblJPG.Caption(), Image1, true);
      break;
  }
}

}  // namespace pic2bmp
