#include "conversion/conversion_operations.h"

#include "platform/imaging/picture_loader.h"
#include "platform/imaging/picture_writer.h"
#include "platform/run_time.h"
#include "render/read_png.h"
#include "window/frm_pictures.h"

namespace pic2bmp {

void LoadPng(FrmPictures& form) {
  LoadPngIntoPictureBox(form, form.lblPNG.Caption(), form.Picture1, false);
  form.Image1.SetPicture(form.Picture1.GetPicture());
}

void LoadJpg(FrmPictures& form) { form.Picture1.SetPicture(LoadPicture(form.lblJPG.Caption())); }

Text SaveTarget(const FrmPictures& form) { return form.lblPNG.Tag() + kOutputFileName; }

Text SaveFailureReason(const RuntimeError& error) {
  if (error.detail().empty()) return error.description();
  return error.description() + u": " + TextFromBytes(error.detail());
}

std::optional<RuntimeError> Save(FrmPictures& form) {
  return SkipOnError([&] { SavePicture(form.Picture1.GetPicture(), SaveTarget(form)); });
}

}  // namespace pic2bmp
