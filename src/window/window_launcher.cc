#include "window/window_launcher.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/loadable_module.h"
#include "platform/process.h"
#include "platform/run_time.h"
#include "window/window_module.h"

namespace pic2bmp {
namespace {

struct LoadedModule {
  const WindowModule* module = nullptr;
  std::string problem;  // why there is none
};

LoadedModule LoadFrom(const std::string& path) {
  ModuleLoad load = LoadModule(path);
  if (!load.module) return {nullptr, load.problem};
  using Entry = const WindowModule* (*)();
  const auto entry = reinterpret_cast<Entry>(load.module->Symbol(kWindowModuleEntry));
  if (!entry) return {nullptr, path + " is not pic2bmp's window module"};
  const WindowModule* module = entry();
  if (std::strcmp(module->version, PIC2BMP_VERSION) != 0) {
    // Its code calls into this program's: from another build it would crash.
    return {nullptr, path + " belongs to pic2bmp " + module->version + ", not " + PIC2BMP_VERSION};
  }
  // Never unloaded: the toolkit keeps threads and handlers past any point at
  // which the program could let it go.
  load.module.release();
  return {module, {}};
}

// The module beside the executable (a build folder, or a copy of both), else
// where an install puts it: lib/pic2bmp/ beside the executable's bin/, under
// whatever prefix.
LoadedModule LoadWindowModule() {
  if (!PIC2BMP_WINDOW_MODULE_BUILT) return {nullptr, "this build has no window"};  // nothing to look for
  const std::string folder = ExecutableFolder();
  if (folder.empty()) return {nullptr, "the program's own folder cannot be told"};
  const std::string candidates[] = {folder + kWindowModuleFile, folder + "../lib/pic2bmp/" + kWindowModuleFile};
  for (const std::string& path : candidates) {
    if (ModuleFileExists(path)) return LoadFrom(path);
  }
  return {nullptr, std::string("this build has no window: ") + kWindowModuleFile + " is neither in " + folder +
                       " nor in " + folder + "../lib/pic2bmp/"};
}

const LoadedModule& WindowModuleOnce() {
  static const LoadedModule loaded = LoadWindowModule();
  return loaded;
}

}  // namespace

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
    return;
  }
  // The report is on standard error already; a person at a display sees it
  // in a box as well. Without the module there is only standard error.
  if (!DisplayNamed()) return;
  if (const WindowModule* module = WindowModuleOnce().module) module->report_error(error);
}

int ShowWindow(FrmPictures& form, ProgramHost& host) {
  if (!DisplayNamed()) {
    WriteDiagnostic("nothing to convert, and no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return exit_status::kNoWindow;
  }
  const LoadedModule& loaded = WindowModuleOnce();
  if (!loaded.module) {
    WriteDiagnostic("nothing to convert, and the window cannot be opened: " + loaded.problem);
    return exit_status::kNoWindow;
  }
  return loaded.module->show_window(form, host);
}

}  // namespace pic2bmp
