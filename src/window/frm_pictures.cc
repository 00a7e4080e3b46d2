#include "window/frm_pictures.h"

#include <new>

#include "conversion/conversion_operations.h"
#include "conversion/startup_run.h"
#include "platform/run_time.h"
#include "render/read_png.h"

namespace pic2bmp {

FrmPictures::FrmPictures(WindowHost& host, Text argument_string)
    : lblPNG("lblPNG", -1, {810, 135, 5775, 375}, 0, u"Label1"),
      lblJPG("lblJPG", -1, {855, 2520, 5730, 375}, 1, u"Label1"),
      lblCaption{Label("lblCaption", 0, {225, 2520, 465, 330}, 2, u"JPG"),
                 Label("lblCaption", 1, {225, 135, 465, 330}, 3, u"PNG")},
      Picture1("Picture1", {2655, 675, 1365, 1635}, 4, kButtonFace),
      Command1{CommandButton("Command1", 0, {4320, 720, 1230, 465}, 5, u"Load PNG"),
               CommandButton("Command1", 1, {4320, 1260, 1230, 465}, 6, u"Load JPG"),
               CommandButton("Command1", 2, {4320, 1890, 1230, 465}, 7, u"Load JPG")},
      Command2{CommandButton("Command2", 0, {45, 540, 690, 330}, 8, u"Browse"),
               CommandButton("Command2", 1, {45, 2880, 690, 330}, 9, u"Browse")},
      Command3("Command3", -1, {5715, 1890, 780, 465}, 10, u"Save"),
      Picture2("Picture2", {5805, 765, 285, 285}, 11, kBlack),
      Image1("Image1", {765, 675, 1500, 1635}, true),
      CMDialog1(nullptr),
      host_(host),
      argument_string_(std::move(argument_string)) {}

std::vector<Control*> FrmPictures::controls() {
  return {&lblPNG,      &lblJPG,      &lblCaption[0], &lblCaption[1], &Picture1, &Command1[0], &Command1[1],
          &Command1[2], &Command2[0], &Command2[1],   &Command3,      &Picture2, &Image1};
}

void FrmPictures::set_observer(ControlObserver* observer) {
  observer_ = observer;
  for (Control* control : controls()) control->set_observer(observer);
}

void FrmPictures::RunEvent(const std::function<void()>& handler) {
  ++event_depth_;
  try {
    handler();
  } catch (const RuntimeError& error) {
    EndOnError(error);
  } catch (const std::bad_alloc&) {
    // A picture within the decoders' limits may still not fit in memory.
    EndOnError(RuntimeError(error_number::kOutOfMemory, kRunTimeSource, u"Out of memory"));
  } catch (const std::exception& error) {
    // Nothing of ours throws these; whatever does must still be reported
    // like any other error rather than abort the program.
    EndOnError(RuntimeError(error_number::kInternalError, kRunTimeSource, u"Internal error", error.what()));
  } catch (...) {
    event_depth_ = 0;
    throw;
  }
  --event_depth_;
  if (event_depth_ == 0 && unloaded_) throw ProgramEnd{exit_status::kSuccess};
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

void FrmPictures::Unload() {
  unloaded_ = true;
  if (observer_) observer_->WindowUnloaded();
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
