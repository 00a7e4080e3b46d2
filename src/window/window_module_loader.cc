// ShowWindow and ShowErrorBoxWithoutWindow on POSIX: both go through the Qt
// window module, which is dlopened the first time one of them needs it.

#include <string>

#include "platform/process.h"
#include "platform/program_module.h"
#include "platform/errors.h"
#include "window/show_window.h"

namespace pic2bmp {
namespace {

// Never dlclosed: Qt leaves threads running and registers destructors to run
// at exit, all in Qt's libraries, which would be unmapped with the module.
const ProgramModule<WindowModule>& LoadWindowModuleOnce() {
  static const ProgramModule<WindowModule> loaded = [] {
    ProgramModule<WindowModule> module =
        LoadProgramModule<WindowModule>(kWindowModuleFile, kWindowModuleEntry, "pic2bmp's window module", PIC2BMP_VERSION);
    // The Debian packages keep the window (and Qt) apart from the program.
    if (!module.found) {
      module.problem = "this build has no window: " + module.problem + "; install the pic2bmp-window package";
    }
    return module;
  }();
  return loaded;
}

}  // namespace

void ShowErrorBoxWithoutWindow(const RuntimeError& error) {
  // Without the module there is only standard error.
  if (!ErrorBoxWanted()) return;
  if (const WindowModule* module = LoadWindowModuleOnce().table) module->report_error_without_window(error);
}

int ShowWindow(FrmPictures& form, ProgramHost& host) {
  if (!DisplayNamed()) {
    WriteDiagnostic("nothing to convert, and no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return exit_status::kNoWindow;
  }
  const ProgramModule<WindowModule>& loaded = LoadWindowModuleOnce();
  if (!loaded.table) {
    WriteDiagnostic("nothing to convert, and the window cannot be opened: " + loaded.problem);
    return exit_status::kNoWindow;
  }
  return loaded.table->show_window(form, host);
}

}  // namespace pic2bmp
