#include "conversion/conversion_operations.h"

#include <cmath>
#include <new>

#include "commandline/command_line_fields.h"
#include "imaging/picture_writer.h"
#include "imaging/picture_loader.h"
#include "render/render_picture.h"

namespace pic2bmp {
namespace {

int32_t PixelsOf(Twips twips, Twips twips_per_pixel) {
  // Rounded to nearest with ties to even, the default rounding mode.
  return static_cast<int32_t>(std::nearbyint(twips / twips_per_pixel));
}

bool EndsWithPng(const Text& path) {
  if (path.size() < 3) return false;
  const auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
  const size_t n = path.size();
  return upper(path[n - 3]) == u'P' && upper(path[n - 2]) == u'N' && upper(path[n - 1]) == u'G';
}

// LoadPngIntoPictureBox: renders `path`, a picture in any format the
// program reads, over the window's background colour (Picture2.BackColor)
// into `box`'s picture: at the image's own size, or with `fit` at the box's
// inner size in pixels. `final_rows`, when not null, is told of the bitmap
// and its rows as it is drawn: the start-up run writes the bitmap to its file
// meanwhile, and its save only completes it.
void LoadPngIntoPictureBox(WindowState& form, const Text& path, PictureBox& box, bool fit,
                           FinalRowSink* final_rows) {
  int32_t width = -1;
  int32_t height = -1;
  if (fit) {
    width = PixelsOf(box.ScaleWidth(), kTwipsPerPixelX);
    height = PixelsOf(box.ScaleHeight(), kTwipsPerPixelY);
  }
  box.SetPicture(RenderPicture(form.files(), path, width, height, form.Picture2.BackColor(), final_rows));
}

// Load PNG, Load JPG and Save, as the start-up run performs them, with the
// bitmap written ahead into its file; the buttons' operations are these
// without.
void LoadPngWritingAhead(WindowState& form, FinalRowSink* final_rows) {
  LoadPngIntoPictureBox(form, form.lblPNG.Caption(), form.Picture1, false, final_rows);
  form.Image1.SetPicture(form.Picture1.GetPicture());
}

// The general loader's errors name no file, as their boxes never did, yet
// a caller's log must say which path was tried, from the command line or a
// Load button alike: the error carries it apart from its description. (The
// PNG route's error names its file in its own text.)
void LoadJpgWritingAhead(WindowState& form, FinalRowSink* final_rows) {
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

// A picture written ahead into `written_ahead` (when not null) as it was
// loaded needs only completing there.
std::optional<RuntimeError> SaveWrittenAhead(WindowState& form, BmpFileAhead* written_ahead) {
  return SkipOnError([&] { SavePicture(form.files(), form.Picture1.GetPicture(), SaveTarget(form), written_ahead); });
}

// Saves and ends the program: the bitmap is what the caller waits for, so a
// failed write is reported and ends with its own status. The file written
// ahead is completed if it holds this picture, and discarded otherwise.
[[noreturn]] void SaveAndEnd(WindowState& form, BmpFileAhead& written_ahead) {
  if (auto error = SaveWrittenAhead(form, &written_ahead)) {
    WriteDiagnostic("cannot write " + BytesFromText(SaveTarget(form)) + ": " + BytesFromText(SaveFailureReason(*error)));
    throw ProgramEnd{exit_status::kSaveFailed};
  }
  throw ProgramEnd{exit_status::kSuccess};
}

}  // namespace

void StartupRun(WindowState& form) {
  CommandLineFields fields;
  SkipOnError([&] { fields = ReadCommandLineFields(form.argument_string()); });
  if (fields.HasBack) {
    SkipOnError([&] { form.Picture2.SetBackColor(fields.Back); });
  }
  form.lblPNG.SetCaption(fields.FilePNG);
  form.lblJPG.SetCaption(fields.FileJPG);

  if (HasText(form.lblPNG.Caption())) {
    form.lblPNG.SetTag(SplitSourceFolder(form.lblPNG.Caption(), form.files().FolderSeparator()));
    // The save follows at once, so the bitmap goes to its file as it is
    // drawn. Made within the life of the form that keeps the picture, it is
    // let go of (and stops reading the pixels) before the picture is.
    BmpFileAhead written_ahead(form.files(), SaveTarget(form));
    LoadPngWritingAhead(form, &written_ahead);
    SaveAndEnd(form, written_ahead);
  }
  if (HasText(form.lblJPG.Caption())) {
    // Save writes into lblPNG's tag only, so the JPG's folder goes there.
    form.lblPNG.SetTag(SplitSourceFolder(form.lblJPG.Caption(), form.files().FolderSeparator()));
    BmpFileAhead written_ahead(form.files(), SaveTarget(form));
    LoadJpgWritingAhead(form, &written_ahead);
    SaveAndEnd(form, written_ahead);
  }
}

Text SplitSourceFolder(const Text& path, char16_t separator) {
  // Peels the leading folders off one at a time.
  Text folder;
  Text rest = path;
  for (auto k = rest.find(separator); k != Text::npos; k = rest.find(separator)) {
    folder += rest.substr(0, k + 1);
    rest.erase(0, k + 1);
  }
  return folder;
}

void LoadPng(WindowState& form) { LoadPngWritingAhead(form, nullptr); }

void LoadJpg(WindowState& form) { LoadJpgWritingAhead(form, nullptr); }

void LoadImageControl(WindowState& form, const Text& path, ImageControl& control, bool fit) {
  if (EndsWithPng(path)) {
    if (fit) {
      form.Picture1.SetWidth(control.Width());
      form.Picture1.SetHeight(control.Height());
    }
    LoadPngIntoPictureBox(form, path, form.Picture1, fit, nullptr);
    control.SetPicture(form.Picture1.GetPicture());
  } else {
    control.SetPicture(LoadPicture(form.files(), path));
  }
  form.Unload();
}

Text SaveTarget(const WindowState& form) { return form.lblPNG.Tag() + kOutputFileName; }

Text SaveFailureReason(const RuntimeError& error) {
  if (error.detail().empty()) return error.description();
  return error.description() + u": " + TextFromBytes(error.detail());
}

std::optional<RuntimeError> Save(WindowState& form) { return SaveWrittenAhead(form, nullptr); }

}  // namespace pic2bmp
