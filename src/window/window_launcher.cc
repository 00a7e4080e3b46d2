#include "window/window_launcher.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/run_time.h"
#include "window/qt/window_module.h"

namespace pic2bmp {
namespace {

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// Without one of these there is no display a window could appear on, and
// trying one would only fail later, or wait for no one.
bool DisplayNamed() { return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"); }

struct LoadedModule {
  const WindowModule* module = nullptr;
  std::string problem;  // why there is none
};

LoadedModule LoadFrom(const std::filesystem::path& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return {nullptr, dlerror()};
  using Entry = const WindowModule* (*)();
  const auto entry = reinterpret_cast<Entry>(dlsym(handle, kWindowModuleEntry));
  if (!entry) {
    dlclose(handle);
    return {nullptr, path.string() + " is not pic2bmp's window module"};
  }
  const WindowModule* module = entry();
  if (std::strcmp(module->version, PIC2BMP_VERSION) != 0) {
    // Its code calls into this program's: from another build it would crash.
    const std::string problem = path.string() + " belongs to pic2bmp " + module->version + ", not " + PIC2BMP_VERSION;
    dlclose(handle);
    return {nullptr, problem};
  }
  // Never unloaded: the toolkit keeps threads and handlers past any point at
  // which the program could let it go.
  return {module, {}};
}

// The module beside the executable (a build folder, or a copy of both), else
// the installed one.
LoadedModule LoadWindowModule() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path folders[] = {error ? std::filesystem::path() : executable.parent_path(),
                                           PIC2BMP_WINDOW_MODULE_DIR};
  for (const std::filesystem::path& folder : folders) {
    if (folder.empty()) continue;
    const std::filesystem::path path = folder / kWindowModuleFile;
    if (std::filesystem::exists(path, error)) return LoadFrom(path);
  }
  return {nullptr, std::string("this build has no window: ") + kWindowModuleFile + " is neither beside the program nor in " +
                       PIC2BMP_WINDOW_MODULE_DIR};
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
