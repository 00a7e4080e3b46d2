#include "conversion/conversion_operations.h"

#include "imaging/picture_loader.h"
#include "imaging/picture_writer.h"
#include "platform/errors.h"
#include "render/read_png.h"
#include "form/window_state.h"

namespace pic2bmp {

void LoadPng(WindowState& form, FinalRowSink* final_rows) {
  LoadPngIntoPictureBox(form, form.lblPNG.Caption(), form.Picture1, false, final_rows);
  form.Image1.SetPicture(form.Picture1.GetPicture());
}

void LoadJpg(WindowState& form, FinalRowSink* final_rows) {
  form.Picture1.SetPicture(LoadPicture(form.files(), form.lblJPG.Caption(), {}, final_rows));
}

Text SaveTarget(const WindowState& form) { return form.lblPNG.Tag() + kOutputFileName; }

Text SaveFailureReason(const RuntimeError& error) {
  if (error.detail().empty()) return error.description();
  return error.description() + u": " + TextFromBytes(error.detail());
}

std::optional<RuntimeError> Save(WindowState& form, BmpFileAhead* written_ahead) {
  return SkipOnError([&] { SavePicture(form.files(), form.Picture1.GetPicture(), SaveTarget(form), written_ahead); });
}

}  // namespace pic2bmp
