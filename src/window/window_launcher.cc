#include "window/window_launcher.h"

#include "platform/run_time.h"

namespace pic2bmp {

int ShowWindow(FrmPictures&) {
  WriteDiagnostic("nothing to convert, and this build has no window to open");
  return exit_status::kNoWindow;
}

}  // namespace pic2bmp
