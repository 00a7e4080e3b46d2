#include "conversion/conversion_operations.h"

#include <new>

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

// The general loader's errors name no file, as their boxes never did, yet
// a caller's log must say which path was tried, from the command line or a
// Load button alike: the error carries it apart from its description. (The
// PNG route's error names its file in its own text.)
void LoadJpg(WindowState& form, FinalRowSink* final_rows) {
  try {
    form.Picture1.SetPicture(LoadPicture(form.files(), form.lblJPG.Caption(), {}, final_rows));
  } catch (RuntimeError& error) {
    error.set_file(form.lblJPG.Caption());
    throw;
  } catch (const std::bad_alloc&) {
    // A picture within the decoders' limits may still not fit in memory.
    RuntimeError error(errors::kOutOfMemory);
    error.set_file(form.lblJPG.Caption());
    throw error;
  }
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
