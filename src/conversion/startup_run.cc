#include "conversion/startup_run.h"

#include "commandline/command_line_fields.h"
#include "conversion/conversion_operations.h"
#include "conversion/split_source_folder.h"
#include "imaging/bmp_file_ahead.h"
#include "platform/errors.h"
#include "form/window_state.h"

namespace pic2bmp {
namespace {

// Saves and ends the program: the bitmap is what the caller waits for, so a
// failed write is reported and ends with its own status. The file written
// ahead is completed if it holds this picture, and discarded otherwise.
[[noreturn]] void SaveAndEnd(WindowState& form, BmpFileAhead& written_ahead) {
  if (auto error = Save(form, &written_ahead)) {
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
    LoadPng(form, &written_ahead);
    SaveAndEnd(form, written_ahead);
  }
  if (HasText(form.lblJPG.Caption())) {
    // Save writes into lblPNG's tag only, so the JPG's folder goes there.
    form.lblPNG.SetTag(SplitSourceFolder(form.lblJPG.Caption(), form.files().FolderSeparator()));
    BmpFileAhead written_ahead(form.files(), SaveTarget(form));
    LoadJpg(form, &written_ahead);
    SaveAndEnd(form, written_ahead);
  }
}

}  // namespace pic2bmp
