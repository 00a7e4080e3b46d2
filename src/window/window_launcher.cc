#include "window/window_launcher.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/loadable_module.h"
#include "platform/process.h"
#include "platform/program_module.h"
#include "platform/run_time.h"
#include "window/window_module.h"

namespace pic2bmp {
namespace {

struct LoadedModule {
  const WindowModule* module = nullptr;
  std::string problem;  // why there is none
  // Never unloaded: the toolkit keeps threads and handlers past any point at
  // which the program could let it go. Held, never freed, rather than
  // dropped, so that the leak checker sees it is still in use.
  LoadableModule* file = nullptr;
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
  return {module, {}, load.module.release()};
}

LoadedModule LoadWindowModule() {
  const ModuleSearch found = FindProgramModule(kWindowModuleFile);
  if (found.path.empty()) return {nullptr, "this build has no window: " + found.problem};
  return LoadFrom(found.path);
}

const LoadedModule& WindowModuleOnce() {
  static const LoadedModule loaded = LoadWindowModule();
  return loaded;
}

}  // namespace

void ShowErrorBoxWithoutWindow(const RuntimeError& error) {
  // A person at a display sees the report in a box as well. Without the
  // module there is only standard error.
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
