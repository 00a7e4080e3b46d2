#include "window/frm_pictures.h"

#include <exception>
#include <new>
#include <string>

#include "conversion/conversion_operations.h"
#include "platform/errors.h"

namespace pic2bmp {

FrmPictures::FrmPictures(WindowHost& host, FileSystem& files, Text argument_string)
    : WindowState(files, std::move(argument_string)), CMDialog1(nullptr), host_(host) {}

void FrmPictures::RunEvent(const std::function<void()>& handler) {
  ++event_depth_;
  try {
    handler();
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
  --event_depth_;
  if (event_depth_ == 0 && unloaded()) throw ProgramEnd{exit_status::kSuccess};
}

void FrmPictures::EndOnError(const RuntimeError& error) {
  event_depth_ = 0;
  WriteErrorLine(error);
  host_.ReportUncaughtError(error);
  throw ProgramEnd{exit_status::kUncaughtError};
}

void FrmPictures::RaiseLoad() {
  RunEvent([this] { Form_Load(); });
}

void FrmPictures::RaiseClick(const Control& control) {
  if (&control == &Command1[0] || &control == &Command1[1] || &control == &Command1[2]) {
    RunEvent([this, index = control.index()] { Command1_Click(index); });
  } else if (&control == &Command2[0] || &control == &Command2[1]) {
    RunEvent([this, index = control.index()] { Command2_Click(index); });
  } else if (&control == &Command3) {
    RunEvent([this] { Command3_Click(); });
  } else if (&control == &Picture2) {
    RunEvent([this] { Picture2_Click(); });
  }
  // No other control handles a click.
}

std::optional<int> FrmPictures::ClickFromView(const Control& control) {
  try {
    RaiseClick(control);
  } catch (const ProgramEnd& end) {
    return end.status;
  } catch (const std::exception& failure) {
    // RunEvent turns every error into a report and a ProgramEnd; anything
    // else that gets here is a bug, and must not unwind into the view's loop.
    WriteDiagnostic(std::string("unexpected failure: ") + failure.what());
    return exit_status::kUncaughtError;
  }
  return std::nullopt;
}

void FrmPictures::Form_Load() { StartupRun(*this); }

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
