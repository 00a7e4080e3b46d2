#pragma once

// What the program gets from the window module, through the module's one
// entry point. The module holds only the Qt side: the program's functions it
// calls are undefined symbols that the dynamic linker binds to the
// executable's exports when the module is dlopened, so the two must come from
// the same build, which the version string checks on loading.

namespace pic2bmp {

class FrmPictures;
class ProgramHost;
class RuntimeError;

struct WindowModule {
  // The program's version the module was built with.
  const char* version;
  // Runs the window until the program ends and returns the exit status; or,
  // when no display can be connected, says so on standard error and returns
  // exit_status::kNoWindow.
  int (*show_window)(FrmPictures& form, ProgramHost& host);
  // Shows the report of an error that ended a run before any window opened,
  // when a person's display is there; returns at once when there is none.
  void (*report_error_without_window)(const RuntimeError& error);
};

inline constexpr char kWindowModuleFile[] = "libpic2bmp_window.so";
inline constexpr char kWindowModuleEntry[] = "pic2bmp_window_module";

}  // namespace pic2bmp

extern "C" const pic2bmp::WindowModule* pic2bmp_window_module();
