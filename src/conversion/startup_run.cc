#include "conversion/startup_run.h"

#include "commandline/command_line_fields.h"
#include "conversion/conversion_operations.h"
#include "conversion/split_source_folder.h"
#include "platform/errors.h"
#include "form/window_state.h"

namespace pic2bmp {
namespace {

// Saves and ends the program: the bitmap is what the caller waits for, so a
// failed write is reported and ends with its own status.
[[noreturn]] void SaveAndEnd(WindowState& form) {
  if (auto error = Save(form)) {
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
    LoadPng(form, SaveTarget(form));
    SaveAndEnd(form);
  }
  if (HasText(form.lblJPG.Caption())) {
    // Save writes into lblPNG's tag only, so the JPG's folder goes there.
    form.lblPNG.SetTag(SplitSourceFolder(form.lblJPG.Caption(), form.files().FolderSeparator()));
    LoadJpg(form, SaveTarget(form));
    SaveAndEnd(form);
  }
}

}  // namespace pic2bmp
